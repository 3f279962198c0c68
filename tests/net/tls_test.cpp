// Both transports check the server certificate against the system's trust store and the host
// name: a server whose root the test trusts is accepted, a foreign root or a wrong name is not.
// Its own executable: the test root must be in the store before the process checks any chain.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>

#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "net/tls_peer_check.h"
#include "net_test_util.h"
#include "support.h"
#include "support/loopback_server.h"
#include "support/tls_server.h"

using testsupport::TlsServers;

namespace {

// Servers shared by every test in the process; null before TlsEnvironment::SetUp and after its
// TearDown.
TlsServers* g_tls = nullptr;

// Starts the TLS servers once, before any test runs, and places the two files the tests fetch on
// them; the start assertion shows the helper's error text.
class TlsEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_tls = new TlsServers;
    ASSERT_TRUE(g_tls->start()) << g_tls->error();
    // This body is compared verbatim in the tests below, so the literal here and the expected
    // strings must stay identical.
    ASSERT_TRUE(g_tls->serve("version.json", 200, "{\"version\":\"9.0.1\"}"));
    ASSERT_TRUE(g_tls->serve("setup.exe", 200, testsupport::patternBytes(0, 200000)));
  }
  void TearDown() override {
    delete g_tls;
    g_tls = nullptr;
  }
};

// Registered during static initialisation; googletest takes ownership of the environment and runs
// its SetUp before the first test.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new TlsEnvironment);

// Widens byte by byte, so it is correct only for ASCII text such as the URLs built here.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Runs once for each of the three servers; url() addresses the server chosen by the parameter, and
// accepted() says only kGood may succeed.
class TlsTransport : public testing::TestWithParam<TlsServers::Server> {
 protected:
  // Stops a test early if the environment did not create the servers.
  void SetUp() override { ASSERT_NE(g_tls, nullptr); }
  std::string url(const std::string& path) const { return g_tls->url(GetParam(), path); }
  bool accepted() const { return GetParam() == TlsServers::kGood; }
  testsupport::TempDir dir_;
};

TEST_P(TlsTransport, CurlAcceptsOnlyATrustedCorrectlyNamedServer) {
  testsupport::LogCapture log;
  QXCurlDownloader curl;
  std::string out;
  // On failure, log.dump() prints the captured log lines to explain the transport's decision.
  EXPECT_EQ(curl.downloadMemory(url("/version.json"), out), accepted()) << log.dump();
  EXPECT_EQ(out, accepted() ? "{\"version\":\"9.0.1\"}" : "");

  const std::wstring file = dir_.file(L"setup.exe");
  // downloadFile takes an ANSI path, so the wide temporary path is converted first.
  EXPECT_EQ(curl.downloadFile(nettest::ansi(file), url("/setup.exe"), nullptr), accepted());
  const std::string got = testsupport::readFile(file);
  if (accepted()) {
    EXPECT_TRUE(nettest::sameBytes(got, testsupport::patternBytes(0, 200000)));
  } else {
    EXPECT_TRUE(got.empty());  // refused before the request went out
    // A refusal must also leave a curl error line in the log.
    EXPECT_TRUE(log.contains(L"curl download error ")) << log.dump();
  }
}

TEST_P(TlsTransport, WinInetAcceptsOnlyATrustedCorrectlyNamedServer) {
  utility::CHttpDownloader downloader;
  std::string out;
  EXPECT_EQ(downloader.download2mem(out, wide(url("/version.json"))), accepted());
  EXPECT_EQ(out, accepted() ? "{\"version\":\"9.0.1\"}" : "");

  const std::wstring file = dir_.file(L"setup.exe");
  int kind = 0, detail = 0;
  // kind and detail are out-parameters; they are checked only in the refused case.
  EXPECT_EQ(downloader.download2file(wide(url("/setup.exe")), file, nullptr, true, kind, detail), accepted());
  if (accepted()) {
    EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(file), testsupport::patternBytes(0, 200000)));
  } else {
    EXPECT_EQ(kind, 6);  // the request could not be sent
    // Alongside kind 6, detail must carry a nonzero error code.
    EXPECT_NE(detail, 0);
    EXPECT_FALSE(exists(file));
  }
}

// Gives each instance a readable name suffix by indexing with the enum value, so the array must
// list names in the order of the enum's values.
std::string serverName(const testing::TestParamInfo<TlsServers::Server>& info) {
  static const char* const names[] = {"TrustedRoot", "UntrustedRoot", "WrongHostName"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsTransport,
                         testing::Values(TlsServers::kGood, TlsServers::kStranger, TlsServers::kMisnamed),
                         serverName);

// The certificate check itself, on the helper's certificates.
TEST(PeerCheck, ChainAndNameDecideOnRealCertificates) {
  ASSERT_NE(g_tls, nullptr);
  // Reads a PEM file and returns a certificate context, or nullptr if decoding fails. The first
  // CryptStringToBinaryA call has no buffer and only reports the needed size in size; the second
  // fills der.
  auto load = [](const std::wstring& path) -> PCCERT_CONTEXT {
    std::string pem = testsupport::readFile(path);
    DWORD size = 0;
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                         nullptr, nullptr);
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(&der[0]), &size, nullptr, nullptr))
      return nullptr;
    // The context must be released with CertFreeCertificateContext, as done at the end of the
    // test.
    return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
  };
  PCCERT_CONTEXT good = load(g_tls->folder() + L"good.pem");
  PCCERT_CONTEXT stranger = load(g_tls->folder() + L"stranger.pem");
  ASSERT_TRUE(good && stranger);

  // Host names match regardless of letter case.
  EXPECT_TRUE(net::checkServerCertificate(good, nullptr, L"localhost").ok());
  EXPECT_TRUE(net::checkServerCertificate(good, nullptr, L"LOCALHOST").ok());
  net::PeerCheckResult otherName = net::checkServerCertificate(good, nullptr, L"localhost.example");
  EXPECT_FALSE(otherName.ok());
  // A wrong name leaves the chain status clean and shows up only as a policy error, which lets the
  // two fields tell the failures apart.
  EXPECT_EQ(otherName.chainStatus, 0u);
  EXPECT_NE(otherName.policyError, 0u);
  net::PeerCheckResult foreign = net::checkServerCertificate(stranger, nullptr, L"localhost");
  EXPECT_FALSE(foreign.ok());
  // An untrusted root may be reported by either field; the test requires only that one of them is
  // nonzero.
  EXPECT_NE(foreign.chainStatus | foreign.policyError, 0u);
  CertFreeCertificateContext(good);
  CertFreeCertificateContext(stranger);
}

// A redirect from https to plain http is never followed; one to another https address is.
TEST(TlsRedirect, SecureRequestIsNotRedirectedToPlainHttp) {
  ASSERT_NE(g_tls, nullptr);
  // The plain http server's request list shows whether any client reached it.
  testsupport::LoopbackServer plain;
  ASSERT_TRUE(plain.start());
  plain.on("/version.json", testsupport::serveBody(testsupport::makeStringBody("{\"version\":\"plain\"}")));
  // Writes a file holding a complete raw 302 response into the helper's www folder; the requests
  // below use these file names as paths.
  auto redirect = [](const std::string& name, const std::string& location) {
    return testsupport::writeFile(g_tls->folder() + L"www\\" + wide(name),
                                  "HTTP/1.1 302 Found\r\nLocation: " + location +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  };
  // "downgrade" points at the plain server, while "secure-hop" points at another path on the
  // trusted https server.
  ASSERT_TRUE(redirect("downgrade", plain.url("/version.json")));
  ASSERT_TRUE(redirect("secure-hop", g_tls->url(TlsServers::kGood, "/version.json")));

  QXCurlDownloader curl;
  std::string out;
  // An https-to-https hop is followed and yields the JSON served by the trusted server.
  EXPECT_TRUE(curl.downloadMemory(g_tls->url(TlsServers::kGood, "/secure-hop"), out));
  EXPECT_EQ(out, "{\"version\":\"9.0.1\"}");
  out.clear();
  testsupport::TempDir dir;
  EXPECT_FALSE(curl.downloadMemory(g_tls->url(TlsServers::kGood, "/downgrade"), out));
  EXPECT_EQ(out, "");
  const std::wstring file = dir.file(L"setup.exe");
  EXPECT_FALSE(curl.downloadFile(nettest::ansi(file), g_tls->url(TlsServers::kGood, "/downgrade"), nullptr));
  EXPECT_EQ(testsupport::readFile(file), "");
  // This proves curl refused before contacting the plain server instead of merely discarding its
  // answer.
  EXPECT_TRUE(plain.requests().empty()) << "curl followed an https redirect to plain http";

  // WinINet: Windows refuses the downgrade before the plain request (INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP
  // is never set); Wine follows it, so the client refuses the answer: nothing is taken from it.
  testsupport::LogCapture log;
  utility::CHttpDownloader wininet;
  out.clear();
  EXPECT_TRUE(wininet.download2mem(out, wide(g_tls->url(TlsServers::kGood, "/secure-hop"))));
  EXPECT_EQ(out, "{\"version\":\"9.0.1\"}");
  out.clear();
  EXPECT_FALSE(wininet.download2mem(out, wide(g_tls->url(TlsServers::kGood, "/downgrade"))));
  EXPECT_EQ(out, "");
  int kind = 0, detail = 0;
  const std::wstring target = dir.file(L"wininet.exe");
  EXPECT_FALSE(wininet.download2file(wide(g_tls->url(TlsServers::kGood, "/downgrade")), target, nullptr, false, kind,
                                     detail));
  // Kind 6 with ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR as detail ties the failure to the redirect
  // rule rather than to the certificate.
  EXPECT_EQ(kind, 6);
  EXPECT_EQ(detail, ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
  EXPECT_FALSE(exists(target));
  if (!plain.requests().empty()) {  // Wine: the client's own check refused the answer
    // The client's own refusal, naming the target URL, is required only when the plain server was
    // actually contacted.
    EXPECT_TRUE(log.contains(L"redirect from https to http refused: " + wide(plain.url("/version.json"))))
        << log.dump();
  }
}
