// The WinINet downloader and its sinks: the file sink's decisions on their own, then whole
// transfers against the loopback server.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_downloader.h"
#include "net_test_util.h"
#include "support.h"
#include "support/loopback_server.h"

using testsupport::HttpRequest;
using testsupport::LoopbackServer;
using testsupport::ServeOptions;
using testsupport::TempDir;
using utility::CHttpDownload2FileSink;
using utility::CHttpDownload2MemSink;
using utility::CHttpDownloader;

namespace {

// Offsets built from this pass 32 bits (5 * kGiB + 7 = 5368709127), so any 32-bit truncation in
// the sink's arithmetic would show in the totals.
constexpr int64_t kGiB = 1024LL * 1024 * 1024;
// 10 * 1024 * 1024: the total the file sink reports when the answer gives no usable length (-1 or
// 0), with any resume offset added on top.
constexpr int64_t kTenMiB = 10485760;

// Records every progress call; `refuseAt` (1-based call number) answers false once.
class RecordingProgress : public CHttpDownloader::IHttpDownloadSink {
 public:
  // One progress callback's arguments, copied so the test can inspect them after the transfer
  // thread has moved on.
  struct Call {
    size_t length;
    int64_t received;
    int64_t total;
  };
  // Runs on the transfer thread, so it appends under the lock; it refuses only the call whose
  // 1-based number equals refuseAt (refuseAt = 2 refuses the second call and accepts the third
  // again), and with -1 it never refuses because the size is at least 1 after the push.
  bool onDownloadProgress(const char* data, size_t length, int64_t received, int64_t total) override {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back({length, received, total});
    // Kept in an atomic as well, so latest() can be read without taking the lock.
    latest_ = received;
    return static_cast<int>(calls_.size()) != refuseAt;
  }
  // Returns a copy taken under the lock, so the caller can iterate while the transfer thread keeps
  // appending.
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  int64_t latest() const { return latest_.load(); }
  // Set before the transfer starts; it is a plain int and is not guarded by the lock.
  int refuseAt = -1;

 private:
  // Mutable so that the const calls() can lock it.
  mutable std::mutex lock_;
  std::vector<Call> calls_;
  std::atomic<int64_t> latest_{0};
};

// Any result other than INVALID_FILE_ATTRIBUTES counts, so a directory at the path also reports
// true.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Positions of the named headers in the order the server received them.
std::vector<std::string> namesInOrder(const HttpRequest& req, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  // Keeps the received order and any repeats; names are compared exactly, case included.
  for (const auto& h : req.headers) {
    if (std::find(wanted.begin(), wanted.end(), h.first) != wanted.end()) out.push_back(h.first);
  }
  return out;
}

}  // namespace

// ---- the file sink on its own ------------------------------------------------------------

class FileSinkTest : public testing::Test {
 protected:
  TempDir dir_;
  utility::CancelToken cancel_;
  RecordingProgress progress_;
  // Initialised after dir_ because members are built in declaration order, and dir_ is declared
  // first.
  std::wstring path_ = dir_.file(L"setup.exe");
};

TEST_F(FileSinkTest, ResumeArithmeticHoldsBeyondFourGiB) {
  ASSERT_TRUE(testsupport::writeFile(path_, "head"));
  // The file on disk holds only "head"; the offset is passed to the sink but not checked against
  // the file's size.
  const int64_t offset = 5 * kGiB + 7;  // a partial file of this size is only simulated
  CHttpDownload2FileSink sink(path_, &cancel_, &progress_, offset);
  // With 206 the sink starts counting at the offset, and its total is the offset plus the length:
  // 5 GiB + 7 + 3 GiB = 8 GiB + 7.
  ASSERT_TRUE(sink.onHttpRecvHeader(3 * kGiB, 206));
  EXPECT_EQ(sink.received(), offset);
  EXPECT_EQ(sink.total(), offset + 3 * kGiB);
  ASSERT_TRUE(sink.onHttpRecvData("abc", 3));
  ASSERT_EQ(progress_.calls().size(), 1u);
  EXPECT_EQ(progress_.calls()[0].received, offset + 3);
  EXPECT_EQ(progress_.calls()[0].total, offset + 3 * kGiB);
  sink.onHttpComplete();
  EXPECT_EQ(testsupport::readFile(path_), "headabc");  // appended at the end

  CHttpDownload2FileSink unknown(path_, &cancel_, &progress_, offset);
  // With no length and an offset, the total is kTenMiB + offset, not kTenMiB alone.
  ASSERT_TRUE(unknown.onHttpRecvHeader(-1, 206));
  EXPECT_EQ(unknown.total(), kTenMiB + offset);

  // A length no file has is clamped before the offset is added: no overflow.
  CHttpDownload2FileSink huge(path_, &cancel_, &progress_, offset);
  ASSERT_TRUE(huge.onHttpRecvHeader(INT64_MAX, 206));
  EXPECT_EQ(huge.total(), utility::kMaxContentLength + offset);
}

TEST_F(FileSinkTest, ExpectedTotalWithoutResume) {
  // Both -1 and 0 fall back to kTenMiB, 1 stays 1, and 6 GiB is kept exactly, which shows the
  // length is not narrowed to 32 bits.
  struct Case {
    int64_t length;
    int64_t total;
  } cases[] = {{-1, kTenMiB}, {0, kTenMiB}, {1, 1}, {6 * kGiB, 6 * kGiB}};
  for (const Case& c : cases) {
    CHttpDownload2FileSink sink(path_, &cancel_, &progress_, 0);
    ASSERT_TRUE(sink.onHttpRecvHeader(c.length, 200));
    EXPECT_EQ(sink.total(), c.total) << c.length;
    EXPECT_EQ(sink.received(), 0);
  }
}

TEST_F(FileSinkTest, WholeFileAnswerToARangeStartsTheFileOver) {
  testsupport::LogCapture log;
  ASSERT_TRUE(testsupport::writeFile(path_, std::string(1000, 'X')));
  CHttpDownload2FileSink sink(path_, &cancel_, &progress_, 1000);
  // A 200 answer to a resume drops the 1000-byte offset: received goes back to 0, the total
  // becomes the bare length 5, and the file is truncated before writing.
  ASSERT_TRUE(sink.onHttpRecvHeader(5, 200));
  EXPECT_EQ(sink.received(), 0);
  EXPECT_EQ(sink.total(), 5);
  ASSERT_TRUE(sink.onHttpRecvData("12345", 5));
  sink.onHttpComplete();
  EXPECT_EQ(testsupport::readFile(path_), "12345");
  EXPECT_EQ(progress_.calls().at(0).received, 5);
  EXPECT_TRUE(log.contains(L"range not honoured (status 200), downloading from 0")) << log.dump();
}

TEST_F(FileSinkTest, StatusOutside2xxLeavesThePairAndNoFile) {
  testsupport::LogCapture log;
  // 199 and 300 sit just outside 200..299; 416 is refused as well when there is no offset.
  for (int status : {199, 300, 404, 416, 500}) {
    CHttpDownload2FileSink sink(path_, &cancel_, &progress_, 0);
    EXPECT_FALSE(sink.onHttpRecvHeader(100, status));
    EXPECT_EQ(sink.resultKind(), -1);
    EXPECT_EQ(sink.resultDetail(), status);
    EXPECT_TRUE(log.has(L"onHttpErro status = " + std::to_wstring(status), "CHttpDownload2FileSink::onHttpRecvHeader"));
  }
  EXPECT_FALSE(exists(path_));  // never created
  // A step failure reported earlier keeps its pair.
  CHttpDownload2FileSink failed(path_, &cancel_, &progress_, 0);
  // A pair recorded earlier by onHttpError is not overwritten by the later status rejection.
  failed.onHttpError(6, 12029);
  EXPECT_FALSE(failed.onHttpRecvHeader(100, 404));
  EXPECT_EQ(failed.resultKind(), 6);
  EXPECT_EQ(failed.resultDetail(), 12029);
  EXPECT_TRUE(log.has(L"onHttpErro 6, 12029", "CHttpDownload2FileSink::onHttpError"));
}

TEST_F(FileSinkTest, FileThatCannotBeOpenedGivesMinusTwo) {
  testsupport::LogCapture log;
  const std::wstring missing = dir_.file(L"no-such-folder\\setup.exe");
  CHttpDownload2FileSink fresh(missing, &cancel_, &progress_, 0);
  EXPECT_FALSE(fresh.onHttpRecvHeader(10, 200));
  EXPECT_EQ(fresh.resultKind(), -2);
  EXPECT_EQ(fresh.resultDetail(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(log.has(L"create file error; filename " + missing + L" lasterror:3", "CHttpDownload2FileSink::onHttpRecvHeader"));

  // The resume path (offset 10, status 206) opens an existing file rather than creating one, so it
  // fails with the same pair but logs a different line.
  CHttpDownload2FileSink resumed(missing, &cancel_, &progress_, 10);
  EXPECT_FALSE(resumed.onHttpRecvHeader(10, 206));
  EXPECT_EQ(resumed.resultKind(), -2);
  EXPECT_EQ(resumed.resultDetail(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(log.has(L"onHttpErro create file error  3", "CHttpDownload2FileSink::onHttpRecvHeader"));
}

TEST_F(FileSinkTest, RefusedOrCancelledBlockIsNotWritten) {
  // The second progress call refuses its block. The sink itself still accepts later blocks; only
  // the downloader stops a transfer on a refusal.
  progress_.refuseAt = 2;
  CHttpDownload2FileSink sink(path_, &cancel_, &progress_, 0);
  ASSERT_TRUE(sink.onHttpRecvHeader(9, 200));
  EXPECT_TRUE(sink.onHttpRecvData("abc", 3));
  EXPECT_FALSE(sink.onHttpRecvData("def", 3));  // the progress sink says no
  EXPECT_TRUE(sink.onHttpRecvData("ghi", 3));
  cancel_.cancel();
  EXPECT_FALSE(sink.onHttpRecvData("jkl", 3));
  // abc, def and ghi were reported; jkl was stopped by the cancel before reaching the progress
  // sink.
  EXPECT_EQ(progress_.calls().size(), 3u);  // a cancelled block is not reported either
  // The file is read back only after closeFile has been called.
  sink.closeFile();
  EXPECT_EQ(testsupport::readFile(path_), "abcghi");
  // Neither a refusal nor a cancel records a pair, so the kind stays 9999 with detail 0, which the
  // fresh-download test below reads as nothing reported.
  EXPECT_EQ(sink.resultKind(), 9999);
  EXPECT_EQ(sink.resultDetail(), 0);
}

// A disk that fills up after `room` bytes.
class FullDiskSink : public CHttpDownload2FileSink {
 public:
  using CHttpDownload2FileSink::CHttpDownload2FileSink;
  // Bytes the simulated disk still accepts. With 4, "abc" fits and leaves 1, and "def" (3) is
  // refused with ERROR_DISK_FULL (112).
  size_t room = 4;

 protected:
  // A block that does not fit is refused whole and sets the last error the way a failed write
  // would; a block that fits reduces room and is passed to the real writer.
  bool writeBlock(HANDLE file, const char* data, DWORD length) override {
    if (length > room) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    room -= length;
    return CHttpDownload2FileSink::writeBlock(file, data, length);
  }
};

// The write failure is recorded as kResultFile with the last error as detail, and the bytes
// written before it remain on disk.
TEST_F(FileSinkTest, AFailedWriteGivesTheFileErrorPairAndKeepsWhatWasWritten) {
  testsupport::LogCapture log;
  FullDiskSink sink(path_, &cancel_, &progress_, 0);
  ASSERT_TRUE(sink.onHttpRecvHeader(9, 200));
  EXPECT_TRUE(sink.onHttpRecvData("abc", 3));
  EXPECT_FALSE(sink.onHttpRecvData("def", 3));
  sink.closeFile();
  EXPECT_EQ(sink.resultKind(), CHttpDownload2FileSink::kResultFile);
  EXPECT_EQ(sink.resultDetail(), ERROR_DISK_FULL);
  EXPECT_TRUE(log.has(L"write file error; filename " + path_ + L" lasterror:112",
                      "CHttpDownload2FileSink::onHttpRecvData"))
      << log.dump();
  EXPECT_EQ(testsupport::readFile(path_), "abc");  // kept for a later resume
}

TEST(MemSink, AcceptsOnly2xxAndAtMost16MiB) {
  utility::CancelToken cancel;
  std::string out;
  CHttpDownload2MemSink sink(out, &cancel);
  // The same sink is reused across statuses; it accepts the whole 200..299 range and rejects
  // everything outside it.
  for (int status : {200, 204, 206, 299}) EXPECT_TRUE(sink.onHttpRecvHeader(-1, status)) << status;
  for (int status : {100, 199, 300, 302, 404, 500}) EXPECT_FALSE(sink.onHttpRecvHeader(-1, status)) << status;

  testsupport::LogCapture log;
  const std::string block(1024 * 1024, 'm');
  // 16 blocks of 1 MiB add up to exactly 16777216 bytes, the cap, and each is accepted; the single
  // extra byte after them is refused and is not appended.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(sink.onHttpRecvData(block.data(), block.size()));
  EXPECT_EQ(out.size(), CHttpDownload2MemSink::kMaxBytes);
  EXPECT_FALSE(sink.onHttpRecvData("x", 1));
  EXPECT_EQ(out.size(), CHttpDownload2MemSink::kMaxBytes);
  EXPECT_TRUE(log.has(L"answer exceeds 16777216 bytes, transfer stopped", "CHttpDownload2MemSink::onHttpRecvData"));

  std::string small;
  CHttpDownload2MemSink cancelled(small, &cancel);
  // The token is cancelled before any data arrives, so the very first block is refused and nothing
  // is appended.
  cancel.cancel();
  EXPECT_FALSE(cancelled.onHttpRecvData("x", 1));
  EXPECT_TRUE(small.empty());
}

// ---- whole transfers over loopback ----------------------------------------------------------

class WinInetTransfer : public testing::Test {
 protected:
  // An ASSERT failure here stops the test before its body runs.
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override { server_.stop(); }

  std::wstring path(const wchar_t* name = L"setup.exe") const { return dir_.file(name); }
  // The bytes a pattern body of n bytes is expected to carry, used to compare against what
  // arrived.
  static std::string pattern(int64_t n) { return testsupport::patternBytes(0, static_cast<size_t>(n)); }

  LoopbackServer server_;
  TempDir dir_;
  // One object shared by every transfer in a test, so tests can check that per-transfer state such
  // as a range or a cancel does not carry over to the next transfer.
  CHttpDownloader downloader_;
  RecordingProgress progress_;
};

TEST_F(WinInetTransfer, FreshDownloadSendsTheDefaultHeadersInMapOrder) {
  const int64_t size = 100000;
  server_.on("/pkg/setup.exe", testsupport::serveBody(testsupport::makePatternBody(size)));
  int kind = 0, detail = 0;
  // This overload also returns the kind and detail pair; resume is false, so no Range header is
  // expected.
  ASSERT_TRUE(downloader_.download2file(server_.wurl("/pkg/setup.exe?v=9.0&ch=1"), path(), &progress_, false, kind,
                                        detail));
  EXPECT_EQ(kind, 9999);  // nothing was reported
  EXPECT_EQ(detail, 0);
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));

  auto reqs = server_.requestsFor("/pkg/setup.exe");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].requestLine, "GET /pkg/setup.exe?v=9.0&ch=1 HTTP/1.1");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[0].header("User-Agent"), "okhttp/3.5.0L");
  EXPECT_FALSE(reqs[0].hasHeader("Range"));
  // The expected order is ascending by name (Content-Type < Range < User-Agent); with no resume,
  // Range is missing.
  EXPECT_EQ(namesInOrder(reqs[0], {"Content-Type", "Range", "User-Agent"}),
            (std::vector<std::string>{"Content-Type", "User-Agent"}));

  // Every block is reported before it is written, in blocks of at most 32 KiB.
  auto calls = progress_.calls();
  ASSERT_FALSE(calls.empty());
  int64_t sum = 0;
  for (const auto& c : calls) {
    EXPECT_LE(c.length, 32768u);
    sum += static_cast<int64_t>(c.length);
    // received includes the block being reported, so at each call it equals the running sum of the
    // lengths so far.
    EXPECT_EQ(c.received, sum);
    EXPECT_EQ(c.total, size);
  }
  EXPECT_EQ(sum, size);
}

TEST_F(WinInetTransfer, ResumeFromA1000BytePartialFile) {
  testsupport::LogCapture log;
  const int64_t size = 150000;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size)));
  ASSERT_TRUE(testsupport::writeFile(path(), pattern(1000)));
  ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true));
  // The offset comes from the partial file's 1000 bytes.
  EXPECT_EQ(downloader_.resumeOffset(), 1000);
  EXPECT_TRUE(log.has(L"start size 1000", "CHttpDownloader::download2file")) << log.dump();

  auto reqs = server_.requestsFor("/f");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(namesInOrder(reqs[0], {"Content-Type", "Range", "User-Agent"}),
            (std::vector<std::string>{"Content-Type", "Range", "User-Agent"}));

  auto calls = progress_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].received - static_cast<int64_t>(calls[0].length), 1000);  // counted before the first block
  // The server honours the range and sends 149000 bytes with 206, so the sink's total is 1000 +
  // 149000 = 150000.
  EXPECT_EQ(calls[0].total, size);
  EXPECT_EQ(calls.back().received, size);
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));  // appended after the 1000 bytes

  // The range belonged to that transfer: the next request on the same object has none.
  std::string body;
  // Same downloader object as the file transfer above; the range it sent there must not reappear
  // here.
  ASSERT_TRUE(downloader_.download2mem(body, server_.wurl("/f")));
  EXPECT_TRUE(nettest::sameBytes(body, pattern(size)));
  EXPECT_FALSE(server_.requestsFor("/f").back().hasHeader("Range"));
}

TEST_F(WinInetTransfer, ResumeWithoutAPartialFileAsksForEverything) {
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(5000)));
  // This loop variable hides the exists() helper inside the loop body.
  for (bool exists : {false, true}) {
    testsupport::LogCapture log;
    if (exists) {
      ASSERT_TRUE(testsupport::writeFile(path(), ""));
    } else {
      DeleteFileW(path().c_str());
    }
    ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true)) << exists;
    EXPECT_FALSE(server_.requestsFor("/f").back().hasHeader("Range")) << exists;
    // An empty file also gives start size 0, so no range is requested and the whole body is
    // fetched.
    EXPECT_TRUE(log.has(L"start size 0", "CHttpDownloader::download2file")) << exists;
    EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(5000))) << exists;
  }
}

TEST_F(WinInetTransfer, NotFoundLeavesThePairAndNoFile) {
  server_.on("/missing.exe", testsupport::respondWith(404, "<html><body><h1>404 Not Found</h1></body></html>"));
  int kind = 0, detail = 0;
  EXPECT_FALSE(downloader_.download2file(server_.wurl("/missing.exe"), path(), &progress_, true, kind, detail));
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(detail, 404);
  // Even with resume true, a refused status creates no file.
  EXPECT_FALSE(exists(path()));

  // A partial file is left alone by a failed resume.
  ASSERT_TRUE(testsupport::writeFile(path(), "partial"));
  EXPECT_FALSE(downloader_.download2file(server_.wurl("/missing.exe"), path(), &progress_, true, kind, detail));
  EXPECT_EQ(testsupport::readFile(path()), "partial");

  std::string body = "kept";
  // Only the failure is checked here; the contents of body are not.
  EXPECT_FALSE(downloader_.download2mem(body, server_.wurl("/missing.exe")));
}

TEST_F(WinInetTransfer, WithoutALengthTheTotalIsTenMiBPlusTheOffset) {
  const int64_t size = 70000;
  struct Case {
    bool chunked;
    int64_t partial;
  } cases[] = {{false, 0}, {false, 1000}, {true, 0}, {true, 1000}};
  for (const Case& c : cases) {
    ServeOptions options;
    options.sendLength = false;
    options.chunked = c.chunked;
    server_.on("/nolength", testsupport::serveBody(testsupport::makePatternBody(size), options));
    // A fresh recorder for each case, so calls from earlier cases do not mix into this case's
    // totals.
    RecordingProgress progress;
    DeleteFileW(path().c_str());
    if (c.partial) {
      ASSERT_TRUE(testsupport::writeFile(path(), pattern(c.partial)));
    }
    ASSERT_TRUE(downloader_.download2file(server_.wurl("/nolength"), path(), &progress, true)) << c.chunked;
    auto calls = progress.calls();
    ASSERT_FALSE(calls.empty());
    // With the 1000-byte partial file each total is 10485760 + 1000 = 10486760.
    for (const auto& call : calls) EXPECT_EQ(call.total, kTenMiB + c.partial) << c.chunked << " " << c.partial;
    // The range is honoured, so the last received is 1000 + 69000 = 70000, the full size, when
    // resuming as well.
    EXPECT_EQ(calls.back().received, size);
    EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));
  }
}

TEST_F(WinInetTransfer, ProgressSinkThatSaysNoStopsBeforeWriting) {
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(400000)));
  progress_.refuseAt = 3;
  int kind = 0, detail = 0;
  EXPECT_FALSE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, false, kind, detail));
  auto calls = progress_.calls();
  // Exactly three calls: the downloader ends the transfer at the first refusal, unlike the bare
  // sink above.
  ASSERT_EQ(calls.size(), 3u);
  // Only the blocks up to and including the second call reach the file.
  const int64_t written = calls[1].received;  // the third block was refused
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(written)));
  EXPECT_EQ(kind, 9999);
  EXPECT_EQ(detail, 0);
}

TEST_F(WinInetTransfer, WholeFileAnswerToARangeReplacesThePartialFile) {
  testsupport::LogCapture log;
  const int64_t size = 90000;
  ServeOptions ignoreRange;
  ignoreRange.honourRange = false;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), ignoreRange));
  ASSERT_TRUE(testsupport::writeFile(path(), std::string(1000, 'X')));
  ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true));
  EXPECT_EQ(server_.requestsFor("/f").back().header("Range"), "bytes=1000-");
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));  // not 1000 'X' and then the whole file
  auto calls = progress_.calls();
  ASSERT_FALSE(calls.empty());
  // After the 200 answer, counting starts at zero, so the first call's received equals its own
  // length.
  EXPECT_EQ(calls[0].received, static_cast<int64_t>(calls[0].length));  // counted from zero
  EXPECT_EQ(calls.back().received, size);
  EXPECT_EQ(calls.back().total, size);
}

TEST_F(WinInetTransfer, BrokenTransferResumesToAnIdenticalFile) {
  const int64_t size = 1000000, cut = 300001;
  // Both the orderly close and the reset are followed by a resume against an unbroken server.
  for (bool reset : {false, true}) {
    testsupport::LogCapture log;
    ServeOptions broken;
    broken.dropAfter = cut;  // the connection ends after these bytes of the announced million
    broken.dropWithReset = reset;
    server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size), broken));
    DeleteFileW(path().c_str());
    int kind = 0, detail = 0;
    EXPECT_FALSE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true, kind, detail)) << reset;
    EXPECT_EQ(kind, 9999);
    const std::string partial = testsupport::readFile(path());
    if (reset) {
      EXPECT_LE(partial.size(), static_cast<size_t>(cut));  // a reset may discard what was in flight
    } else {
      EXPECT_EQ(partial.size(), static_cast<size_t>(cut));
      EXPECT_TRUE(log.has(L"body ended after 300001 of 1000000 bytes", "CHttpConnection::run")) << log.dump();
    }
    EXPECT_TRUE(nettest::sameBytes(partial, pattern(static_cast<int64_t>(partial.size()))));

    // The same path is now served with the full body and no break, for the resume attempt.
    server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size)));
    ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true)) << reset;
    // An empty partial file sends no Range header at all, as the earlier resume test shows, so the
    // header is checked only when some bytes arrived.
    if (!partial.empty()) {
      EXPECT_EQ(server_.requestsFor("/f").back().header("Range"), "bytes=" + std::to_string(partial.size()) + "-");
    }
    EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size))) << reset;
  }
}

// Cancels from the test thread while the transfer thread is between two blocks.
class CancellingProgress : public RecordingProgress {
 public:
  // Manual-reset events created unsignalled; once set, they stay set.
  explicit CancellingProgress(int64_t at) : at_(at) {
    reached_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    cancelled_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~CancellingProgress() {
    CloseHandle(reached_);
    CloseHandle(cancelled_);
  }
  // The first call at or past at_ stores received, signals reached_, and then blocks the transfer
  // thread for up to 20 s until the test signals cancelled_. Because reached_ stays set, this
  // happens only once, and the callback's own verdict is returned unchanged.
  bool onDownloadProgress(const char* data, size_t length, int64_t received, int64_t total) override {
    bool go = RecordingProgress::onDownloadProgress(data, length, received, total);
    if (received >= at_ && WaitForSingleObject(reached_, 0) != WAIT_OBJECT_0) {
      atCancel = received;
      SetEvent(reached_);
      WaitForSingleObject(cancelled_, 20000);
    }
    return go;
  }
  // Public so the test thread can wait on reached_ and signal cancelled_ directly.
  HANDLE reached_, cancelled_;
  // Written by the transfer thread and read by the test thread; it stays -1 until the threshold is
  // reached.
  std::atomic<int64_t> atCancel{-1};

 private:
  int64_t at_;
};

TEST_F(WinInetTransfer, CancelFromAnotherThreadStopsAtTheNextBlock) {
  const int64_t size = 2000000;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(size)));
  CancellingProgress progress(131072);
  std::atomic<int> result{-1};
  // The bool result is stored as 0 or 1; -1 means the call has not returned yet.
  std::thread transfer([&] { result = downloader_.download2file(server_.wurl("/f"), path(), &progress, false); });
  const bool reached = WaitForSingleObject(progress.reached_, 20000) == WAIT_OBJECT_0;
  // The cancel arrives while the transfer thread is blocked inside the progress callback, between
  // two blocks; only then is that thread released.
  downloader_.cancel();
  SetEvent(progress.cancelled_);
  const bool ended = testsupport::waitUntil([&] { return result.load() != -1; }, 20000);
  transfer.join();
  ASSERT_TRUE(reached && ended);
  EXPECT_EQ(result.load(), 0);
  // The block in hand when the cancel came is written; nothing after it.
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(progress.atCancel.load())));
  EXPECT_LT(progress.atCancel.load(), size);

  // The partial file is resumed by the next attempt.
  ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(size)));
}

// A cancelled transfer must not go on with handle values that its cancel closed: WinINet hands
// freed values out again at once, here to the second downloader's transfer.
TEST_F(WinInetTransfer, CancelledTransferLeavesTheNextTransfersHandlesAlone) {
  const int64_t size = 2000000;
  server_.on("/a", testsupport::serveBody(testsupport::makePatternBody(size)));
  const std::string other(size, 'b');
  server_.on("/b", testsupport::serveBody(testsupport::makeStringBody(other)));

  CancellingProgress first(131072);
  std::atomic<int> firstResult{-1};
  std::thread a([&] { firstResult = downloader_.download2file(server_.wurl("/a"), path(L"a.exe"), &first, false); });
  const bool firstReached = WaitForSingleObject(first.reached_, 20000) == WAIT_OBJECT_0;
  // The first transfer is still blocked in its callback, so its cancel happens before it has
  // closed anything itself.
  downloader_.cancel();  // the first transfer still holds its handle values

  CHttpDownloader secondDownloader;
  // With a threshold of 1, it stops in its first block while its handles are open.
  CancellingProgress second(1);  // waits in its first block, its handles open
  std::atomic<int> secondResult{-1};
  std::thread b([&] {
    secondResult = secondDownloader.download2file(server_.wurl("/b"), path(L"b.exe"), &second, false);
  });
  const bool secondReached = WaitForSingleObject(second.reached_, 20000) == WAIT_OBJECT_0;

  // The first transfer is released only while the second is parked, so whatever it does at its end
  // happens while the second's handles are live.
  SetEvent(first.cancelled_);  // the first transfer goes on and must end without touching them
  const bool firstEnded = testsupport::waitUntil([&] { return firstResult.load() != -1; }, 20000);
  SetEvent(second.cancelled_);
  const bool secondEnded = testsupport::waitUntil([&] { return secondResult.load() != -1; }, 20000);
  a.join();
  b.join();
  ASSERT_TRUE(firstReached && secondReached && firstEnded && secondEnded);

  EXPECT_EQ(firstResult.load(), 0);
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path(L"a.exe")), pattern(first.atCancel.load())));
  // The second transfer completing with every 'b' byte intact shows that the first one's ending
  // did not close its handles.
  EXPECT_EQ(secondResult.load(), 1);
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path(L"b.exe")), other));
}

// Drives the steps of one transfer by hand, to put a cancel between them.
class SteppedDownloader : public CHttpDownloader {
 public:
  using CHttpDownloader::beginTransfer;
  using CHttpDownloader::endTransfer;
};

// Each case runs beginTransfer, an optional open, a cancel, then the step that must notice it,
// then endTransfer. The log's method name tells which step stopped.
TEST_F(WinInetTransfer, CancelWhileATransferStartsStopsThatTransferOnly) {
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(5000)));
  struct Case {
    bool openFirst;        // the cancel comes after open() stored the internet handle
    const char* stoppedIn;  // where the transfer notices it
  } cases[] = {{false, "CHttpConnection::open"}, {true, "CHttpConnection::run"}};
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    server_.clearRequests();
    SteppedDownloader stepped;
    utility::CancelToken cancelControl;
    CHttpDownload2FileSink sink(path(), &cancelControl, &progress_, 0);
    stepped.beginTransfer();
    // open is called here only when openFirst is set, because of the short-circuit.
    const bool opened = c.openFirst && stepped.open(server_.wurl("/f"), &sink);
    stepped.cancel();
    if (!c.openFirst) {
      EXPECT_FALSE(stepped.open(server_.wurl("/f"), &sink));
    } else {
      EXPECT_TRUE(opened);
      EXPECT_FALSE(stepped.run());
    }
    stepped.endTransfer();
    EXPECT_TRUE(server_.requests().empty()) << c.stoppedIn;
    EXPECT_TRUE(log.has(L"transfer cancelled", c.stoppedIn)) << log.dump();
    // Neither step reports to the sink, so it keeps the kResultNone kind.
    EXPECT_EQ(sink.resultKind(), CHttpDownload2FileSink::kResultNone) << c.stoppedIn;  // nothing reported
    EXPECT_FALSE(exists(path()));

    // The cancel belonged to that transfer; the next one runs.
    ASSERT_TRUE(stepped.download2file(server_.wurl("/f"), path(), nullptr, false)) << c.stoppedIn;
    EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(5000)));
    // The file is removed so the next case's check that no file exists starts from an empty
    // folder.
    DeleteFileW(path().c_str());
  }

  // A cancel while nothing runs touches neither kind of later transfer.
  downloader_.cancel();
  int kind = 0, detail = 0;
  ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, false, kind, detail));
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(5000)));
  downloader_.cancel();
  std::string body;
  ASSERT_TRUE(downloader_.download2mem(body, server_.wurl("/f")));
  EXPECT_TRUE(nettest::sameBytes(body, pattern(5000)));
}

TEST_F(WinInetTransfer, StalledBodyEndsWithTheReceiveTimeOut) {
  const int64_t stallAt = 65536;
  ServeOptions stalling;
  stalling.stallAfter = stallAt;
  server_.on("/f", testsupport::serveBody(testsupport::makePatternBody(200000), stalling));
  const DWORD start = GetTickCount();
  EXPECT_FALSE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, false));
  // Unsigned DWORD subtraction still gives the right span if the tick count wraps around.
  const DWORD elapsed = GetTickCount() - start;
  // The stall is released only after timing, so the server's handler can finish before TearDown.
  server_.releaseStalls();
  EXPECT_GE(elapsed, 14000u);  // the 15 s receive time-out, not an earlier failure
  EXPECT_TRUE(nettest::sameBytes(testsupport::readFile(path()), pattern(stallAt)));
}

TEST_F(WinInetTransfer, StepFailuresAreReportedWithTheirKind) {
  testsupport::LogCapture log;
  // A port nobody listens on.
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(addr);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::closesocket(s);
  const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(ntohs(addr.sin_port)) + L"/f";

  // A refused connection is expected as kind 6; the ftp scheme and port 99999, above 65535, are
  // expected as kind 1.
  struct Case {
    std::wstring url;
    int kind;
  } cases[] = {{closed, 6}, {L"ftp://127.0.0.1/f", 1}, {L"http://127.0.0.1:99999/f", 1}};
  for (const Case& c : cases) {
    int kind = 0, detail = 0;
    EXPECT_FALSE(downloader_.download2file(c.url, path(), &progress_, false, kind, detail)) << c.url;
    EXPECT_EQ(kind, c.kind) << c.url;
    EXPECT_NE(detail, 0) << c.url;
    // The logged pair must match the detail the call returned.
    EXPECT_TRUE(log.has(L"onHttpErro " + std::to_wstring(c.kind) + L", " + std::to_wstring(detail), "CHttpDownload2FileSink::onHttpError"));
  }
}

TEST_F(WinInetTransfer, CallerHeadersPersistAcrossTransfers) {
  server_.on("/f", testsupport::respondWith(200, "ok", "text/plain"));
  // Replaces the default User-Agent and adds a new header; the default Content-Type is expected to
  // stay.
  downloader_.setHeader(L"User-Agent", L"OrvaneTest/1.0");
  downloader_.setHeader(L"Accept-Language", L"de-DE");
  std::string body;
  ASSERT_TRUE(downloader_.download2mem(body, server_.wurl("/f")));
  ASSERT_TRUE(downloader_.download2file(server_.wurl("/f"), path(), &progress_, true));
  // Covers both the memory request and the file request, so the headers held for every transfer,
  // not just the first.
  for (const HttpRequest& r : server_.requestsFor("/f")) {
    EXPECT_EQ(r.header("User-Agent"), "OrvaneTest/1.0");
    EXPECT_EQ(r.header("Accept-Language"), "de-DE");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(body, "ok");
}

TEST_F(WinInetTransfer, MemoryDownloadIsBounded) {
  const int64_t limit = static_cast<int64_t>(CHttpDownload2MemSink::kMaxBytes);
  server_.on("/exact", testsupport::serveBody(testsupport::makePatternBody(limit)));
  server_.on("/over", testsupport::serveBody(testsupport::makePatternBody(limit + 1)));
  std::string body;
  // A body of exactly kMaxBytes is accepted in full.
  ASSERT_TRUE(downloader_.download2mem(body, server_.wurl("/exact")));
  EXPECT_EQ(body.size(), static_cast<size_t>(limit));
  std::string over;
  EXPECT_FALSE(downloader_.download2mem(over, server_.wurl("/over")));
  // The over-limit fetch fails, but some of the body may already be in over, never more than the
  // cap.
  EXPECT_LE(over.size(), static_cast<size_t>(limit));
}
