// The libcurl HTTP client: blocking GET to memory, JSON POST and resumable file download.
// Each call builds one easy handle, runs one transfer on the calling thread and releases it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http_request_text.h"
#include "utility/cancel_token.h"

class QXCurlDownloader {
 public:
  // Percentage 0..99 of the whole file; called on the transfer thread.
  using ProgressFunction = std::function<void(int)>;

  // Limit of an in-memory answer; a larger one fails the transfer instead of growing without end.
  static constexpr size_t kMaxMemoryAnswer = 16u * 1024u * 1024u;
  static constexpr int64_t kMaxRecvSpeed = 20971520;  // bytes per second
  // libcurl's receive buffer for file downloads (its default is 16 KiB): each read hands up to this
  // much to the write callback, which hashes and writes it, so a package costs four times fewer
  // callbacks, hash updates, WriteFile calls and progress calls; the buffer is one fixed block. Not
  // larger: libcurl's rate limit forgives one burst of reads at each of its 3-second windows, and with
  // 256 KiB reads a capped download ran 3.5 % above the cap (64 KiB: 1 %, 16 KiB: 0.5 %).
  static constexpr long kFileBufferBytes = 65536;

  QXCurlDownloader();
  ~QXCurlDownloader();
  QXCurlDownloader(const QXCurlDownloader&) = delete;
  QXCurlDownloader& operator=(const QXCurlDownloader&) = delete;

  // An owner's cancel token for the calls of this object: once it is cancelled, a running
  // downloadMemory, postRequest or downloadFile ends within about a second (also while it is
  // still connecting) and returns false with its usual error line. nullptr (the default) removes
  // it. Set it before a call, not during one; the token must outlive the calls that use it.
  void setCancelToken(const utility::CancelToken* token) { cancelToken_ = token; }
  const utility::CancelToken* cancelToken() const { return cancelToken_; }

  // GET `url` (ANSI); on success `out` receives the body (any HTTP status), otherwise it is left as it was.
  bool downloadMemory(const std::string& url, std::string& out);
  // POST the ANSI `body` (sent as UTF-8 JSON) with `extraHeaders` (complete lines) after the standard ones.
  bool postRequest(const std::string& body, std::string& out, const std::string& url,
                   const std::vector<std::string>& extraHeaders);
  // GET `url` into `fileName` (ANSI), continuing a partial file from its length.
  bool downloadFile(const std::string& fileName, const std::string& url, ProgressFunction progress);

  // Sees every block downloadFile writes, with its offset in the file, before it is written; false
  // ends the transfer (CURLE_WRITE_ERROR). Set it before a call, not during one.
  using BlockObserver = std::function<bool(int64_t offset, const char* data, size_t length)>;
  struct OpenFile;  // the target of a running downloadFile (its write callback's record)
  // Called once per answer written to the file, before its first block, with the offset it is
  // written from (0 when the file starts over); false ends the transfer (CURLE_WRITE_ERROR).
  using AnswerObserver = std::function<bool(const utility::HttpAnswerFacts& facts, int64_t offset)>;
  void setAnswerObserver(AnswerObserver observer) { answerObserver_ = std::move(observer); }
  // Sent as "If-Range" with a resumed file request while set.
  void setResumeValidator(const std::string& validator) { resumeValidator_ = validator; }
  void setBlockObserver(BlockObserver observer) { blockObserver_ = std::move(observer); }
  // A file transfer slower than `bytes` per second over `seconds` ends as a time-out
  // (CURLE_OPERATION_TIMEDOUT); 0 bytes: no such limit.
  static constexpr long kMinRateBytes = 1024;
  static constexpr long kMinRateSeconds = 60;
  void setMinimumRate(long bytes, long seconds) {
    minRateBytes_ = bytes;
    minRateSeconds_ = seconds;
  }

  // Result pair of the last call on this object (the calling thread's, as calls run one at a time):
  //   kind   libcurl's result code (0 = CURLE_OK), or kFileError when downloadFile could not open
  //          or cut its target file;
  //   detail the HTTP status of the last answer (0 when none arrived), or the system error with
  //          kFileError.
  // A call that returns true has kind 0; the status is not judged here (see downloadMemory).
  static constexpr int kFileError = -2;
  int lastKind() const { return lastKind_; }
  int lastDetail() const { return lastDetail_; }

  // The header lines of each request, in the order they are sent.
  static std::vector<std::string> memoryHeaders();
  static std::vector<std::string> postHeaders(const std::vector<std::string>& extraHeaders);
  static std::vector<std::string> fileHeaders();

 private:
  void setLast(int kind, int detail) {
    lastKind_ = kind;
    lastDetail_ = detail;
  }

  std::unique_ptr<OpenFile> file_;  // only while downloadFile runs
  const utility::CancelToken* cancelToken_ = nullptr;
  BlockObserver blockObserver_;
  AnswerObserver answerObserver_;
  std::string resumeValidator_;
  long minRateBytes_ = kMinRateBytes;
  long minRateSeconds_ = kMinRateSeconds;
  int lastKind_ = 0;
  int lastDetail_ = 0;
};
