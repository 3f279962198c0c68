// HTTPS servers on loopback for transport tests, with a root certificate the test trusts.
//
// The servers are `openssl s_server` processes run by tests/support/tls_server.sh (openssl is
// one of the build dependencies). Wine starts Unix programs from CreateProcess, so the test
// starts the helper itself; the helper ends its servers when stop() asks or after a time limit.
//
//   testsupport::TlsServers tls;
//   ASSERT_TRUE(tls.start()) << tls.error();        // certificates, servers, trusted root
//   tls.serve("hello.txt", 200, "hello");            // a file every server answers with
//   std::string url = tls.url(TlsServers::kGood, "/hello.txt");  // https://localhost:<port>/hello.txt
//
// Trust: start() adds the "trusted" root to the current user's Root store of the test prefix.
// Wine's default chain engine reads that store once, when the process first checks a
// certificate chain, so start() must run before anything in the process uses TLS; a process
// keeps seeing the store as it was at that moment. The "untrusted" root is never added.
// To use it, add ${TESTS_DIR}/support/tls_server.cpp to the test's SOURCES.
#pragma once
#include <windows.h>

#include <string>

#include "support.h"

namespace testsupport {

class TlsServers {
 public:
  enum Server { kGood, kStranger, kMisnamed };

  TlsServers() = default;
  ~TlsServers();
  TlsServers(const TlsServers&) = delete;
  TlsServers& operator=(const TlsServers&) = delete;

  // Generates the certificates, starts the servers (bounded wait) and trusts the test root.
  bool start(unsigned maxLifeSeconds = 180);
  // Asks the helper to end its servers, waits for it (bounded) and removes the trusted root.
  void stop();
  const std::string& error() const { return error_; }

  int port(Server server) const;
  // "https://localhost:<port>" + path.
  std::string url(Server server, const std::string& path) const;
  // The helper's folder (certificates as <name>.pem), with trailing backslash.
  const std::wstring& folder() const { return dir_.path(); }
  // Puts a file under the servers' document folder holding a complete answer with Content-Length.
  bool serve(const std::string& name, int status, const std::string& body);

 private:
  bool trustRoot();
  void untrustRoot();

  TempDir dir_;
  bool started_ = false;
  int ports_[3] = {0, 0, 0};
  std::string error_;
  std::string rootDer_;  // the trusted root as added to the store
};

// The Unix path of a Windows path under Wine; empty when not running under Wine.
std::string unixPath(const std::wstring& windowsPath);

}  // namespace testsupport
