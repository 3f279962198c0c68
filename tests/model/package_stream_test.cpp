// The package transfer's guard (model/package_stream.*) through both transports against the
// loopback server: the MD5 streamed while the bytes arrive (resumed prefix first, a whole answer to a
// range starting it over), the cap, the minimum rate. Each row is one server behaviour.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "model/package_checksum.h"
#include "model/package_stream.h"
#include "net/fetcher.h"
#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "support.h"
#include "support/loopback_server.h"

namespace {

std::string md5Of(const std::string& bytes) {
  checksum::Md5Stream md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish();
}

int64_t sizeOf(const std::wstring& path) {
  int64_t size = -1;
  WIN32_FILE_ATTRIBUTE_DATA facts;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts))
    size = (static_cast<int64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  return size;
}

struct StreamCase {
  const char* name;
  int64_t bodySize;
  int64_t partial;  // bytes of the body already in the file (resumed)
  testsupport::ServeOptions serve;
  int64_t cap;             // 0: the default
  bool fastClock;          // every clock reading is a minute later: any body is below the minimum rate
  bool ok;                 // the fetch succeeds
  int guardKind;           // 0: not ended by the guard; otherwise its kind
  bool streamedDigestKnown;  // after an ok fetch: the digest came from the stream
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

testsupport::ServeOptions serve(bool honourRange = true, int64_t corruptAt = -1, unsigned blockDelayMs = 0) {
  testsupport::ServeOptions o;
  o.honourRange = honourRange;
  o.corruptAt = corruptAt;
  o.blockDelayMs = blockDelayMs;
  return o;
}

const int64_t kBody = 700000;

const StreamCase kCases[] = {
    {"fresh download", kBody, 0, serve(), 0, false, true, 0, true},
    {"resumed from a partial file", kBody, 123457, serve(), 0, false, true, 0, true},
    {"server ignores the range: starts over", kBody, 123457, serve(false), 0, false, true, 0, true},
    {"one corrupted byte: the digest shows it", kBody, 0, serve(true, 400000), 0, false, true, 0, true},
    {"body above the cap", kBody, 0, serve(), 300000, false, false, package::kKindTooLarge, false},
    {"resumed prefix plus body above the cap", kBody, 200000, serve(), 400000, false, false,
     package::kKindTooLarge, false},
    {"exactly the cap", kBody, 0, serve(), kBody, false, true, 0, true},
    {"trickle below the minimum rate", kBody, 0, serve(true, -1, 5), 0, true, false, package::kKindTooSlow, false},
};

class PackageStream : public testing::TestWithParam<std::tuple<bool, StreamCase>> {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override { server_.stop(); }

  testsupport::LoopbackServer server_;
  testsupport::TempDir dir_;
  utility::CHttpDownloader ie_;
  QXCurlDownloader curl_;
};

}  // namespace

TEST_P(PackageStream, TheDigestCapAndRateHoldOnBothTransports) {
  const bool curl = std::get<0>(GetParam());
  const StreamCase& c = std::get<1>(GetParam());
  const std::string body = testsupport::patternBytes(0, static_cast<size_t>(c.bodySize));
  std::string served = body;
  if (c.serve.corruptAt >= 0) {
    char& byte = served[static_cast<size_t>(c.serve.corruptAt)];
    byte = static_cast<char>(~byte);
  }
  server_.on("/p.exe", testsupport::serveBody(testsupport::makePatternBody(c.bodySize), c.serve));
  const std::wstring path = dir_.file(L"Orvane.exe.tmp");
  if (c.partial > 0) {
    ASSERT_TRUE(testsupport::writeFile(path, body.substr(0, static_cast<size_t>(c.partial))));
  }

  std::unique_ptr<net::Fetcher> transport;
  if (curl) {
    curl_.setMinimumRate(0, 0);  // the guard's rule is under test, not libcurl's
    transport.reset(new net::CurlFetcher(curl_));
  } else {
    transport.reset(new net::WinInetFetcher(ie_));
  }
  package::Limits limits;
  if (c.cap > 0) limits.cap = c.cap;
  uint32_t fakeNow = 0;
  if (c.fastClock) limits.clock = [&fakeNow] { return fakeNow += 60000; };
  package::GuardedFetcher guard(*transport, limits);
  testsupport::LogCapture log;
  net::FetchResult r = guard.fetchToFile(server_.wurl("/p.exe"), path, true, nullptr, nullptr);
  EXPECT_EQ(r.ok, c.ok) << log.dump();
  if (c.guardKind != 0) {
    EXPECT_EQ(r.kind, c.guardKind);
    EXPECT_LE(sizeOf(path), c.cap > 0 ? c.cap : c.bodySize);  // nothing past the cap was written
    EXPECT_TRUE(log.contains(c.guardKind == package::kKindTooLarge ? L"transfer ended" : L"ended as a time-out"))
        << log.dump();
    return;
  }
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(sizeOf(path), c.bodySize);
  std::string streamed, read;
  ASSERT_EQ(guard.streamedMd5(sizeOf(path), streamed), c.streamedDigestKnown);
  ASSERT_TRUE(checksum::md5OfFile(path, read));
  EXPECT_EQ(streamed, read);  // the stream saw exactly the file's bytes
  EXPECT_EQ(read, md5Of(served));
  EXPECT_EQ(read == md5Of(body), c.serve.corruptAt < 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PackageStream, testing::Combine(testing::Values(false, true), testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<std::tuple<bool, StreamCase>>& info) {
                           std::string name = std::string(std::get<0>(info.param) ? "Curl_" : "WinInet_") +
                                              std::to_string(info.index);
                           return name;
                         });

TEST(PackagePrefix, HashingStopsAtACancelAndRefusesAShortFile) {
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"p");
  ASSERT_TRUE(testsupport::writeFile(path, std::string(3u << 20, 'x')));
  checksum::Md5Stream a;
  EXPECT_TRUE(package::hashPrefix(path, 3 << 20, a, nullptr));
  std::atomic<bool> cancel{true};
  checksum::Md5Stream b;
  EXPECT_FALSE(package::hashPrefix(path, 3 << 20, b, &cancel));
  checksum::Md5Stream c;
  EXPECT_FALSE(package::hashPrefix(path, (3 << 20) + 1, c, nullptr));  // shorter than asked
  std::string hex;
  EXPECT_FALSE(checksum::md5OfFile(path, hex, &cancel));
}

TEST(PackageLimitSink, SmallFilesStopAt16MiBAndBelowTheMinimumRate) {
  testsupport::LogCapture log;
  {
    package::LimitSink sink{package::Limits()};
    EXPECT_TRUE(sink.onDownloadProgress("x", 1, package::kSmallFileCap, -1));  // exactly 16 MiB
    EXPECT_FALSE(sink.onDownloadProgress("x", 1, package::kSmallFileCap + 1, -1));
    EXPECT_TRUE(sink.tooLarge());
    EXPECT_TRUE(log.contains(L"download larger than 16777216 bytes: transfer ended")) << log.dump();
  }
  struct RateCase {
    uint32_t stepMs;  // clock advance per reading
    int64_t block;
    bool slow;
  } rates[] = {{60000, 61439, true}, {60000, 61440, false}, {30000, 1, false}, {120000, 122879, true}};
  for (const RateCase& r : rates) {
    uint32_t fake = 0;
    package::Limits limits;
    limits.clock = [&fake, &r] { return fake += r.stepMs; };
    package::LimitSink sink(limits);
    const bool ok = sink.onDownloadProgress("x", static_cast<size_t>(r.block), r.block, -1);
    EXPECT_EQ(ok, !r.slow) << r.stepMs << " " << r.block;
    EXPECT_EQ(sink.tooSlow(), r.slow);
  }
}
