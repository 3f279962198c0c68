// Which redirects the two transports follow: http(s) only (https never to plain http: see the
// TLS tests in tls_test.cpp, which have an https server).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "net/redirect_rules.h"
#include "net_test_util.h"
#include "support.h"
#include "support/loopback_server.h"

using testsupport::HttpRequest;
using testsupport::LoopbackServer;
using testsupport::TempDir;

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Each case pairs a start URL with the redirect protocol list expected from
// net::redirectProtocols. An https start, in any letter case, allows only https hops. Every other
// input gets "http,https", including an http URL whose host merely contains "https", the malformed
// "https:/x" and the empty string.
TEST(RedirectRules, SecureRequestsStaySecure) {
  const struct {
    const char* url;
    const char* protocols;
  } cases[] = {
      {"https://dl.orvane.example/setup.exe", "https"},
      {"HTTPS://dl.orvane.example/setup.exe", "https"},
      {"http://127.0.0.1:18405/setup.exe", "http,https"},
      {"http://https.example/", "http,https"},
      {"https:/x", "http,https"},  // not a secure address: the transport refuses it anyway
      {"", "http,https"},
  };
  // Streaming c.url into the assertion labels a failure with the URL that caused it.
  for (const auto& c : cases) EXPECT_STREQ(net::redirectProtocols(c.url), c.protocols) << c.url;
}

// isDowngrade is true only when the request began over https and the final URL's scheme is http,
// in any letter case. An empty URL, the incomplete "http:/" and a non-http scheme all count as no
// downgrade.
TEST(RedirectRules, DowngradeIsAnHttpsStartEndingOnHttp) {
  const struct {
    bool startedSecure;
    const wchar_t* finalUrl;
    bool downgrade;
  } cases[] = {
      {true, L"http://127.0.0.1/x", true},   {true, L"HTTP://host/", true},
      {true, L"https://host/x", false},      {false, L"http://127.0.0.1/x", false},
      {true, L"", false},                    {true, L"http:/", false},
      {true, L"ftp://host/", false},  // not http: the scheme rules refuse it elsewhere
  };
  for (const auto& c : cases) EXPECT_EQ(net::isDowngrade(c.startedSecure, c.finalUrl), c.downgrade) << c.finalUrl;
}

// Each test gets a fresh loopback server whose /target answers "payload", plus a temporary folder
// for downloaded files.
class Redirects : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    server_.on("/target", testsupport::serveBody(testsupport::makeStringBody("payload")));
  }
  void TearDown() override { server_.stop(); }
  // Registers a handler at path that answers 302 with the given Location and an empty body. The
  // lambda captures location by value because it outlives this call.
  void redirect(const std::string& path, const std::string& location) {
    server_.on(path, [location](const HttpRequest&, testsupport::HttpResponse& res) {
      res.sendHead(302, {{"Location", location}, {"Content-Length", "0"}});
    });
  }

  LoopbackServer server_;
  TempDir dir_;
};

// Redirects to other schemes end the transfer with nothing written; an http redirect is followed.
TEST_F(Redirects, OnlyHttpTargetsAreFollowed) {
  redirect("/to-http", server_.url("/target"));
  const char* const foreign[] = {"ftp://127.0.0.1/target", "file:///C:/windows/win.ini", "gopher://127.0.0.1/1",
                                 "ldap://127.0.0.1/", "smb://127.0.0.1/share/x"};
  // Registers /away0 to /away4, one for each foreign scheme; index i keeps each path paired with
  // its scheme for the loop below.
  for (size_t i = 0; i < sizeof(foreign) / sizeof(foreign[0]); ++i) redirect("/away" + std::to_string(i), foreign[i]);

  QXCurlDownloader curl;
  utility::CHttpDownloader wininet;
  std::string out;
  // Both transports first follow a plain http redirect on the same server, so a later failure
  // points at the scheme rather than at the setup.
  ASSERT_TRUE(curl.downloadMemory(server_.url("/to-http"), out));
  EXPECT_EQ(out, "payload");
  out.clear();
  ASSERT_TRUE(wininet.download2mem(out, server_.wurl("/to-http")));
  EXPECT_EQ(out, "payload");

  for (size_t i = 0; i < sizeof(foreign) / sizeof(foreign[0]); ++i) {
    SCOPED_TRACE(foreign[i]);
    const std::string path = "/away" + std::to_string(i);
    out.clear();
    EXPECT_FALSE(curl.downloadMemory(server_.url(path), out));
    EXPECT_EQ(out, "");
    const std::wstring file = dir_.file(L"curl" + std::to_wstring(i) + L".exe");
    EXPECT_FALSE(curl.downloadFile(nettest::ansi(file), server_.url(path), nullptr));
    EXPECT_EQ(testsupport::readFile(file), "");

    out.clear();
    // The WinINet check is looser: a failed call and an empty buffer both pass, and only success
    // with data fails the test.
    EXPECT_FALSE(wininet.download2mem(out, server_.wurl(path)) && !out.empty());
    const std::wstring target = dir_.file(L"wininet" + std::to_wstring(i) + L".exe");
    int kind = 0, detail = 0;
    const bool ok = wininet.download2file(server_.wurl(path), target, nullptr, false, kind, detail);
    // Likewise, the file case passes if the call fails, if no file exists or if the file is empty.
    EXPECT_FALSE(ok && exists(target) && !testsupport::readFile(target).empty());
  }
}

}  // namespace
