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
#include "model/resume_record.h"
#include "net/fetcher.h"
#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "support.h"
#include "support/loopback_server.h"

namespace {

// Hashes the whole string in one update, giving the reference digest that the file and the stream
// are compared with.
std::string md5Of(const std::string& bytes) {
  checksum::Md5Stream md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish();
}

// Returns -1 when the attributes cannot be read, which the checks below treat as the file being
// gone. Otherwise the two 32-bit halves are joined, so high 1 and low 5 give 4294967301.
int64_t sizeOf(const std::wstring& path) {
  int64_t size = -1;
  WIN32_FILE_ATTRIBUTE_DATA facts;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts))
    size = (static_cast<int64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  return size;
}

// One row of the transfer table. Each row runs once per transport.
struct StreamCase {
  const char* name;
  // The length of the pattern body the server holds, and the size an ok fetch must leave on disk.
  int64_t bodySize;
  int64_t partial;  // bytes of the body already in the file (resumed)
  // How the server behaves for this row. The test also reads corruptAt to build the bytes it
  // expects the file to hold.
  testsupport::ServeOptions serve;
  int64_t cap;             // 0: the default
  bool fastClock;          // every clock reading is a minute later: any body is below the minimum rate
  bool ok;                 // the fetch succeeds
  int guardKind;           // 0: not ended by the guard; otherwise its kind
  bool streamedDigestKnown;  // after an ok fetch: the digest came from the stream
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// The defaults give a server that honours ranges, corrupts nothing (-1) and sends without delay,
// so most rows pass no argument.
testsupport::ServeOptions serve(bool honourRange = true, int64_t corruptAt = -1, unsigned blockDelayMs = 0) {
  testsupport::ServeOptions o;
  o.honourRange = honourRange;
  o.corruptAt = corruptAt;
  o.blockDelayMs = blockDelayMs;
  return o;
}

// 700000 bytes is above the 300000 and 400000 caps used below, so those rows end before the body
// is complete.
const int64_t kBody = 700000;

// The cap rows count what is already on disk: 200000 resumed bytes plus the rest of a 700000 body
// exceed 400000. A cap equal to the body (700000) still passes, so reaching the cap exactly is
// allowed. Only the trickle row uses the fast clock.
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

// Each test gets a fresh loopback server, started in SetUp and stopped in TearDown, and its own
// file folder. Both transports exist, but only the one named by the parameter is wrapped.
class PackageStream : public testing::TestWithParam<std::tuple<bool, StreamCase>> {
 protected:
  // An ASSERT in SetUp stops the test before its body runs if the server cannot start.
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override { server_.stop(); }

  testsupport::LoopbackServer server_;
  testsupport::TempDir dir_;
  utility::CHttpDownloader ie_;
  QXCurlDownloader curl_;
};

}  // namespace

// Builds the server and the file for one row, then wraps the chosen transport in the guard and
// fetches once. It then checks either the guard's ending or the digests of the complete file.
TEST_P(PackageStream, TheDigestCapAndRateHoldOnBothTransports) {
  // The tuple from testing::Combine holds the transport first (true for libcurl) and the row
  // second.
  const bool curl = std::get<0>(GetParam());
  const StreamCase& c = std::get<1>(GetParam());
  const std::string body = testsupport::patternBytes(0, static_cast<size_t>(c.bodySize));
  // served is what the server is expected to send: the body with the byte at corruptAt inverted. A
  // corrupted row's file must hash to served, not to body.
  std::string served = body;
  if (c.serve.corruptAt >= 0) {
    char& byte = served[static_cast<size_t>(c.serve.corruptAt)];
    byte = static_cast<char>(~byte);
  }
  server_.on("/p.exe", testsupport::serveBody(testsupport::makePatternBody(c.bodySize), c.serve));
  const std::wstring path = dir_.file(L"Orvane.exe.tmp");
  // A resumed row starts from the first partial bytes of the same body, plus a record naming this
  // address and the full total. This lets the guard continue the file.
  if (c.partial > 0) {
    ASSERT_TRUE(testsupport::writeFile(path, body.substr(0, static_cast<size_t>(c.partial))));
    package::ResumeRecord record;  // as the answer that started the file left it
    record.url = server_.wurl("/p.exe");
    record.total = c.bodySize;
    ASSERT_TRUE(package::writeResumeRecord(path, record));
  }

  std::unique_ptr<net::Fetcher> transport;
  if (curl) {
    curl_.setMinimumRate(0, 0);  // the guard's rule is under test, not libcurl's
    transport.reset(new net::CurlFetcher(curl_));
  } else {
    transport.reset(new net::WinInetFetcher(ie_));
  }
  package::Limits limits;
  // A cap of 0 keeps the Limits default instead of setting a zero cap.
  if (c.cap > 0) limits.cap = c.cap;
  uint32_t fakeNow = 0;
  // Each reading adds 60000 to the shared counter, so any two readings are a minute apart.
  if (c.fastClock) limits.clock = [&fakeNow] { return fakeNow += 60000; };
  package::GuardedFetcher guard(*transport, limits);
  testsupport::LogCapture log;
  net::FetchResult r = guard.fetchToFile(server_.wurl("/p.exe"), path, true, nullptr, nullptr);
  EXPECT_EQ(r.ok, c.ok) << log.dump();
  // Rows ended by the guard stop here: the result kind must match, and the file is checked only by
  // its size.
  if (c.guardKind != 0) {
    EXPECT_EQ(r.kind, c.guardKind);
    // A too-large file is deleted. A too-slow one may keep what it received, but never more than
    // the body.
    if (c.guardKind == package::kKindTooLarge)
      EXPECT_EQ(sizeOf(path), -1);  // a beginning that can never be completed is not kept
    else
      EXPECT_LE(sizeOf(path), c.bodySize);
    // Each kind of ending writes its own log line. The dump is printed only when that line is
    // missing.
    EXPECT_TRUE(log.contains(c.guardKind == package::kKindTooLarge ? L"transfer ended" : L"ended as a time-out"))
        << log.dump();
    return;
  }
  // In the table, every row not ended by the guard succeeds. A row with ok false and no guard kind
  // would stop here.
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(sizeOf(path), c.bodySize);
  std::string streamed, read;
  // streamedMd5 is asked for the final file size and reports whether the stream's digest covers
  // it. Every ok row expects it does, the resumed ones included, so their prefix was hashed as
  // well.
  ASSERT_EQ(guard.streamedMd5(sizeOf(path), streamed), c.streamedDigestKnown);
  ASSERT_TRUE(checksum::md5OfFile(path, read));
  EXPECT_EQ(streamed, read);  // the stream saw exactly the file's bytes
  // The file holds exactly what the server sent, the corrupted byte included.
  EXPECT_EQ(read, md5Of(served));
  // The digest equals the clean body's digest exactly when nothing was corrupted, so the one
  // changed byte shows in it.
  EXPECT_EQ(read == md5Of(body), c.serve.corruptAt < 0);
}

// Each name is the transport plus the index across the combined list, and that index is unique.
// The row's own name appears in messages through PrintTo.
INSTANTIATE_TEST_SUITE_P(Table, PackageStream, testing::Combine(testing::Values(false, true), testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<std::tuple<bool, StreamCase>>& info) {
                           std::string name = std::string(std::get<0>(info.param) ? "Curl_" : "WinInet_") +
                                              std::to_string(info.index);
                           return name;
                         });

// The file is 3 MiB (3145728 bytes) of 'x'. hashPrefix succeeds for the whole length without a
// token, and fails once the token is cancelled. It also fails when asked for one byte more than
// the file has. md5OfFile likewise fails with the cancelled token.
TEST(PackagePrefix, HashingStopsAtACancelAndRefusesAShortFile) {
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"p");
  ASSERT_TRUE(testsupport::writeFile(path, std::string(3u << 20, 'x')));
  checksum::Md5Stream a;
  EXPECT_TRUE(package::hashPrefix(path, 3 << 20, a, nullptr));
  utility::CancelToken cancel;
  cancel.cancel();
  checksum::Md5Stream b;
  EXPECT_FALSE(package::hashPrefix(path, 3 << 20, b, &cancel));
  checksum::Md5Stream c;
  EXPECT_FALSE(package::hashPrefix(path, (3 << 20) + 1, c, nullptr));  // shorter than asked
  std::string hex;
  EXPECT_FALSE(checksum::md5OfFile(path, hex, &cancel));
}

// kSmallFileCap is 16777216 bytes, as the log line shows. A count equal to it passes, and one more
// returns false and sets tooLarge.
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
    // Each row has its own counter and sink, so readings from one row never carry into the next.
    uint32_t fake = 0;
    package::Limits limits;
    limits.clock = [&fake, &r] { return fake += r.stepMs; };
    package::LimitSink sink(limits);
    // The one progress call reports the whole block at once, as both the block size and the
    // running count.
    const bool ok = sink.onDownloadProgress("x", static_cast<size_t>(r.block), r.block, -1);
    EXPECT_EQ(ok, !r.slow) << r.stepMs << " " << r.block;
    EXPECT_EQ(sink.tooSlow(), r.slow);
  }
}

// The same limits around a fetcher, as the launch images and the shortcut icon use them: a body
// within the cap arrives whole, one above it ends the transfer; each fetch starts its own count.
TEST(PackageLimitFetcher, EachFetchWithinTheCapArrivesAndOneAboveItEnds) {
  testsupport::LoopbackServer server;
  server.on("/small", testsupport::serveBody(testsupport::makePatternBody(60000)));
  server.on("/large", testsupport::serveBody(testsupport::makePatternBody(300000)));
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  utility::CHttpDownloader downloader;
  net::WinInetFetcher wininet(downloader);
  package::Limits limits;
  // The 100000 cap lies between the 60000 small body and the 300000 large one.
  limits.cap = 100000;
  package::LimitFetcher limited(wininet, limits);
  struct Row {
    const char* path;
    bool ok;
  } rows[] = {{"/small", true}, {"/small", true}, {"/large", false}, {"/small", true}};
  for (const Row& row : rows) {
    testsupport::LogCapture log;
    // Every row writes the same file name. The size is checked only on success.
    const std::wstring file = dir.file(L"image.png");
    const net::FetchResult r = limited.fetchToFile(server.wurl(row.path), file, false, nullptr, nullptr);
    EXPECT_EQ(r.ok, row.ok) << row.path;
    // The cap line appears in the log exactly for the refused fetch.
    EXPECT_EQ(log.contains(L"download larger than 100000 bytes: transfer ended"), !row.ok) << log.dump();
    if (row.ok) {
      EXPECT_EQ(sizeOf(file), 60000) << row.path;
    }
  }
}

// ---- resuming only what continues ------------------------------------------------------------

namespace {

// A resource that may change between two runs: each version has its own ETag; a Range request is
// answered with 206 only while If-Range (when sent) names the current version, else with 200 and
// the whole body. `rangeStartShift` and `totalShift` falsify the Content-Range of a 206.
struct VersionedResource {
  // body and etag describe the current version. The handler reads them anew for each request.
  std::string body;
  std::string etag;
  int64_t rangeStartShift = 0;
  int64_t totalShift = 0;

  // The handler captures this, so the resource must stay alive for as long as the server may call
  // it.
  testsupport::Handler handler() {
    return [this](const testsupport::HttpRequest& req, testsupport::HttpResponse& res) {
      const std::string range = req.header("Range"), ifRange = req.header("If-Range");
      int64_t from = 0;
      // atoll stops at the dash, so "bytes=200000-" gives 200000. Any other form leaves from at 0,
      // and the request gets the whole body.
      if (range.compare(0, 6, "bytes=") == 0) from = std::atoll(range.c_str() + 6);
      // A start of 0, a start at or after the end, or an If-Range naming another version gets a
      // 200 with the whole body.
      const bool partial = from > 0 && from < static_cast<int64_t>(body.size()) && (ifRange.empty() || ifRange == etag);
      if (!partial) {
        res.sendHead(200, {{"Content-Length", std::to_string(body.size())}, {"ETag", etag}});
        res.write(body);
        return;
      }
      const std::string rest = body.substr(static_cast<size_t>(from));
      // The shifts make the Content-Range wrong while the bytes stay right. From 200000 of 500000
      // with rangeStartShift 5, the header announces "bytes 200005-500004/500000"; totalShift 7
      // announces a total of 500007.
      const int64_t total = static_cast<int64_t>(body.size()) + totalShift;
      res.sendHead(206, {{"Content-Length", std::to_string(rest.size())},
                         {"Content-Range", "bytes " + std::to_string(from + rangeStartShift) + "-" +
                                               std::to_string(body.size() - 1 + rangeStartShift) + "/" +
                                               std::to_string(total)},
                         {"ETag", etag}});
      res.write(rest);
    };
  }
};

// One resume row. startShift and totalShift go straight into the resource's shifts.
struct ResumeCase {
  const char* name;
  bool changedResource;  // the server now has another version (new ETag, new bytes)
  int64_t startShift;
  int64_t totalShift;
  bool recordMissing;    // a partial file without its record
  bool ok;
  bool wholeNewFile;     // the result is the new version, fetched from zero
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

// Only the first two rows succeed. One continues version 1; the other gets version 2 whole because
// If-Range no longer matches. Each failing row breaks one condition for continuing.
const ResumeCase kResumeCases[] = {
    {"same resource: continued with If-Range", false, 0, 0, false, true, false},
    {"changed resource: If-Range gives the whole new file", true, 0, 0, false, true, true},
    {"206 starting elsewhere: dropped, never spliced", false, 5, 0, false, false, false},
    {"206 with another total: dropped", false, 0, 7, false, false, false},
    {"partial file without its record: dropped", false, 0, 0, true, false, false},
};

class PackageResume : public testing::TestWithParam<std::tuple<bool, ResumeCase>> {};

}  // namespace

TEST_P(PackageResume, APartialFileContinuesOnlyWithTheAnswerThatStartedIt) {
  const bool curlTransport = std::get<0>(GetParam());
  const ResumeCase& c = std::get<1>(GetParam());
  testsupport::LoopbackServer server;
  VersionedResource resource;
  // Both versions are 500000 bytes but start the pattern at different offsets, so their bytes
  // differ.
  const std::string oldBody = testsupport::patternBytes(0, 500000);
  const std::string newBody = testsupport::patternBytes(7, 500000);
  resource.body = c.changedResource ? newBody : oldBody;
  resource.etag = c.changedResource ? "\"v2\"" : "\"v1\"";
  resource.rangeStartShift = c.startShift;
  resource.totalShift = c.totalShift;
  server.on("/p.exe", resource.handler());
  ASSERT_TRUE(server.start());
  testsupport::TempDir dir;
  const std::wstring path = dir.file(L"Orvane.exe.tmp");
  // What an earlier run of version 1 left: its first 200000 bytes and their record.
  ASSERT_TRUE(testsupport::writeFile(path, oldBody.substr(0, 200000)));
  // The record names v1 and the old total, as version 1's first answer would have left it.
  if (!c.recordMissing) {
    package::ResumeRecord record;
    record.url = server.wurl("/p.exe");
    record.total = static_cast<int64_t>(oldBody.size());
    record.validator = "\"v1\"";
    ASSERT_TRUE(package::writeResumeRecord(path, record));
  }
  utility::CHttpDownloader ie;
  QXCurlDownloader curl;
  std::unique_ptr<net::Fetcher> transport;
  if (curlTransport)
    transport.reset(new net::CurlFetcher(curl));
  else
    transport.reset(new net::WinInetFetcher(ie));
  package::GuardedFetcher guard(*transport, package::Limits());
  testsupport::LogCapture log;
  net::FetchResult r = guard.fetchToFile(server.wurl("/p.exe"), path, true, nullptr, nullptr);
  EXPECT_EQ(r.ok, c.ok) << log.dump();
  // Whenever a record exists, the first request must carry its validator as If-Range.
  auto requests = server.requestsFor("/p.exe");
  ASSERT_FALSE(requests.empty());
  if (!c.recordMissing) {
    EXPECT_EQ(requests[0].header("If-Range"), "\"v1\"");
  }
  if (c.ok) {
    // A continued fetch gives the old body whole: 200000 kept bytes plus the 300000 sent. A
    // restarted fetch gives the new body.
    EXPECT_EQ(testsupport::readFile(path), c.wholeNewFile ? newBody : oldBody);
    std::string streamed;
    // The streamed digest covers the whole final file in both cases, so a kept prefix was hashed
    // as well.
    ASSERT_TRUE(guard.streamedMd5(static_cast<int64_t>(resource.body.size()), streamed));
    EXPECT_EQ(streamed, md5Of(resource.body));
    package::ResumeRecord now;
    ASSERT_TRUE(package::readResumeRecord(path, now));
    EXPECT_EQ(now.validator, resource.etag);  // a new start records its own answer
  } else {
    // Nothing spliced: the partial file and its record are gone, the next attempt starts over.
    EXPECT_EQ(r.kind, package::kKindCannotContinue);
    // The partial file and its record are both deleted.
    EXPECT_EQ(sizeOf(path), -1);
    EXPECT_EQ(sizeOf(package::resumeRecordPath(path)), -1);
    EXPECT_TRUE(log.contains(L"partial package dropped, the answer cannot continue it")) << log.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PackageResume,
                         testing::Combine(testing::Values(false, true), testing::ValuesIn(kResumeCases)),
                         [](const testing::TestParamInfo<std::tuple<bool, ResumeCase>>& info) {
                           return std::string(std::get<0>(info.param) ? "Curl_" : "WinInet_") +
                                  std::to_string(info.index);
                         });

// The round trip uses a non-ASCII address and a total above 32 bits (5368709120), and both must
// survive formatting. Each refused text breaks one rule: a missing md5 line, a non-numeric total,
// an empty url, a last line without its CRLF, an unknown key, or a bare LF inside a value.
TEST(ResumeRecordText, RoundTripsAndRefusesWhatIsNotARecord) {
  package::ResumeRecord r;
  r.url = L"http://h/\u00e9.exe";
  r.total = 5368709120LL;
  r.validator = "\"abc\"";
  r.md5 = "0123456789abcdef0123456789abcdef";
  package::ResumeRecord back;
  ASSERT_TRUE(package::parseResumeRecord(package::formatResumeRecord(r), back));
  EXPECT_EQ(back.url, r.url);
  EXPECT_EQ(back.total, r.total);
  EXPECT_EQ(back.validator, r.validator);
  EXPECT_EQ(back.md5, r.md5);
  for (const char* bad : {"", "url=http://h\r\ntotal=5\r\nvalidator=\r\n", "url=http://h\r\ntotal=x\r\nvalidator=\r\nmd5=\r\n",
                          "url=\r\ntotal=5\r\nvalidator=\r\nmd5=\r\n", "url=http://h\r\ntotal=5\r\nvalidator=\r\nmd5=",
                          "url=http://h\r\ntotal=5\r\nvalidator=\r\nmd5=\r\nextra=1\r\n",
                          "url=http://h\r\ntotal=5\r\nvalidator=\"a\"\nX-Evil: 1\r\nmd5=\r\n"}) {
    EXPECT_FALSE(package::parseResumeRecord(bad, back)) << bad;
  }
}

// partialMatches accepts when either of the two addresses equals the recorded one. It compares the
// MD5 without regard to letter case and writes its reason to why on refusal.
TEST(ResumeRecordRules, WhichPartialFileAndWhichAnswerContinue) {
  package::ResumeRecord r;
  r.url = L"http://main/p.exe";
  r.total = 1000;
  r.md5 = "0123456789ABCDEF0123456789ABCDEF";
  std::wstring why;
  EXPECT_TRUE(package::partialMatches(&r, L"http://main/p.exe", L"http://spare/p.exe", "0123456789abcdef0123456789abcdef", why));
  EXPECT_TRUE(package::partialMatches(&r, L"http://other/p.exe", L"http://main/p.exe", r.md5, why));
  EXPECT_FALSE(package::partialMatches(&r, L"http://other/p.exe", L"http://spare/p.exe", r.md5, why));
  EXPECT_EQ(why, L"started from another address");
  EXPECT_FALSE(package::partialMatches(&r, r.url, r.url, "", why));
  EXPECT_EQ(why, L"started for another checksum");
  EXPECT_FALSE(package::partialMatches(nullptr, r.url, r.url, r.md5, why));
  EXPECT_EQ(why, L"no resume record");

  // Only an exact continuation passes: a 206 whose range starts at the offset, ends at the
  // recorded total minus one (999 of 1000) and names that total. An unknown total, a shifted
  // start, another total, an end past 999 or before the start, a 200 or another unit is refused.
  // Spaces around the header are tolerated.
  struct AnswerCase {
    int status;
    const char* contentRange;
    int64_t offset;
    bool continues;
  } answers[] = {{206, "bytes 400-999/1000", 400, true},   {206, "bytes 400-999/*", 400, false},
                 {206, "bytes 401-999/1000", 400, false},  {206, "bytes 400-999/1001", 400, false},
                 {206, "", 400, false},                    {206, "bytes 400-399/1000", 400, false},
                 {206, "bytes 400-1000/1000", 400, false}, {200, "", 400, false},
                 {206, " bytes 400-999/1000 ", 400, true}, {206, "items 400-999/1000", 400, false}};
  for (const AnswerCase& a : answers) {
    utility::HttpAnswerFacts f;
    f.status = a.status;
    f.contentRange = a.contentRange;
    EXPECT_EQ(package::answerContinues(f, a.offset, r, why), a.continues) << a.contentRange;
  }
  // validatorOf returns a strong ETag as it is. Given a weak one, it returns the Last-Modified
  // value instead.
  utility::HttpAnswerFacts weak;
  weak.etag = "W/\"x\"";
  weak.lastModified = "Sat, 12 Dec 2026 10:00:00 GMT";
  EXPECT_EQ(package::validatorOf(weak), weak.lastModified);  // If-Range takes no weak validator
  weak.etag = "\"x\"";
  EXPECT_EQ(package::validatorOf(weak), "\"x\"");
}
