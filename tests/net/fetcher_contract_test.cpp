// The fetch interface's contract: the same cases through the WinINet and the curl adapter against
// the loopback server, each checking the adapter's documented result pair.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/fetcher.h"
#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "net_test_util.h"
#include "support.h"
#include "support/loopback_server.h"
#include "utility/codec.h"

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::LoopbackServer;
using testsupport::ServeOptions;
using testsupport::TempDir;

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string pattern(int64_t n) { return testsupport::patternBytes(0, static_cast<size_t>(n)); }

struct Pair {
  int kind;
  int detail;
};

// One adapter and the pairs it documents for the contract's failures.
struct Adapter {
  const char* name;
  bool curl;
  Pair notFound;   // 404 to a fresh file or a memory fetch
  Pair shortBody;  // Content-Length larger than the body
  Pair cancelled;  // cancelled during the body
  Pair beforeStart;  // the token was cancelled before the fetch
  // Bound for a cancel while no byte arrives. Under Wine closing WinINet's handles does not
  // interrupt a blocked read, which then ends with the 15 s receive time-out.
  unsigned stalledCancelMs;
};

void PrintTo(const Adapter& a, std::ostream* os) { *os << a.name; }

const Adapter kWinInet = {"WinInet", false, {-1, 404}, {9999, 0}, {9999, 0}, {9999, 0}, 30000};
const Adapter kCurl = {"Curl", true, {0, 404}, {18, 200}, {42, 200}, {42, 0}, 10000};

class FetcherContract : public testing::TestWithParam<Adapter> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    if (GetParam().curl) {
      fetcher_.reset(new net::CurlFetcher(curl_));
    } else {
      fetcher_.reset(new net::WinInetFetcher(ie_));
    }
  }
  void TearDown() override { server_.stop(); }

  std::wstring path(const wchar_t* name = L"setup.exe") const { return dir_.file(name); }

  LoopbackServer server_;
  TempDir dir_;
  utility::CHttpDownloader ie_;
  QXCurlDownloader curl_;
  std::unique_ptr<net::Fetcher> fetcher_;
  std::atomic<int64_t> dripped_{0};
};

void expectPair(const net::FetchResult& r, Pair expected, const char* what) {
  EXPECT_EQ(r.kind, expected.kind) << what;
  EXPECT_EQ(r.detail, expected.detail) << what;
}

}  // namespace

TEST_P(FetcherContract, NotFoundWithABodyFailsAndKeepsNoFile) {
  server_.on("/missing.exe", testsupport::respondWith(404, "<html><body><h1>404 Not Found</h1></body></html>"));
  const Adapter& a = GetParam();

  for (bool resume : {false, true}) {
    DeleteFileW(path().c_str());
    net::FetchResult r = fetcher_->fetchToFile(server_.wurl("/missing.exe"), path(), resume, nullptr, nullptr);
    EXPECT_FALSE(r.ok) << resume;
    expectPair(r, a.notFound, resume ? "fresh file, resume" : "fresh file");
    EXPECT_FALSE(exists(path())) << resume;  // the error page is nowhere on disk
  }

  // A partial file is left as it was, for a later resume from a server that has the file.
  ASSERT_TRUE(testsupport::writeFile(path(), "partial"));
  net::FetchResult r = fetcher_->fetchToFile(server_.wurl("/missing.exe"), path(), true, nullptr, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.detail, 404);
  EXPECT_EQ(testsupport::readFile(path()), "partial");

  std::string body = "kept";
  r = fetcher_->fetchToMemory(server_.wurl("/missing.exe"), body, nullptr);
  EXPECT_FALSE(r.ok);
  expectPair(r, a.notFound, "memory");
  EXPECT_EQ(body, "kept");
}

TEST_P(FetcherContract, MemoryFetchDeliversTheWholeBody) {
  const int64_t size = 200000;
  server_.on("/v", testsupport::serveBody(testsupport::makePatternBody(size)));
  std::string body = "old";
  net::FetchResult r = fetcher_->fetchToMemory(server_.wurl("/v?lang=en"), body, nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(nettest::sameBytes(body, pattern(size)));
  EXPECT_EQ(server_.requestsFor("/v").at(0).target, "/v?lang=en");
}

TEST_P(FetcherContract, ResumesAPartialFileToAnIdenticalFile) {
  const int64_t size = 300000, partial = 12345;
  ServeOptions pausing;
  pausing.stallAfter = 150000;  // waits there until the test has seen progress
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), pausing));
  ASSERT_TRUE(testsupport::writeFile(path(), pattern(partial)));
  std::mutex lock;
  std::vector<net::FetchProgress> seen;
  auto seenCount = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return seen.size();
  };
  net::FetchResult r;
  std::atomic<bool> done{false};
  std::thread transfer([&] {
    r = fetcher_->fetchToFile(server_.wurl("/f"), path(), true,
                              [&](const net::FetchProgress& p) {
                                std::lock_guard<std::mutex> guard(lock);
                                seen.push_back(p);
                              },
                              nullptr);
    done = true;
  });
  const bool reported = testsupport::waitUntil([&] { return seenCount() > 0; }, 15000);
  server_.releaseStalls();
  const bool ended = testsupport::waitUntil([&] { return done.load(); }, 20000);
  transfer.join();
  ASSERT_TRUE(reported);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(r.ok) << r.kind << " " << r.detail;
  auto reqs = server_.requestsFor("/f");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Range"), "bytes=12345-");
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));
  for (const net::FetchProgress& p : seen) {
    // The partial file counts as done: never less than 12345 / 300000.
    EXPECT_GE(p.percent, 4);
    EXPECT_LE(p.percent, 100);
  }

  // Without resume the file is fetched from zero (the stall stays released).
  server_.clearRequests();
  ASSERT_TRUE(testsupport::writeFile(path(), std::string(500, 'X')));
  r = fetcher_->fetchToFile(server_.wurl("/f"), path(), false, nullptr, nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(server_.requestsFor("/f").at(0).hasHeader("Range"));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));
}

TEST_P(FetcherContract, RangeAnsweredWith200StartsTheFileOver) {
  const int64_t size = 150000;
  ServeOptions ignoreRange;
  ignoreRange.honourRange = false;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), ignoreRange));
  ASSERT_TRUE(testsupport::writeFile(path(), std::string(1000, 'X')));
  net::FetchResult r = fetcher_->fetchToFile(server_.wurl("/f"), path(), true, nullptr, nullptr);
  ASSERT_TRUE(r.ok) << r.kind << " " << r.detail;
  EXPECT_EQ(server_.requestsFor("/f").at(0).header("Range"), "bytes=1000-");
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));
}

TEST_P(FetcherContract, ShortBodyFailsAndKeepsThePrefix) {
  const int64_t size = 500000, cut = 123457;
  ServeOptions shortBody;
  shortBody.dropAfter = cut;  // Content-Length says 500000
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), shortBody));
  net::FetchResult r = fetcher_->fetchToFile(server_.wurl("/f"), path(), true, nullptr, nullptr);
  EXPECT_FALSE(r.ok);
  expectPair(r, GetParam().shortBody, "short body");
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(cut)));

  std::string body = "kept";
  r = fetcher_->fetchToMemory(server_.wurl("/f"), body, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(body, "kept");
}

TEST_P(FetcherContract, CancelDuringTheBodyEndsPromptlyAndFails) {
  // An answer that announces 512 MiB and sends 4 KiB every 10 ms until the connection goes.
  const int64_t announced = 512LL * 1024 * 1024;
  std::atomic<int64_t>& dripped = dripped_;
  server_.on("/drip", [announced, &dripped](const HttpRequest&, HttpResponse& res) {
    if (!res.sendHead(200, {{"Content-Type", "application/octet-stream"},
                            {"Content-Length", std::to_string(announced)}}))
      return;
    for (int64_t pos = 0; pos < announced; pos += 4096) {
      if (!res.write(testsupport::patternBytes(pos, 4096))) return;
      dripped += 4096;
      Sleep(10);
    }
  });
  utility::CancelToken token;
  std::atomic<int> result{-1};
  net::FetchResult r;
  std::thread transfer([&] {
    r = fetcher_->fetchToFile(server_.wurl("/drip"), path(), true, nullptr, &token);
    result = r.ok ? 1 : 0;
  });
  const bool flowing = testsupport::waitUntil([&] { return dripped.load() >= 65536; }, 20000);
  token.cancel();
  // The whole answer would take over twenty minutes.
  const bool ended = testsupport::waitUntil([&] { return result.load() != -1; }, 15000);
  if (!ended) server_.stop();  // lets a transfer that ignored the cancel end, so the test can fail
  transfer.join();
  ASSERT_TRUE(flowing);
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.load(), 0);
  expectPair(r, GetParam().cancelled, "cancelled");
  // What arrived before the cancel stays, for a resume.
  const std::string partial = testsupport::readFile(path());
  EXPECT_GT(partial.size(), 0u);
  EXPECT_TRUE(nettest::sameBytes(partial, pattern(static_cast<int64_t>(partial.size()))));
}

TEST_P(FetcherContract, CancelWhileTheBodyIsStalledEndsTheTransfer) {
  // No block arrives after the stall, so only the transport's own cancel can end the wait before
  // the server's minute.
  const int64_t stallAt = 65536;
  ServeOptions stalling;
  stalling.stallAfter = stallAt;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(4000000), stalling));
  utility::CancelToken token;
  std::atomic<int> result{-1};
  net::FetchResult r;
  std::thread transfer([&] {
    r = fetcher_->fetchToFile(server_.wurl("/f"), path(), true, nullptr, &token);
    result = r.ok ? 1 : 0;
  });
  const bool stalled = testsupport::waitUntil([&] { return server_.stalledCount() == 1; }, 15000);
  // The server has sent the bytes before the stall; the cancel comes once the transport has written
  // them (cancelling while they are still in the socket would test nothing about the stall).
  const auto written = [&] {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path().c_str(), GetFileExInfoStandard, &data)) return int64_t{0};
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  };
  const bool received = stalled && testsupport::waitUntil([&] { return written() >= stallAt; }, 15000);
  token.cancel();
  const bool ended = testsupport::waitUntil([&] { return result.load() != -1; }, GetParam().stalledCancelMs);
  server_.releaseStalls();
  transfer.join();
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(received);
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.load(), 0);
  expectPair(r, GetParam().cancelled, "cancelled while stalled");
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(stallAt)));
}

TEST_P(FetcherContract, TargetThatCannotBeOpenedGivesMinusTwo) {
  server_.on("/f", testsupport::respondWith(200, "x"));
  const std::wstring target = dir_.file(L"missing-folder\\setup.exe");
  net::FetchResult r = fetcher_->fetchToFile(server_.wurl("/f"), target, true, nullptr, nullptr);
  EXPECT_FALSE(r.ok);
  expectPair(r, Pair{-2, ERROR_PATH_NOT_FOUND}, "missing folder");
}

TEST_P(FetcherContract, CancelledTokenMakesNoRequest) {
  server_.on("/f", testsupport::respondWith(200, "x"));
  utility::CancelToken token;
  token.cancel();
  net::FetchResult r = fetcher_->fetchToFile(server_.wurl("/f"), path(), true, nullptr, &token);
  EXPECT_FALSE(r.ok);
  expectPair(r, GetParam().beforeStart, "file");
  std::string body;
  r = fetcher_->fetchToMemory(server_.wurl("/f"), body, &token);
  EXPECT_FALSE(r.ok);
  expectPair(r, GetParam().beforeStart, "memory");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(exists(path()));

  // A reset token lets the same adapter fetch again.
  token.reset();
  r = fetcher_->fetchToMemory(server_.wurl("/f"), body, &token);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(body, "x");
}

INSTANTIATE_TEST_SUITE_P(Transports, FetcherContract, testing::Values(kWinInet, kCurl),
                         [](const testing::TestParamInfo<Adapter>& info) { return std::string(info.param.name); });

// ---- adapter specifics ---------------------------------------------------------------------

TEST(CurlFetcherRules, AnyStatusIsAnswerOnlyForMemory) {
  LoopbackServer server;
  server.on("/page", testsupport::respondWith(500, "oops", "text/plain"));
  ASSERT_TRUE(server.start());
  TempDir dir;
  QXCurlDownloader client;
  net::CurlFetcher fetcher(client);
  fetcher.setAnyStatusIsAnswer(true);
  std::string body;
  net::FetchResult r = fetcher.fetchToMemory(server.wurl("/page"), body, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.detail, 500);
  EXPECT_EQ(body, "oops");
  r = fetcher.fetchToFile(server.wurl("/page"), dir.file(L"f.bin"), true, nullptr, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(exists(dir.file(L"f.bin")));
}

TEST(CurlFetcherRules, CompleteFileAnsweredWith416IsOk) {
  LoopbackServer server;
  server.on("/f", testsupport::serveBody(testsupport::makePatternBody(5000)));
  ASSERT_TRUE(server.start());
  TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file(L"f.bin"), pattern(5000)));
  QXCurlDownloader client;
  net::CurlFetcher fetcher(client);
  net::FetchResult r = fetcher.fetchToFile(server.wurl("/f"), dir.file(L"f.bin"), true, nullptr, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.detail, 416);
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(dir.file(L"f.bin")), pattern(5000)));

  // From an empty start a 416 says nothing about a file: it fails, and its page is not kept.
  server.on("/always416", testsupport::respondWith(416, "<html>range</html>"));
  for (bool emptyFileThere : {false, true}) {
    const std::wstring target = dir.file(L"empty.bin");
    DeleteFileW(target.c_str());
    if (emptyFileThere) {
      ASSERT_TRUE(testsupport::writeFile(target, ""));
    }
    r = fetcher.fetchToFile(server.wurl("/always416"), target, true, nullptr, nullptr);
    EXPECT_FALSE(r.ok) << emptyFileThere;
    EXPECT_EQ(r.detail, 416) << emptyFileThere;
    EXPECT_FALSE(exists(target)) << emptyFileThere;
  }
}

TEST(CurlFetcherRules, NameOutsideTheAnsiCodePageIsRefused) {
  LoopbackServer server;
  server.on("/f", testsupport::respondWith(200, "x"));
  ASSERT_TRUE(server.start());
  TempDir dir;
  // A Greek name has no form in the Western code page the test prefix runs with; a best-fit
  // narrowing would write some other file.
  const std::wstring name = dir.file(L"\u03a9mega.exe");
  if (utility::toWide(utility::toNarrow(name)) == name) GTEST_SKIP() << "the ANSI code page holds the name";
  QXCurlDownloader client;
  net::CurlFetcher fetcher(client);
  net::FetchResult r = fetcher.fetchToFile(server.wurl("/f"), name, true, nullptr, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.kind, QXCurlDownloader::kFileError);
  EXPECT_EQ(r.detail, ERROR_INVALID_NAME);
  EXPECT_TRUE(server.requests().empty());
}

TEST(WinInetAbortFlag, RaisedFlagStopsTheTransferBeforeItsRequest) {
  LoopbackServer server;
  server.on("/f", testsupport::respondWith(200, "x"));
  ASSERT_TRUE(server.start());
  TempDir dir;
  testsupport::LogCapture log;
  utility::CHttpDownloader downloader;
  utility::CancelToken flag;
  flag.cancel();
  downloader.setCancelToken(&flag);
  int kind = 0, detail = 0;
  EXPECT_FALSE(downloader.download2file(server.wurl("/f"), dir.file(L"f.bin"), nullptr, false, kind, detail));
  std::string body;
  EXPECT_FALSE(downloader.download2mem(body, server.wurl("/f")));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log.count(L"transfer cancelled", "CHttpConnection::open"), 2u) << log.dump();
  EXPECT_EQ(kind, 9999);

  flag.reset();
  ASSERT_TRUE(downloader.download2mem(body, server.wurl("/f"), kind, detail));
  EXPECT_EQ(body, "x");
  downloader.setCancelToken(nullptr);
}
