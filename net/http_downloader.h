// The WinINet transport: one GET at a time, every step reported to a sink, resumable file
// downloads with a Range request, and cancellation from another thread.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/http_request_text.h"
#include "utility/cancel_token.h"
#include "utility/unique_resource.h"

namespace utility {

class CHttpClient {
 public:
  // Failure kinds of onHttpError.
  enum ErrorKind {
    kErrorOpen = 0,     // the internet handle could not be opened
    kErrorAddress = 1,  // the address could not be parsed
    kErrorConnect = 2,  // the connection could not be made
    kErrorRequest = 6,  // the request could not be opened or sent
    kErrorStatus = 7,   // the status code could not be read
  };

  class IHttpClientSink {
   public:
    virtual void onHttpError(int kind, int detail) = 0;
    // contentLength is -1 when the server sent none; false aborts the transfer.
    virtual bool onHttpRecvHeader(int64_t contentLength, int status) = 0;
    // After onHttpRecvHeader accepted the answer: its validators and range; false aborts.
    virtual bool onHttpRecvFacts(const HttpAnswerFacts& facts) { return true; }
    virtual bool onHttpRecvData(const char* data, size_t length) = 0;
    virtual void onHttpComplete() = 0;

   protected:
    ~IHttpClientSink() = default;
  };
};

class CHttpConnection {
 public:
  static constexpr DWORD kReceiveTimeoutMs = 15000;
  static constexpr DWORD kBlockBytes = 32768;

  CHttpConnection() = default;
  virtual ~CHttpConnection();
  CHttpConnection(const CHttpConnection&) = delete;
  CHttpConnection& operator=(const CHttpConnection&) = delete;

  void setHeader(const std::wstring& name, const std::wstring& value);
  void removeHeader(const std::wstring& name);
  HttpHeaderMap headers() const;

  // Opens the internet handle and parses the address; failures go to the sink (kinds 0 and 1).
  bool open(const std::wstring& url, CHttpClient::IHttpClientSink* sink);
  // Connects, sends the GET and pumps the body into the sink; true when the whole body arrived.
  bool run();
  // Closes the internet, connection and request handles; any blocking call of a running transfer
  // then fails. Any thread.
  void close();
  // An owner's cancel token read when each transfer begins: a transfer that begins while it is
  // cancelled stops before its first request ("transfer cancelled"). Together with cancel() it
  // closes the gap between an owner's check and the transfer's start. nullptr (the default)
  // removes it; the token must outlive the transfers that use it.
  void setCancelToken(const CancelToken* token);
  const CancelToken* cancelToken() const;

 protected:
  // Forgets the sink of the last open(), which its owner is about to destroy.
  void detachSink() { sink_ = nullptr; }

  // Bracket one transfer (open and run with their preparation). An abort() between the two stops
  // that transfer whichever step it has reached, even one whose handles are not open yet; an
  // abort() outside them only closes what is open.
  void beginTransfer();
  void endTransfer();
  // close() that also marks the running transfer as aborted. Any thread.
  void abort();

 private:
  // Takes every handle out under the lock and closes each one, children first.
  void closeHandles(bool abortTransfer);
  // Takes the connection and request handles of the ending run out and closes them.
  void closeRunHandles();
  // True (and logged under `label`) once close() or abort() took the request away from the run;
  // its handle value must then not be used again.
  bool requestTakenAway(const char* label) const;

  // Guards the handles, the transfer state and the headers. A handle is closed exactly once, by
  // whoever takes it out of its member; a handle created from a parent is stored in the same
  // critical section that checks the parent, so a value that an abort already invalidated (and
  // WinINet may already have handed out again) is never stored, used for a new child or closed.
  mutable std::mutex lock_;
  HINTERNET internet_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
  bool transferActive_ = false;
  bool aborted_ = false;  // abort() came while the transfer was active
  const CancelToken* cancelToken_ = nullptr;
  std::wstring host_;
  int port_ = 0;
  std::wstring object_;
  bool secure_ = false;
  CHttpClient::IHttpClientSink* sink_ = nullptr;
  HttpHeaderMap headers_;
};

class CHttpDownloader : public CHttpConnection {
 public:
  class IHttpDownloadSink {
   public:
    // Called for every block before it is written; false aborts the transfer.
    virtual bool onDownloadProgress(const char* data, size_t length, int64_t received, int64_t total) = 0;
    // Called once per answer that is written to the file, before its first block, with the offset
    // it is written from (0 when the file starts over); false aborts the transfer.
    virtual bool onDownloadAnswer(const HttpAnswerFacts& facts, int64_t offset) { return true; }

   protected:
    ~IHttpDownloadSink() = default;
  };

  CHttpDownloader() = default;
  ~CHttpDownloader() override;

  // Downloads `url` into `path`; with `resume`, continues an existing partial file.
  bool download2file(const std::wstring& url, const std::wstring& path, IHttpDownloadSink* sink, bool resume);
  // The same without resetting the cancel control first; the file sink's result pair lands in kind/detail.
  bool download2file(const std::wstring& url, const std::wstring& path, IHttpDownloadSink* sink, bool resume,
                     int& kind, int& detail);
  // The body of a 2xx answer into `out` (at most CHttpDownload2MemSink::kMaxBytes).
  bool download2mem(std::string& out, const std::wstring& url);
  // The same; the memory sink's result pair lands in kind/detail (the file sink's meanings).
  bool download2mem(std::string& out, const std::wstring& url, int& kind, int& detail);
  // Stops a running transfer from any thread, also one that is still opening its handles; a cancel
  // while no transfer runs does not touch the next one.
  void cancel();

  int64_t resumeOffset() const { return resumeOffset_; }
  // Sent as "If-Range" with every resumed file request while set (an ETag or a Last-Modified
  // date): a server whose resource changed answers with the whole new file.
  void setResumeValidator(const std::wstring& validator) { resumeValidator_ = validator; }

 private:
  bool downloadToFile(const std::wstring& url, const std::wstring& path, IHttpDownloadSink* sink, bool resume,
                      bool resetCancel, int* kind, int* detail);
  bool downloadToMemory(std::string& out, const std::wstring& url, int* kind, int* detail);

  std::mutex cancelLock_;
  // Raised by cancel() while it closes the handles: the sinks then refuse the block in hand.
  CancelToken cancelControl_;
  int64_t resumeOffset_ = 0;
  std::wstring resumeValidator_;
};

// The first member of the WinINet sinks' result pair besides the failed steps of
// CHttpClient::ErrorKind (0, 1, 2, 6, 7); the numbers are the ones logged and reported.
enum class SinkResult : int {
  none = 9999,   // nothing went wrong that the sink saw (detail 0)
  status = -1,   // a status outside 2xx (detail: the status)
  file = -2,     // the target file could not be created, opened or written (detail: system error)
};

class CHttpDownload2FileSink : public CHttpClient::IHttpClientSink {
 public:
  static constexpr int64_t kUnknownTotal = 10485760;  // assumed when the server sends no length
  static constexpr int kResultNone = static_cast<int>(SinkResult::none);
  static constexpr int kResultStatus = static_cast<int>(SinkResult::status);
  static constexpr int kResultFile = static_cast<int>(SinkResult::file);

  CHttpDownload2FileSink(const std::wstring& path, const CancelToken* cancelControl,
                         CHttpDownloader::IHttpDownloadSink* progress, int64_t resumeOffset);
  virtual ~CHttpDownload2FileSink();
  CHttpDownload2FileSink(const CHttpDownload2FileSink&) = delete;
  CHttpDownload2FileSink& operator=(const CHttpDownload2FileSink&) = delete;

  void onHttpError(int kind, int detail) override;
  bool onHttpRecvHeader(int64_t contentLength, int status) override;
  bool onHttpRecvFacts(const HttpAnswerFacts& facts) override;
  bool onHttpRecvData(const char* data, size_t length) override;
  void onHttpComplete() override;

  void closeFile();
  int resultKind() const { return resultKind_; }
  int resultDetail() const { return resultDetail_; }
  int64_t received() const { return received_; }
  int64_t total() const { return total_; }

 protected:
  // Writes one block; false with the system's last error set. Tests put a failing disk here.
  virtual bool writeBlock(HANDLE file, const char* data, DWORD length);

 private:
  UniqueFileHandle file_;
  std::wstring path_;
  const CancelToken* cancel_;
  CHttpDownloader::IHttpDownloadSink* progress_;
  int64_t received_ = 0;
  int64_t total_ = 0;
  int64_t resumeOffset_;
  int64_t writeOffset_ = 0;  // where this answer's body goes
  int resultKind_ = kResultNone;
  int resultDetail_ = 0;
};

class CHttpDownload2MemSink : public CHttpClient::IHttpClientSink {
 public:
  // An in-memory answer larger than this fails instead of growing without limit.
  static constexpr size_t kMaxBytes = 16u * 1024u * 1024u;

  CHttpDownload2MemSink(std::string& out, const CancelToken* cancelControl) : out_(out), cancel_(cancelControl) {}

  // Keeps the pair quietly: (step kind, last error), (-1, status) for a status outside 2xx.
  void onHttpError(int kind, int detail) override;
  bool onHttpRecvHeader(int64_t contentLength, int status) override;
  bool onHttpRecvData(const char* data, size_t length) override;
  void onHttpComplete() override {}

  int resultKind() const { return resultKind_; }
  int resultDetail() const { return resultDetail_; }

 private:
  std::string& out_;
  const CancelToken* cancel_;
  int resultKind_ = CHttpDownload2FileSink::kResultNone;
  int resultDetail_ = 0;
};

}  // namespace utility
