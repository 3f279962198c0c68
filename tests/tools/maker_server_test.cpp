// The local maker server hosted in-process on free ports, driven through plain sockets so that every
// byte of the answers is seen as sent.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "model/package_checksum.h"
#include "support.h"
#include "telemetry/report_format.h"
#include "tools/maker_server/maker_site.h"

namespace {

// status stays 0 when no blank line ends a header; closedEarly is set when reading ended with an
// error such as the receive timeout instead of an orderly close.
struct Answer {
  int status = 0;
  std::string head;
  std::string body;
  bool closedEarly = false;
};

// One request over a fresh connection; reads to the end of the connection.
Answer request(int port, const std::string& text) {
  // WSAStartup and WSACleanup are paired within each call, so every request stands alone.
  Answer a;
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  // A 10 s receive timeout ends the read loop if the server neither sends nor closes.
  DWORD timeout = 10000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  std::string all;
  // If connect fails, nothing is sent and the empty answer has status 0.
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    ::send(s, text.data(), static_cast<int>(text.size()), 0);
    char buf[65536];
    int n;
    while ((n = ::recv(s, buf, sizeof(buf), 0)) > 0) all.append(buf, static_cast<size_t>(n));
    // recv returns 0 on an orderly close and a negative value on error or timeout.
    a.closedEarly = n < 0;
  }
  ::closesocket(s);
  WSACleanup();
  // The head is everything before the first blank line, and the body is the rest, as sent.
  size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  a.head = all.substr(0, end);
  a.body = all.substr(end + 4);
  // In "HTTP/1.1 206 Partial Content" the code begins at offset 9, so atoi reads 206; the size
  // check keeps that offset inside the string.
  if (a.head.size() > 12) a.status = std::atoi(a.head.c_str() + 9);
  return a;
}

// extra must end each header line with CRLF; the final CRLF ends the head.
std::string get(const std::string& path, const std::string& extra = std::string()) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

class MakerServerTest : public testing::Test {
 protected:
  // Each server serves the folder named after it under the temporary directory.
  void SetUp() override {
    CreateDirectoryW((dir_.path() + L"content_delivery").c_str(), nullptr);
    CreateDirectoryW((dir_.path() + L"content_delivery\\docs").c_str(), nullptr);
    CreateDirectoryW((dir_.path() + L"download_primary").c_str(), nullptr);
    CreateDirectoryW((dir_.path() + L"download_primary\\pkg").c_str(), nullptr);
    // The document uses an origin placeholder, an MD5 placeholder naming another server's file,
    // and an unknown placeholder that must pass through unchanged.
    testsupport::writeFile(dir_.file(L"content_delivery\\docs\\v"),
                           "{\"url\":\"{{origin:download_primary}}/pkg/p.exe\",\"md5\":\"{{md5:download_primary/pkg/p.exe}}\","
                           "\"keep\":\"{{other}}\"}");
    testsupport::writeFile(dir_.file(L"download_primary\\pkg\\head.bin"), "MZhead");
    // p.exe exists only as a description: 100000 bytes starting with head.bin, the rest filled
    // with pattern bytes keyed by offset.
    testsupport::writeFile(dir_.file(L"download_primary\\pkg\\p.exe.gen"), "100000 head.bin\n");
    // Lies outside every server folder, for the path test.
    testsupport::writeFile(dir_.file(L"outside.txt"), "secret");
    server_.setSigningSalt("salt-for-the-test-1");
    server_.addSecret("the-api-secret");
    // Port 0 for each server lets the system choose a free one; port() reads the actual number
    // back.
    ASSERT_TRUE(server_.start({{"content_delivery", 0}, {"download_primary", 0}, {"collection", 0}, {"analytics", 0}}));
  }

  int port(const std::string& name) { return server_.server(name)->port(); }

  testsupport::TempDir dir_;
  // Declared after dir_, so the folder exists before the server is built with its path.
  maker::MakerServer server_{dir_.path()};
};

}  // namespace

TEST_F(MakerServerTest, ServesFixturesWithOriginsAndChecksumsFilledIn) {
  Answer pkg = request(port("download_primary"), get("/pkg/p.exe"));
  ASSERT_EQ(pkg.status, 200);
  ASSERT_EQ(pkg.body.size(), 100000u);
  EXPECT_EQ(pkg.body.substr(0, 6), "MZhead");
  // After the 6-byte head the pattern continues from offset 6, not from 0.
  EXPECT_EQ(pkg.body.substr(6, 100), maker::patternBytes(6, 100));
  checksum::Md5Stream md5;
  md5.update(pkg.body.data(), pkg.body.size());
  // The MD5 placeholder must be replaced by the hash of the bytes actually served.
  const std::string expected = md5.finish();

  Answer doc = request(port("content_delivery"), get("/docs/v"));
  ASSERT_EQ(doc.status, 200);
  EXPECT_EQ(doc.body, "{\"url\":\"" + server_.origin("download_primary") + "/pkg/p.exe\",\"md5\":\"" + expected +
                          "\",\"keep\":\"{{other}}\"}");
}

TEST_F(MakerServerTest, RangeGives206AndPastTheEnd416) {
  // A range starting at 99990 of a 100000-byte file gives the last 10 bytes.
  Answer part = request(port("download_primary"), get("/pkg/p.exe", "Range: bytes=99990-\r\n"));
  EXPECT_EQ(part.status, 206);
  EXPECT_NE(part.head.find("Content-Range: bytes 99990-99999/100000"), std::string::npos) << part.head;
  EXPECT_EQ(part.body, maker::patternBytes(99990, 10));
  // A range starting at the file size is past the end.
  EXPECT_EQ(request(port("download_primary"), get("/pkg/p.exe", "Range: bytes=100000-\r\n")).status, 416);
}

TEST_F(MakerServerTest, PathsOutsideTheServerFolderAreNotServed) {
  // Covers parent references with both slash kinds, a drive path, another server's folder name,
  // and a missing file; each server serves only its own folder.
  for (const char* path : {"/../outside.txt", "/docs/../../outside.txt", "/docs/..\\..\\outside.txt", "/C:/x",
                           "/download_primary/pkg/p.exe", "/docs/missing"})
    EXPECT_EQ(request(port("content_delivery"), get(path)).status, 404) << path;
}

TEST_F(MakerServerTest, FaultsByUserAgentAndFirstRequests) {
  maker::Fault status;
  // Fails only this path, and only for requests whose User-Agent matches.
  status.path = "/docs/v";
  status.userAgent = "okhttp/3.5.0L";
  status.status = 500;
  status.body = "down";
  server_.addFault(status);
  maker::Fault once;
  once.server = "download_primary";
  once.path = "/pkg/p.exe";
  // Applies only to the first request; ignoreRange makes it answer 200 with the whole file, and
  // corruptAt inverts the byte at offset 10.
  once.firstRequests = 1;
  once.ignoreRange = true;
  once.corruptAt = 10;
  server_.addFault(once);

  EXPECT_EQ(request(port("content_delivery"), get("/docs/v", "User-Agent: okhttp/3.5.0L\r\n")).status, 500);
  EXPECT_EQ(request(port("content_delivery"), get("/docs/v", "User-Agent: Mozilla/5.0\r\n")).status, 200);

  Answer first = request(port("download_primary"), get("/pkg/p.exe", "Range: bytes=50-\r\n"));
  EXPECT_EQ(first.status, 200);
  ASSERT_EQ(first.body.size(), 100000u);
  EXPECT_EQ(first.body[10], static_cast<char>(~maker::patternByte(10)));
  Answer second = request(port("download_primary"), get("/pkg/p.exe", "Range: bytes=50-\r\n"));
  // Once the fault is used up, the same ranged request gets 206 again.
  EXPECT_EQ(second.status, 206);
}

TEST_F(MakerServerTest, CutAnswersAndFaultsFromJson) {
  std::vector<maker::Fault> faults;
  std::string error;
  // close_after with no_length sends a head without Content-Length and closes after 1000 body
  // bytes.
  ASSERT_TRUE(maker::parseFaults(R"([{"path": "/pkg/p.exe", "close_after": 1000, "no_length": true},
                                     {"path": "/docs/v", "status": 404, "body": "gone", "delay_ms": 10}])",
                                 faults, error))
      << error;
  for (const auto& f : faults) server_.addFault(f);
  Answer cut = request(port("download_primary"), get("/pkg/p.exe"));
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.head.find("Content-Length"), std::string::npos);
  EXPECT_EQ(cut.body.size(), 1000u);
  Answer gone = request(port("content_delivery"), get("/docs/v"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "gone");

  std::vector<maker::Fault> none;
  // Input that is not an array, an entry without a path, and 100000 nested brackets are all
  // rejected.
  EXPECT_FALSE(maker::parseFaults("{\"path\": \"/x\"}", none, error));
  EXPECT_FALSE(maker::parseFaults("[{\"status\": 500}]", none, error));
  EXPECT_FALSE(maker::parseFaults(std::string(100000, '['), none, error));
}

TEST_F(MakerServerTest, LyingContentRangeAndSmallBlocksFromJson) {
  std::vector<maker::Fault> faults;
  std::string error;
  // range_shift moves the numbers in Content-Range only; block_bytes and block_delay_ms send the
  // body 100 bytes at a time with a 1 ms pause.
  ASSERT_TRUE(maker::parseFaults(R"([{"path": "/pkg/p.exe", "range_shift": 4096, "block_bytes": 100,
                                      "block_delay_ms": 1}])",
                                 faults, error))
      << error;
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].rangeShift, 4096);
  EXPECT_EQ(faults[0].blockBytes, 100u);
  server_.addFault(faults[0]);
  // The header names other bytes than the ones sent, which are the asked range; a whole answer is
  // unchanged (only its pace).
  Answer part = request(port("download_primary"), get("/pkg/p.exe", "Range: bytes=1000-\r\n"));
  EXPECT_EQ(part.status, 206);
  // The request for 1000- gives 1000+4096 = 5096 and 99999+4096 = 104095 in the header.
  EXPECT_NE(part.head.find("Content-Range: bytes 5096-104095/100000"), std::string::npos) << part.head;
  Answer whole = request(port("download_primary"), get("/pkg/p.exe"));
  EXPECT_EQ(whole.status, 200);
  ASSERT_EQ(whole.body.size(), 100000u);
  // The ranged body is still the bytes from offset 1000 of the file.
  EXPECT_TRUE(part.body == whole.body.substr(1000));
}

TEST_F(MakerServerTest, RecordsPostsWithEventKeysSignatureAndMaskedSecrets) {
  std::vector<std::string> printed;
  std::mutex printedLock;
  // The printer may be called from the server's threads, so lines are appended under a lock.
  server_.setPrinter([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(printedLock);
    printed.push_back(line);
  });
  const std::string body = R"([{"eventKey":"run_downloader"},{"eventKey":"download_success"}])";
  const long long t = 1700000000123LL;
  // Signed with the same salt the server was given in SetUp.
  const std::string good = telemetry::signature("salt-for-the-test-1", t, 2);
  // The server answers 200 to both the right and the wrong signature; the result is recorded, not
  // enforced.
  for (const std::string& sig : {good, std::string("00000000")}) {
    Answer a = request(port("collection"), "POST /collection/biz/upload HTTP/1.1\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\ntimestamp: " + std::to_string(t) +
                                               "\r\nsignature: " + sig + "\r\n\r\n" + body);
    EXPECT_EQ(a.status, 200);
  }
  const std::string mp = R"({"client_id":"c","events":[{"name":"download_run","params":{}}]})";
  // The analytics server answers 204 with no body.
  EXPECT_EQ(request(port("analytics"), "POST /mp/collect?measurement_id=G-1&api_secret=the-api-secret HTTP/1.1\r\n"
                                       "Content-Length: " + std::to_string(mp.size()) + "\r\n\r\n" + mp)
                .status,
            204);

  // Posts are recorded in arrival order across all servers.
  std::vector<maker::RecordedPost> posts = server_.posts();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].eventKeys, (std::vector<std::string>{"run_downloader", "download_success"}));
  EXPECT_TRUE(posts[0].signatureOk);
  EXPECT_TRUE(posts[1].signatureChecked);
  EXPECT_FALSE(posts[1].signatureOk);
  EXPECT_EQ(posts[2].eventKeys, (std::vector<std::string>{"download_run"}));
  // The api secret is masked as *** in the recorded request line.
  EXPECT_EQ(posts[2].requestLine, "POST /mp/collect?measurement_id=G-1&api_secret=*** HTTP/1.1");
  for (const std::string& line : server_.requestLines()) EXPECT_EQ(line.find("the-api-secret"), std::string::npos);
  std::lock_guard<std::mutex> guard(printedLock);
  for (const std::string& line : printed) EXPECT_EQ(line.find("the-api-secret"), std::string::npos) << line;
  // Each request line is recorded with its server's name in brackets in front.
  EXPECT_EQ(server_.requestLines().front(), "[collection] POST /collection/biz/upload HTTP/1.1");
}
