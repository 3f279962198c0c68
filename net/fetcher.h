// One way to fetch over either transport, one cancel token for both, and the ordered fall-back
// chains that the installer builds from them.
//
// A Fetcher fetches an address into memory or into a file (resuming a partial file, reporting
// progress). WinInetFetcher runs over a utility::CHttpDownloader, CurlFetcher over a
// QXCurlDownloader; both honour a utility::CancelToken (utility/cancel_token.h; WinINet: the
// downloader's handles are closed; curl: the client's progress callback ends the transfer). Every fetch returns a FetchResult: `ok` and the transport's
// own result pair (kind, detail):
//
//   WinINet (the file sink's pair, also for memory fetches):
//     (9999, 0)              nothing went wrong that the sink saw: success, or a transfer that
//                            was cancelled, cut short or refused by the progress sink
//     (-1, status)           status outside 2xx (no file is created or touched)
//     (-2, system error)     the target file could not be created or opened
//     (0|1|2|6|7, error)     a step failed (CHttpClient::ErrorKind) with WinINet's last error
//   curl (QXCurlDownloader::lastKind / lastDetail):
//     (libcurl code, status) libcurl's result (0 = CURLE_OK, 42 = aborted by the cancel token,
//                            18 = body shorter than announced, ...) and the HTTP status of the
//                            last answer (0 when none arrived)
//     (-2, system error)     the target file could not be opened or cut
//   A curl fetch is ok only with CURLE_OK and a 2xx status, or 416 for a resumed file (the file
//   is already whole). A file fetch from an empty start that got an error status deletes the
//   file the error page went into. For memory fetches setAnyStatusIsAnswer(true) restores the
//   client's own rule (any status's body is the answer).
//
// fetchWithFallback runs attempts in order until one is ok and accepted by its rule:
//
//   net::WinInetFetcher ie(versionDownloader);   // the caller's utility::CHttpDownloader
//   QXCurlDownloader client;
//   net::CurlFetcher curl(client);
//   std::vector<net::Attempt> chain = {
//       net::Attempt::memory(ie, mainUrl),
//       net::Attempt::memory(ie, spareUrl).before([&] { LOGF(L"try spare"); }),
//       net::Attempt::memory(curl, mainUrl).acceptIf(net::bodyIsJsonObject(-3)),
//       net::Attempt::memory(curl, spareUrl),
//   };
//   net::FallbackResult r = net::fetchWithFallback(chain, &cancelToken);
//   if (r.winner >= 0) parse(r.body);            // r.attempts[i]: what attempt i reported
//
//   // A file chain: size rule that deletes what it rejects, a checksum rule of the caller's own.
//   net::Attempt::file(curl, packageUrl, packagePath)
//       .onProgress([&](const net::FetchProgress& p) { ... })
//       .acceptIf(net::fileLargerThan(10485760, -4, net::DeleteRejected::yes));
//   net::Attempt::file(curl, spareUrl, packagePath).acceptIf([&](const net::FetchOutcome& o) {
//     return md5Of(o.path) == expected ? net::Verdict::accept() : net::Verdict::reject(-5);
//   });
//
// Cancelling the token stops the running fetch and the chain: no later attempt (nor its
// `before` hook) runs. Code that must run between two attempts only when the first failed, such
// as a log line naming the failed pair, goes into the second attempt's `before` hook, or the
// chain is split into two calls.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/http_request_text.h"
#include "utility/cancel_token.h"

class QXCurlDownloader;
namespace utility {
class CHttpDownloader;
}

namespace net {

struct FetchResult {
  bool ok = false;  // the whole answer arrived with an accepted status
  int kind = 0;     // the transport's result pair, see above
  int detail = 0;
};

// WinINet reports bytes (percent = received / total × 100, truncated; above 100 when a server
// without a length sends more than the assumed 10 MiB); curl reports only a percentage 0..99
// (received and total -1). WinINet calls it for every block, curl at most once a second; it runs
// on the fetching thread.
struct FetchProgress {
  int64_t received = -1;
  int64_t total = -1;
  int percent = 0;
};
using ProgressFunction = std::function<void(const FetchProgress&)>;

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // Sees every block of a file fetch, with its offset in the file, before it is written; false ends
  // that transfer (it fails with the transport's pair). Set for one fetch at a time.
  using BlockObserver = std::function<bool(int64_t offset, const char* data, size_t length)>;
  void setBlockObserver(BlockObserver observer) { blockObserver_ = std::move(observer); }
  const BlockObserver& blockObserver() const { return blockObserver_; }
  // Sees each answer of a file fetch before its first block is written, with the offset it is
  // written from (0: the file starts over); false ends that transfer. The validator, while set, goes
  // out as "If-Range" with a resumed request. Both are set for one fetch at a time.
  using AnswerObserver = std::function<bool(const utility::HttpAnswerFacts& facts, int64_t offset)>;
  void setAnswerObserver(AnswerObserver observer) { answerObserver_ = std::move(observer); }
  void setResumeValidator(std::string validator) { resumeValidator_ = std::move(validator); }
  // `body` receives the answer only when the result is ok; otherwise it is left as it was.
  virtual FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) = 0;
  // With `resume`, continues a partial file from its length (a server that ignores the range
  // gets the file started over); without it the file is started from zero. A partial file is
  // kept after a failure, for the next resume.
  virtual FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                                  const ProgressFunction& progress, utility::CancelToken* cancel) = 0;

 protected:
  // For a fetcher that wraps another: hands this fetch's observers and validator on.
  void lendObserversTo(Fetcher& inner) const {
    inner.blockObserver_ = blockObserver_;
    inner.answerObserver_ = answerObserver_;
    inner.resumeValidator_ = resumeValidator_;
  }

  BlockObserver blockObserver_;
  AnswerObserver answerObserver_;
  std::string resumeValidator_;
};

// Over the caller's downloader, which keeps its headers; one fetch at a time. A cancel closes
// the downloader's handles and refuses the next block; under Wine a read that is blocked waiting
// for data is not interrupted by the close and ends with the 15 s receive time-out.
class WinInetFetcher : public Fetcher {
 public:
  explicit WinInetFetcher(utility::CHttpDownloader& downloader) : downloader_(downloader) {}
  FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) override;
  FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                          const ProgressFunction& progress, utility::CancelToken* cancel) override;

 private:
  utility::CHttpDownloader& downloader_;
};

// Over the caller's client; addresses and paths are narrowed to the ANSI code page.
class CurlFetcher : public Fetcher {
 public:
  explicit CurlFetcher(QXCurlDownloader& client) : client_(client) {}
  // Memory fetches: a 4xx/5xx answer's body counts as the document (the client's own rule).
  void setAnyStatusIsAnswer(bool any) { anyStatus_ = any; }
  FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) override;
  FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                          const ProgressFunction& progress, utility::CancelToken* cancel) override;

 private:
  QXCurlDownloader& client_;
  bool anyStatus_ = false;
};

// ---- fall-back chains ----------------------------------------------------------------------

// What an acceptance rule sees of an attempt whose fetch was ok.
struct FetchOutcome {
  int index = 0;                     // position in the chain
  FetchResult result;
  const std::string* body = nullptr;  // memory attempts
  std::wstring path;                 // file attempts (empty for memory attempts)
  int64_t fileSize = -1;             // file attempts: length after the fetch, -1 when missing
};

struct Verdict {
  bool accepted = true;
  int kind = 0;  // recorded as the attempt's pair when rejected
  int detail = 0;
  static Verdict accept() { return Verdict(); }
  static Verdict reject(int kind, int detail = 0) { return Verdict{false, kind, detail}; }
};
// May have effects (delete the file, log a line); runs on the fetching thread.
using AcceptRule = std::function<Verdict(const FetchOutcome&)>;

struct Attempt {
  Fetcher* fetcher = nullptr;
  std::wstring url;
  std::wstring path;  // empty: a memory fetch; otherwise a file fetch into it
  bool resume = true;
  ProgressFunction progress;
  std::function<void()> beforeHook;  // runs right before the fetch (e.g. delete a file, set flags)
  AcceptRule rule;                   // empty: every ok fetch is accepted

  static Attempt memory(Fetcher& fetcher, std::wstring url);
  static Attempt file(Fetcher& fetcher, std::wstring url, std::wstring path, bool resume = true);
  Attempt& before(std::function<void()> hook) {
    beforeHook = std::move(hook);
    return *this;
  }
  Attempt& acceptIf(AcceptRule acceptance) {
    rule = std::move(acceptance);
    return *this;
  }
  Attempt& onProgress(ProgressFunction function) {
    progress = std::move(function);
    return *this;
  }
};

struct AttemptRecord {
  bool ran = false;
  bool won = false;
  FetchResult transport;  // what the fetcher returned
  int kind = 0;           // the pair to report: the transport's, or the rule's on rejection
  int detail = 0;
};

struct FallbackResult {
  int winner = -1;                     // index of the accepted attempt, -1 when none
  bool cancelled = false;              // the token stopped the chain
  std::vector<AttemptRecord> attempts;  // one per attempt, in chain order
  std::string body;                    // the winning memory attempt's answer
};

FallbackResult fetchWithFallback(const std::vector<Attempt>& attempts, utility::CancelToken* cancel);

// `count` attempts of the same file fetch, each with `rule` (may be empty). From the second on,
// each attempt's `before` hook first runs `between` (may be empty, e.g. removing what the failed
// attempt left) and then pauses `pauseMs`; a cancel ends the pause, and the chain stops there.
std::vector<Attempt> repeatedFile(Fetcher& fetcher, const std::wstring& url, const std::wstring& path, bool resume,
                                  int count, unsigned pauseMs, const utility::CancelToken* cancel,
                                  std::function<void()> between = nullptr, AcceptRule rule = nullptr);

// ---- ready-made rules ----------------------------------------------------------------------

enum class DeleteRejected { no, yes };
// A file strictly larger than `bytes`; otherwise rejected with (rejectKind, 0).
AcceptRule fileLargerThan(int64_t bytes, int rejectKind, DeleteRejected del = DeleteRejected::no);
// A body whose JSON root is an object; otherwise rejected with (rejectKind, 0).
AcceptRule bodyIsJsonObject(int rejectKind);

}  // namespace net

