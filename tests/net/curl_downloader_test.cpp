// The curl client against the loopback server: headers on the wire, answers, resume, progress,
// failures and what reaches the log.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/qx_curl_downloader.h"
#include "net_test_util.h"
#include "support.h"
#include "support/loopback_server.h"
#include "utility/codec.h"

using nettest::ansi;
using testsupport::HttpRequest;
using testsupport::LoopbackServer;
using testsupport::ServeOptions;
using testsupport::TempDir;

namespace {

// Body served with a 404 status. The memory download must pass it back unchanged and log its
// length, which is sizeof minus the terminating zero.
const char kHtml404[] = "<html><head><title>404 Not Found</title></head><body>gone</body></html>";

// Any failure to read attributes counts as absent, whether the file is missing or the path is bad.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Progress reports with the tick count at which each arrived.
class ProgressLog {
 public:
  // The callback captures this, so the ProgressLog must outlive every transfer it is handed to.
  // Each report is stamped with GetTickCount under the lock. The newest percent is also stored in
  // an atomic, so a polling thread can read it without taking the mutex.
  QXCurlDownloader::ProgressFunction function() {
    return [this](int percent) {
      std::lock_guard<std::mutex> guard(lock_);
      reports_.push_back({percent, GetTickCount()});
      last_ = percent;
    };
  }
  // One progress call: the percent given and the tick at which it arrived.
  struct Report {
    int percent;
    DWORD tick;
  };
  // Returns a copy taken under the lock, so the caller can iterate while a transfer is still
  // reporting.
  std::vector<Report> reports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_;
  }
  int last() const { return last_.load(); }

 private:
  mutable std::mutex lock_;
  std::vector<Report> reports_;
  // Stays -1 until the first report. Tests wait for a specific percent, so -1 never satisfies
  // them.
  std::atomic<int> last_{-1};
};

// The first n bytes of the pattern from offset 0. Tests compare these against bodies from
// makePatternBody, so the two must yield the same byte sequence.
std::string pattern(int64_t n) { return testsupport::patternBytes(0, static_cast<size_t>(n)); }

}  // namespace

// Each test gets a freshly started loopback server, an empty temp folder and one client. If the
// server fails to start, the ASSERT in SetUp ends the test before its body runs.
class CurlClient : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override { server_.stop(); }

  // The Host line exactly as the client must send it, carrying the server's dynamic port.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_.port()); }
  // downloadFile takes a narrow path, so the temp path is converted to the ANSI code page. wfile
  // keeps the wide form for Win32 checks and file reads.
  std::string file(const wchar_t* name = L"setup.exe") const { return ansi(dir_.file(name)); }
  std::wstring wfile(const wchar_t* name = L"setup.exe") const { return dir_.file(name); }

  LoopbackServer server_;
  TempDir dir_;
  QXCurlDownloader curl_;
};

// ---- downloadMemory and postRequest -----------------------------------------------------------

TEST_F(CurlClient, MemoryGetReturnsAnyStatusBodyAndSendsExactlyTheTableHeaders) {
  // Collects log lines with their labels while it is in scope, so each test sees only its own
  // output.
  testsupport::LogCapture log;
  server_.on("/version.json", testsupport::respondWith(404, kHtml404));
  // Prefilled so the test shows that a successful call replaces the string rather than appending
  // to it.
  std::string out = "stale";
  // The query string must survive into the request line unchanged.
  ASSERT_TRUE(curl_.downloadMemory(server_.url("/version.json?lang=en"), out));
  EXPECT_EQ(out, kHtml404);

  auto reqs = server_.requestsFor("/version.json");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].requestLine, "GET /version.json?lang=en HTTP/1.1");
  // Compared as an ordered, exact list. Any extra, missing or reordered header fails the test.
  EXPECT_EQ(reqs[0].rawHeaderLines,
            (std::vector<std::string>{host(), "Accept: */*", "Content-Type: application/x-www-form-urlencoded",
                                      "User-Agent: Mozilla/5.0"}));

  const char* label = "QXCurlDownloader::downloadMemory";
  EXPECT_TRUE(log.has(L"QXCurlDownloader::downloadMemory start", label));
  // A fixed marker line that downloadMemory logs under its own label.
  EXPECT_TRUE(log.has(L"1111111111111111111111", label));
  // The success line carries the body length: sizeof(kHtml404) - 1, the bytes without the
  // terminator.
  EXPECT_TRUE(log.has(L"curl download sucess " + std::to_wstring(sizeof(kHtml404) - 1), label)) << log.dump();
}

TEST_F(CurlClient, PostSendsUtf8JsonWithExtraHeadersInOrder) {
  server_.on("/collection/biz/upload", testsupport::respondWith(200, "{\"code\":0}", "application/json"));
  // The body arrives in the ANSI code page and goes out as UTF-8.
  const std::string ansiBody = utility::toNarrow(L"[{\"event\":\"caf\u00e9\"}]");
  // Two runs: one without extra headers and one with two caller-supplied lines, which must appear
  // verbatim.
  struct Case {
    std::vector<std::string> extra;
  } cases[] = {{{}}, {{"timestamp: 1700000000", "signature: 6b2c9f"}}};
  for (const Case& c : cases) {
    // Cleared so requests() in this iteration sees only this iteration's POST.
    server_.clearRequests();
    std::string out;
    ASSERT_TRUE(curl_.postRequest(ansiBody, out, server_.url("/collection/biz/upload"), c.extra));
    EXPECT_EQ(out, "{\"code\":0}");
    auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // é encoded in UTF-8 is the two bytes C3 A9. The ANSI body must therefore be re-encoded before
    // sending, not passed through.
    EXPECT_EQ(reqs[0].body, "[{\"event\":\"caf\xC3\xA9\"}]");
    // For POST the Content-Type has no space after the colon, unlike the GET headers. Caller
    // extras follow User-Agent, and Content-Length comes last.
    std::vector<std::string> expected = {host(), "Accept: */*", "Content-Type:application/json;charset=UTF-8",
                                         "User-Agent: Mozilla/5.0"};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    // The expected length is taken from the received body, so it is the UTF-8 length, not the ANSI
    // length.
    expected.push_back("Content-Length: " + std::to_string(reqs[0].body.size()));
    EXPECT_EQ(reqs[0].rawHeaderLines, expected);
  }

  // An empty body stays empty; an error status is still an answer.
  server_.on("/mp/collect", testsupport::respondWith(500, "oops", "text/plain"));
  std::string out;
  // An empty body still yields a POST with Content-Length 0. A 500 status counts as success, with
  // its body returned.
  ASSERT_TRUE(curl_.postRequest("", out, server_.url("/mp/collect"), {}));
  EXPECT_EQ(out, "oops");
  EXPECT_EQ(server_.requestsFor("/mp/collect").at(0).header("Content-Length"), "0");
}

TEST_F(CurlClient, SecretsStayOutOfTheLog) {
  testsupport::LogCapture log;
  // A port nobody listens on: the error line names the address.
  LoopbackServer gone;
  // Starting and then stopping a server leaves a port with no listener, so both calls fail at
  // connect with a refusal.
  ASSERT_TRUE(gone.start());
  const std::string url = gone.url("/mp/collect?measurement_id=G-T35T&api_secret=S3cr3tV4lue");
  gone.stop();
  std::string out = "unchanged";
  EXPECT_FALSE(curl_.postRequest("{}", out, url, {}));
  EXPECT_FALSE(curl_.downloadMemory(url, out));
  // Neither failing call touches out.
  EXPECT_EQ(out, "unchanged");

  // The expected log form keeps the address and the other query parameters but replaces the
  // api_secret value with ***.
  const std::wstring shown = utility::toWide(gone.url("/mp/collect?measurement_id=G-T35T&api_secret=***"));
  EXPECT_TRUE(log.has(L"QXCurlDownloader::postRequest start " + shown, "QXCurlDownloader::postRequest")) << log.dump();
  EXPECT_TRUE(log.has(L"curl download error Couldn't connect to server " + shown, "QXCurlDownloader::postRequest"));
  EXPECT_TRUE(log.has(L"curl download error Couldn't connect to server " + shown, "QXCurlDownloader::downloadMemory"));
  // The secret value must not appear in any logged line, whatever its label.
  EXPECT_FALSE(log.contains(L"S3cr3tV4lue")) << log.dump();
}

TEST_F(CurlClient, InMemoryAnswersAreBounded) {
  testsupport::LogCapture log;
  // The log text names 16777216, so kMaxMemoryAnswer must equal that value. A body of exactly the
  // limit is accepted; one byte more is refused.
  const int64_t limit = static_cast<int64_t>(QXCurlDownloader::kMaxMemoryAnswer);
  server_.on("/exact", testsupport::serveBody(testsupport::makePatternBody(limit)));
  server_.on("/over", testsupport::serveBody(testsupport::makePatternBody(limit + 1)));
  std::string out;
  ASSERT_TRUE(curl_.downloadMemory(server_.url("/exact"), out));
  EXPECT_EQ(out.size(), static_cast<size_t>(limit));
  out = "before";
  EXPECT_FALSE(curl_.downloadMemory(server_.url("/over"), out));
  // Although part of the oversized body arrived, the failed call leaves out as it was.
  EXPECT_EQ(out, "before");
  EXPECT_TRUE(log.has(L"answer exceeds 16777216 bytes, transfer stopped", "WriteMemoryCallback")) << log.dump();
  // The POST path has its own write callback, logged under its own label, with the same bound.
  EXPECT_FALSE(curl_.postRequest("{}", out, server_.url("/over"), {}));
  EXPECT_TRUE(log.has(L"answer exceeds 16777216 bytes, transfer stopped", "WriteMemoryCallbackPost"));
}

TEST_F(CurlClient, UnansweredConnectGivesUpAfterTheConnectTimeOut) {
  testsupport::LogCapture log;
  // A port whose connections are never answered, so each client can only end through its connect
  // time-out.
  testsupport::UnansweredPort silent;
  ASSERT_TRUE(silent.start());
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  // All three at once: each would otherwise wait for its total limit (8 s, 30 minutes).
  std::atomic<int> done{0};
  // Starts as true so a result counts only if the call itself returns false.
  bool results[3] = {true, true, true};
  std::thread a([&] { std::string o; results[0] = QXCurlDownloader().downloadMemory(url, o); ++done; });
  std::thread b([&] { std::string o; results[1] = QXCurlDownloader().postRequest("{}", o, url, {}); ++done; });
  std::thread c([&] { results[2] = QXCurlDownloader().downloadFile(file(), url, nullptr); ++done; });
  // 30 s is a generous bound. The connect time-out should end all three long before either total
  // limit.
  const bool ended = testsupport::waitUntil([&] { return done.load() == 3; }, 30000);
  // Joined before any ASSERT, so no thread outlives the locals it captures by reference.
  a.join();
  b.join();
  c.join();
  ASSERT_TRUE(ended);
  for (bool r : results) EXPECT_FALSE(r);
  // The error line ends with the full URL, which has no secret to mask here.
  const std::wstring error = L"curl download error Timeout was reached " + utility::toWide(url);
  EXPECT_TRUE(log.has(error, "QXCurlDownloader::downloadMemory")) << log.dump();
  EXPECT_TRUE(log.has(error, "QXCurlDownloader::postRequest"));
  EXPECT_TRUE(log.has(error, "QXCurlDownloader::downloadFile"));
}

// ---- the owner's abort flag ---------------------------------------------------------------

namespace {

// One of the three operations with its log label; false when the call failed (and left `out` alone).
struct Operation {
  const char* label;
  // Takes the client, the URL and a narrow target path. Only the file operation uses the path.
  std::function<bool(QXCurlDownloader&, const std::string& url, const std::string& file)> call;
};

// Each entry returns true on success or when a failure still wrote into out. A result of 0
// therefore proves both that the call failed and that out was left alone.
std::vector<Operation> operations() {
  return {
      {"QXCurlDownloader::downloadMemory",
       [](QXCurlDownloader& c, const std::string& url, const std::string&) {
         std::string out = "kept";
         const bool ok = c.downloadMemory(url, out);
         return ok || out != "kept";  // a failed call leaves `out` alone
       }},
      {"QXCurlDownloader::postRequest",
       [](QXCurlDownloader& c, const std::string& url, const std::string&) {
         std::string out = "kept";
         const bool ok = c.postRequest("{}", out, url, {});
         return ok || out != "kept";
       }},
      {"QXCurlDownloader::downloadFile",
       [](QXCurlDownloader& c, const std::string& url, const std::string& file) {
         // No progress callback is given, so only the abort path is exercised.
         return c.downloadFile(file, url, nullptr);
       }},
  };
}

// Prefix of the abort error line. Tests append the wide form of the URL.
const wchar_t kAborted[] = L"curl download error Operation was aborted by an application callback ";

}  // namespace

TEST_F(CurlClient, AbortFlagEndsAStalledTransfer) {
  // The server sends 1000 of the 100000 bytes and then holds the connection open.
  const int64_t size = 100000, stallAt = 1000;
  ServeOptions stalling;
  stalling.stallAfter = stallAt;  // then waits for releaseStalls(), up to a minute
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), stalling));
  // Each operation gets its own log, token and client. The route is shared, so stall counters are
  // reset at the end of each pass.
  for (const Operation& op : operations()) {
    testsupport::LogCapture log;
    utility::CancelToken abort;
    QXCurlDownloader client;
    // The token is declared before the client, so it is destroyed after it and the client's
    // pointer never dangles.
    client.setCancelToken(&abort);
    // -1 means still running; otherwise 1 or 0 from the operation.
    std::atomic<int> result{-1};
    std::thread transfer([&] { result = op.call(client, server_.url("/f"), file()) ? 1 : 0; });
    // Waits until the server holds exactly one stalled connection, so the cancel lands mid-body
    // rather than before the request.
    const bool stalled = testsupport::waitUntil([&] { return server_.stalledCount() == 1; }, 15000);
    abort.cancel();
    // Without the flag only the 8 s limit (30 minutes for a file) or the server's minute would end it.
    const bool ended = testsupport::waitUntil([&] { return result.load() != -1; }, 20000);
    // Released only after the abort, so the server thread can finish. The join follows so the
    // lambda's references stay valid.
    server_.releaseStalls();
    transfer.join();
    // Waits for the stall count to return to 0 before resetting it, so the next pass's wait for 1
    // cannot see a leftover stall.
    testsupport::waitUntil([&] { return server_.stalledCount() == 0; }, 15000);
    server_.resetStalls();
    ASSERT_TRUE(stalled && ended) << op.label;
    EXPECT_EQ(result.load(), 0) << op.label;
    EXPECT_TRUE(log.has(kAborted + utility::toWide(server_.url("/f")), op.label)) << log.dump();
    // Shows the abort flag ended the transfer, not one of the time limits.
    EXPECT_FALSE(log.contains(L"Timeout was reached")) << log.dump();
  }
  // The file keeps what arrived before the stall, for the next call to resume.
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(stallAt)));
}

TEST_F(CurlClient, AbortFlagEndsAConnectAttempt) {
  testsupport::LogCapture log;
  testsupport::UnansweredPort silent;
  ASSERT_TRUE(silent.start());
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  std::vector<Operation> ops = operations();
  utility::CancelToken abort;
  std::atomic<int> done{0};
  // -1 marks a thread that has not yet stored its result.
  int results[3] = {-1, -1, -1};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ops.size(); ++i) {
    // i is captured by value because the loop moves on. Everything else is shared by reference,
    // including the single token all three clients watch.
    threads.emplace_back([&, i] {
      QXCurlDownloader client;
      client.setCancelToken(&abort);
      results[i] = ops[i].call(client, url, file()) ? 1 : 0;
      ++done;
    });
  }
  // Each call has logged its start; the connect attempts are under way.
  const bool started = testsupport::waitUntil(
      [&] {
        // Waits for each call's start line. downloadMemory is recognised by its marker line,
        // postRequest by its start text (the line continues with the URL), and downloadFile by its
        // lowercase start line.
        return log.has(L"1111111111111111111111", ops[0].label) && log.contains(L"QXCurlDownloader::postRequest start") &&
               log.has(L"QXCurlDownloader::downloadfile start", ops[2].label);
      },
      15000);
  // One cancel on the shared token must end all three pending connects.
  abort.cancel();
  // The connect time-out (4 s) would end them too, but with "Timeout was reached".
  const bool ended = testsupport::waitUntil([&] { return done.load() == 3; }, 20000);
  // Joined before the asserts so no thread still writes into results.
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(started && ended);
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(results[i], 0) << ops[i].label;
    EXPECT_TRUE(log.has(kAborted + utility::toWide(url), ops[i].label)) << log.dump();
  }
  EXPECT_FALSE(log.contains(L"Timeout was reached")) << log.dump();
}

TEST_F(CurlClient, AbortFlagThatStaysClearChangesNothing) {
  // 300000 bytes, enough for many write callbacks, each of which checks the uncancelled token.
  const int64_t size = 300000;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size)));
  utility::CancelToken abort;
  QXCurlDownloader client;
  client.setCancelToken(&abort);
  std::string out;
  ASSERT_TRUE(client.downloadMemory(server_.url("/f"), out));
  EXPECT_TRUE(nettest::sameBytes(out, pattern(size)));
  // Cleared so the comparison checks only what postRequest delivers.
  out.clear();
  // The route serves the same body to a POST, so the answer must match the pattern too.
  ASSERT_TRUE(client.postRequest("{}", out, server_.url("/f"), {}));
  EXPECT_TRUE(nettest::sameBytes(out, pattern(size)));
  ASSERT_TRUE(client.downloadFile(file(), server_.url("/f"), nullptr));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(size)));
}

// ---- downloadFile ----------------------------------------------------------------------

TEST_F(CurlClient, FileDownloadCreatesTheFileWithoutARange) {
  testsupport::LogCapture log;
  const int64_t size = 300000;
  server_.on("/setup.exe", testsupport::serveBody(testsupport::makePatternBody(size)));
  // The file must be absent, so the request goes out without a Range header.
  ASSERT_FALSE(exists(wfile()));
  ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/setup.exe"), nullptr));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(size)));
  auto reqs = server_.requestsFor("/setup.exe");
  ASSERT_EQ(reqs.size(), 1u);
  // Same header set as the memory GET, and no Range line.
  EXPECT_EQ(reqs[0].rawHeaderLines,
            (std::vector<std::string>{host(), "Accept: */*", "Content-Type: application/x-www-form-urlencoded",
                                      "User-Agent: Mozilla/5.0"}));
  EXPECT_TRUE(log.has(L"QXCurlDownloader::downloadfile start", "QXCurlDownloader::downloadFile"));
  EXPECT_TRUE(log.has(L"curl download  file sucess", "QXCurlDownloader::downloadFile")) << log.dump();
}

TEST_F(CurlClient, ResumeFrom100BytesAppendsAndCountsThemAsDone) {
  // 1100 bytes: 100 on disk, 500 sent at once, then a pause until the test has seen progress.
  const int64_t size = 1100;
  ServeOptions pausing;
  // The stall offset counts from the start of the file. With 100 bytes on disk, bytes 100 to 599
  // (500 bytes) arrive before the pause.
  pausing.stallAfter = 600;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), pausing));
  // The seeded prefix matches the pattern, so a correct append yields the full pattern.
  ASSERT_TRUE(testsupport::writeFile(wfile(), pattern(100)));
  ProgressLog progress;
  std::atomic<int> result{-1};
  // The bool converts to 1 or 0, which separates a finished call from -1.
  std::thread transfer([&] { result = curl_.downloadFile(file(), server_.url("/f"), progress.function()); });
  // (100 + 500) / 1100 = 54 %; without the 100 bytes it would read 500 / 1000 = 50 %.
  const bool seen = testsupport::waitUntil([&] { return progress.last() == 54; }, 15000);
  // Lets the remaining 500 bytes through once the 54 % report has been seen.
  server_.releaseStalls();
  const bool ended = testsupport::waitUntil([&] { return result.load() != -1; }, 15000);
  transfer.join();
  EXPECT_TRUE(seen) << "last report " << progress.last();
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.load(), 1);
  // The range start equals the bytes already on disk.
  EXPECT_EQ(server_.requestsFor("/f").at(0).header("Range"), "bytes=100-");
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(size)));
  for (const auto& r : progress.reports()) {
    EXPECT_GE(r.percent, 9);  // 100 / 1100 at the very least
    // Reports never reach 100, even as the transfer completes.
    EXPECT_LE(r.percent, 99);
  }
}

TEST_F(CurlClient, ProgressIsAtMostOncePerSecondAndNever100) {
  // At the 20 MiB/s cap, 50 MiB take about 2.5 s.
  const int64_t size = 50LL * 1024 * 1024;
  server_.on("/big", testsupport::serveBody(testsupport::makePatternBody(size)));
  ProgressLog progress;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/big"), progress.function()));
  const DWORD elapsed = GetTickCount() - start;
  auto reports = progress.reports();
  // About 2.5 s at one report per second should give at least two reports.
  ASSERT_GE(reports.size(), 2u);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].percent, 0);
    EXPECT_LE(reports[i].percent, 99);
    if (i > 0) {
      // More than 1000 ms between successive reports. Unsigned DWORD subtraction stays correct
      // across a tick wraparound.
      EXPECT_GT(reports[i].tick - reports[i - 1].tick, 1000u) << i;
      // Percent never goes backwards.
      EXPECT_GE(reports[i].percent, reports[i - 1].percent) << i;
    }
  }
  EXPECT_GE(elapsed, 2000u);  // the receive rate is capped at 20 MiB/s
  std::string got;
  // This overload returns false when the file cannot be read, which the ASSERT catches.
  ASSERT_TRUE(testsupport::readFile(wfile(), got));
  EXPECT_EQ(got.size(), static_cast<size_t>(size));
  EXPECT_TRUE(nettest::sameBytes(got, pattern(size)));
}

TEST_F(CurlClient, UnknownTotalReportsNoProgress) {
  ServeOptions noLength;
  noLength.sendLength = false;
  // The 2.5 s pause makes the transfer outlast one second, so a throttled report would have fired
  // if any were made.
  noLength.stallAfter = 4096;
  noLength.stallLimitMs = 2500;  // the server itself carries on after 2.5 s
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(20000), noLength));
  ProgressLog progress;
  ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/f"), progress.function()));
  // With no Content-Length the total is unknown, and no percent is reported at all.
  EXPECT_TRUE(progress.reports().empty());
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(20000)));
}

TEST_F(CurlClient, BrokenTransferResumesToAnIdenticalFile) {
  const int64_t size = 1000000, cut = 412345;
  // The drop is tested both as a clean close and as a reset.
  for (bool reset : {false, true}) {
    ServeOptions broken;
    broken.dropAfter = cut;
    broken.dropWithReset = reset;
    server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), broken));
    // Deleted so the first attempt starts at zero without a Range.
    DeleteFileW(wfile().c_str());
    EXPECT_FALSE(curl_.downloadFile(file(), server_.url("/f"), nullptr)) << reset;
    const std::string partial = testsupport::readFile(wfile());
    if (reset) {
      // A clean close leaves exactly the bytes before the cut.
      EXPECT_LE(partial.size(), static_cast<size_t>(cut));  // a reset may discard what was in flight
    } else {
      EXPECT_EQ(partial.size(), static_cast<size_t>(cut));
    }
    // Whatever survived must be a correct prefix of the pattern, so resuming from its length stays
    // byte-exact.
    EXPECT_TRUE(nettest::sameBytes(partial, pattern(static_cast<int64_t>(partial.size()))));

    // The same route re-registered without the drop for the resume.
    server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size)));
    ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/f"), nullptr)) << reset;
    // An empty partial file gives a plain request with no Range header, as in the first-download
    // test.
    if (!partial.empty()) {
      // back() is the resume request, since the route's list also holds the broken attempt.
      EXPECT_EQ(server_.requestsFor("/f").back().header("Range"), "bytes=" + std::to_string(partial.size()) + "-");
    }
    EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(size))) << reset;
  }
}

TEST_F(CurlClient, WholeFileAnswerToARangeStartsTheFileOver) {
  testsupport::LogCapture log;
  const int64_t size = 200000;
  ServeOptions ignoreRange;
  ignoreRange.honourRange = false;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), ignoreRange));
  // 100 bytes that do not match the pattern. Appending to them would leave 100 X bytes followed by
  // the whole 200000-byte file.
  ASSERT_TRUE(testsupport::writeFile(wfile(), std::string(100, 'X')));
  ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/f"), nullptr));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(size)));  // not 100 'X' and then the whole file
  auto reqs = server_.requestsFor("/f");
  // Two requests: the ranged one answered with the whole file, then an unranged restart.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Range"), "bytes=100-");
  EXPECT_FALSE(reqs[1].hasHeader("Range"));
  EXPECT_TRUE(log.has(L"range not honoured by the server, downloading from 0", "QXCurlDownloader::downloadFile"));
}

TEST_F(CurlClient, RangeRestartThatCannotTruncateSaysSo) {
  testsupport::LogCapture log;
  ServeOptions ignoreRange;
  ignoreRange.honourRange = false;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(200000), ignoreRange));
  const std::string partial(100, 'X');
  ASSERT_TRUE(testsupport::writeFile(wfile(), partial));
  // A mapped view keeps the file from being cut short (ERROR_USER_MAPPED_FILE).
  HANDLE reader = CreateFileW(wfile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The mapping keeps its own reference to the file, so the reader handle can be closed straight
  // away.
  HANDLE mapping = CreateFileMappingW(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(reader);
  ASSERT_NE(mapping, nullptr);
  // The view is what blocks truncation. A mapping failure is asserted only after the download and
  // cleanup have run.
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const bool ok = curl_.downloadFile(file(), server_.url("/f"), nullptr);
  if (view) UnmapViewOfFile(view);
  CloseHandle(mapping);
  // Checked after unmapping, so a failed ASSERT leaks no mapping.
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.has(L"range not honoured by the server, downloading from 0", "QXCurlDownloader::downloadFile"));
  // The error line carries the Win32 code ERROR_USER_MAPPED_FILE and the wide path.
  EXPECT_TRUE(log.has(L"truncate file error  error:" + std::to_wstring(ERROR_USER_MAPPED_FILE) + L" " + wfile(),
                      "QXCurlDownloader::downloadFile"))
      << log.dump();
  EXPECT_FALSE(log.contains(L"open file error")) << log.dump();  // the file was open all along
  EXPECT_EQ(testsupport::readFile(wfile()), partial);
  EXPECT_EQ(server_.requestsFor("/f").size(), 1u);  // no second request into a file that was not emptied
}

TEST_F(CurlClient, CompleteFileIsNotDownloadedAgain) {
  // A partial file as long as the whole: the server answers the range with 416.
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(5000)));
  // Sizes are equal, so the request asks for bytes=5000-. The success below shows the 416 answer
  // counts as done and leaves the file intact.
  ASSERT_TRUE(testsupport::writeFile(wfile(), pattern(5000)));
  ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/f"), nullptr));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(wfile()), pattern(5000)));
}

TEST_F(CurlClient, FollowsAtMostFiveRedirects) {
  server_.on("/target", testsupport::serveBody(testsupport::makeStringBody("payload")));
  // hop i redirects to hop i-1 and hop1 to the target, so hopN needs N redirects.
  for (int i = 1; i <= 6; ++i) {
    const std::string next = i == 1 ? "/target" : "/hop" + std::to_string(i - 1);
    server_.on("/hop" + std::to_string(i), [next](const HttpRequest&, testsupport::HttpResponse& res) {
      res.sendHead(302, {{"Location", next}, {"Content-Length", "0"}});
    });
  }
  // Five redirects are within the file download's limit.
  ASSERT_TRUE(curl_.downloadFile(file(), server_.url("/hop5"), nullptr));
  EXPECT_EQ(testsupport::readFile(wfile()), "payload");
  // Six exceed it. A separate target name keeps setup.exe out of the failure.
  EXPECT_FALSE(curl_.downloadFile(file(L"b.exe"), server_.url("/hop6"), nullptr));
  std::string out;
  ASSERT_TRUE(curl_.downloadMemory(server_.url("/hop6"), out));  // no limit of its own
  EXPECT_EQ(out, "payload");
}

TEST_F(CurlClient, TargetThatCannotBeOpenedSendsNothing) {
  testsupport::LogCapture log;
  server_.on("/f", testsupport::respondWith(200, "x"));
  // The folder is never created, so opening the target fails with ERROR_PATH_NOT_FOUND (3).
  const std::wstring target = dir_.file(L"missing-folder\\setup.exe");
  EXPECT_FALSE(curl_.downloadFile(ansi(target), server_.url("/f"), nullptr));
  // The file is opened before any request, so the server sees nothing.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(log.has(L"open file error  error:3 " + target, "QXCurlDownloader::downloadFile")) << log.dump();
}
