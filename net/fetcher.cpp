/*
 * Adapts a WinINet downloader and a curl client to the Fetcher interface, and runs ordered
 * fall-back chains over any fetchers. Each fetch checks the cancel token first, then opens a scope
 * that lends the token to the transport and puts the previous one back on return. File fetches
 * also lend the block and answer observers and the If-Range validator for just that call.
 * fetchWithFallback walks the attempts in order, recording each one's pair, until a fetch is ok
 * and its rule accepts it; repeatedFile builds such a chain of identical attempts with pauses
 * between them.
 */
#include "net/fetcher.h"

// libcurl's winsock2.h must come before windows.h pulls in anything socket related.
#include <curl/curl.h>

#include <windows.h>

#include <algorithm>
#include <utility>

#include "net/http_downloader.h"
#include "net/partial_file.h"
#include "net/qx_curl_downloader.h"
#include "utility/codec.h"
#include "utility/json_text.h"
#include "utility/log.h"

namespace net {

namespace {

// A null token means the fetch cannot be cancelled.
bool isCancelled(const utility::CancelToken* cancel) { return cancel && cancel->cancelled(); }

bool is2xx(int status) { return status >= 200 && status <= 299; }

// ---- WinINet ----------------------------------------------------------------------------

constexpr int kWinInetNone = utility::CHttpDownload2FileSink::kResultNone;

// For one fetch: the downloader stops a transfer that begins after the token was cancelled, and
// a cancel during the transfer closes its handles.
class WinInetCancelScope {
 public:
  // Swaps in this fetch's token and registers a hook that closes the downloader's handles on
  // cancel; when the scope ends the previous token is put back, so the downloader's own token is
  // in place for its next fetch.
  WinInetCancelScope(utility::CHttpDownloader& downloader, utility::CancelToken* cancel)
      : downloader_(downloader), cancel_(cancel), previous_(downloader.cancelToken()),
        hook_(cancel, [&downloader] { downloader.cancel(); }) {
    if (cancel_) downloader_.setCancelToken(cancel_);
  }
  ~WinInetCancelScope() {
    if (cancel_) downloader_.setCancelToken(previous_);
  }

 private:
  utility::CHttpDownloader& downloader_;
  utility::CancelToken* cancel_;
  const utility::CancelToken* previous_;
  utility::CancelToken::Hook hook_;
};

// Turns the downloader's per-block callbacks into the Fetcher's observer and progress calls; it
// holds references to the fetch's arguments, so it must not outlive fetchToFile's call.
class ProgressBridge : public utility::CHttpDownloader::IHttpDownloadSink {
 public:
  ProgressBridge(const ProgressFunction& progress, const utility::CancelToken* cancel, const Fetcher::BlockObserver& observer,
                 const Fetcher::AnswerObserver& answers)
      : progress_(progress), cancel_(cancel), observer_(observer), answers_(answers) {}

  bool onDownloadAnswer(const utility::HttpAnswerFacts& facts, int64_t offset) override {
    return !answers_ || answers_(facts, offset);
  }

  bool onDownloadProgress(const char* data, size_t length, int64_t received, int64_t total) override {
    if (isCancelled(cancel_)) return false;  // this block is not written
    // received already counts this block, so the block starts at received minus length: received
    // 12288 after a 4096-byte block puts it at offset 8192.
    if (observer_ && !observer_(received - static_cast<int64_t>(length), data, length)) return false;
    if (progress_) {
      FetchProgress p;
      p.received = received;
      p.total = total;
      // Truncated, not rounded: 5000 of 10000 bytes gives 50, and an unknown total (0 or less)
      // reports 0.
      p.percent = total > 0 ? static_cast<int>(static_cast<double>(received) / static_cast<double>(total) * 100.0) : 0;
      try {
        progress_(p);
      } catch (...) {
        // A caller's failure must not unwind through the transfer.
      }
    }
    return true;
  }

 private:
  const ProgressFunction& progress_;
  const utility::CancelToken* cancel_;
  const Fetcher::BlockObserver& observer_;
  const Fetcher::AnswerObserver& answers_;
};

// ---- curl -------------------------------------------------------------------------------

constexpr int kCurlAborted = CURLE_ABORTED_BY_CALLBACK;

// Only swaps the token for the call; no hook is registered, so a cancel reaches the transfer only
// through the token the client is given.
class CurlCancelScope {
 public:
  CurlCancelScope(QXCurlDownloader& client, const utility::CancelToken* cancel)
      : client_(client), cancel_(cancel), previous_(client.cancelToken()) {
    if (cancel_) client_.setCancelToken(cancel_);
  }
  ~CurlCancelScope() {
    if (cancel_) client_.setCancelToken(previous_);
  }
  CurlCancelScope(const CurlCancelScope&) = delete;
  CurlCancelScope& operator=(const CurlCancelScope&) = delete;

 private:
  QXCurlDownloader& client_;
  const utility::CancelToken* cancel_;
  const utility::CancelToken* previous_;
};

// The curl client takes ANSI text; a name the code page cannot hold would silently become
// another name (best-fit characters), so it is refused instead.
bool toAnsiExactly(const std::wstring& text, std::string& out) {
  // Narrow, then widen back: a character the code page lacks comes back different, so the
  // comparison fails instead of sending a look-alike name.
  out = utility::toNarrow(text);
  return utility::toWide(out) == text;
}

}  // namespace

// ---- WinInetFetcher ---------------------------------------------------------------------

FetchResult WinInetFetcher::fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) {
  // A fetch refused for an already cancelled token returns this initial sink pair with ok false.
  FetchResult result{false, kWinInetNone, 0};
  if (isCancelled(cancel)) return result;
  WinInetCancelScope scope(downloader_, cancel);
  std::string answer;
  result.ok = downloader_.download2mem(answer, url, result.kind, result.detail);
  if (result.ok) body.swap(answer);
  return result;
}

FetchResult WinInetFetcher::fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                                        const ProgressFunction& progress, utility::CancelToken* cancel) {
  FetchResult result{false, kWinInetNone, 0};
  if (isCancelled(cancel)) return result;
  WinInetCancelScope scope(downloader_, cancel);
  ProgressBridge bridge(progress, cancel, blockObserver_, answerObserver_);
  // The validator goes out only for this call and is cleared right after, so a later fetch on the
  // same downloader sends no stale If-Range.
  downloader_.setResumeValidator(utility::toWide(resumeValidator_));
  // The overload with a result pair does not reset the downloader's internal cancel control,
  // unlike the overload without it.
  result.ok = downloader_.download2file(url, path, &bridge, resume, result.kind, result.detail);
  downloader_.setResumeValidator(std::wstring());
  return result;
}

// ---- CurlFetcher ------------------------------------------------------------------------

FetchResult CurlFetcher::fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) {
  LOG_FUNCTION("CurlFetcher::fetchToMemory");
  // Refusals before the transfer starts report CURLE_ABORTED_BY_CALLBACK unless a more specific
  // pair is set below.
  FetchResult result{false, kCurlAborted, 0};
  if (isCancelled(cancel)) return result;
  std::string address;
  if (!toAnsiExactly(url, address)) {
    LOGF(L"address not representable in the ANSI code page %s", url.c_str());
    result.kind = CURLE_URL_MALFORMAT;
    return result;
  }
  CurlCancelScope scope(client_, cancel);
  std::string answer;
  const bool done = client_.downloadMemory(address, answer);
  result.kind = client_.lastKind();
  result.detail = client_.lastDetail();
  // With anyStatus_ a 404 body still counts as the answer; otherwise only a 2xx status does, and
  // CURLE_OK alone is not enough.
  result.ok = done && (anyStatus_ || is2xx(result.detail));
  if (result.ok) body.swap(answer);
  return result;
}

FetchResult CurlFetcher::fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                                     const ProgressFunction& progress, utility::CancelToken* cancel) {
  const char* label = "CurlFetcher::fetchToFile";
  FetchResult result{false, kCurlAborted, 0};
  if (isCancelled(cancel)) return result;
  std::string address, fileName;
  if (!toAnsiExactly(url, address)) {
    LOGF_AS(label, __LINE__, L"address not representable in the ANSI code page %s", url.c_str());
    result.kind = CURLE_URL_MALFORMAT;
    return result;
  }
  if (!toAnsiExactly(path, fileName)) {
    LOGF_AS(label, __LINE__, L"file name not representable in the ANSI code page %s", path.c_str());
    result.kind = QXCurlDownloader::kFileError;
    result.detail = ERROR_INVALID_NAME;
    return result;
  }
  // The client always continues a partial file; starting over means removing it first.
  if (!resume && fileLength(path) >= 0 && !DeleteFileW(path.c_str())) {
    // Reached when a file exists (fileLength 0 or more) but cannot be removed; the fetch ends with
    // the system error rather than letting the client append to the old file.
    const DWORD error = GetLastError();
    LOGF_AS(label, __LINE__, L"cannot remove %s for a fresh download, error %d", path.c_str(), static_cast<int>(error));
    result.kind = QXCurlDownloader::kFileError;
    result.detail = static_cast<int>(error);
    return result;
  }
  // Taken after any removal and used below: above 0 allows the 416 case, and exactly 0 lets an
  // error answer be deleted.
  const int64_t start = partialFileLength(path);

  CurlCancelScope scope(client_, cancel);
  QXCurlDownloader::ProgressFunction percent;
  if (progress) {
    // Captures progress by reference, so the client must not keep it past downloadFile; only
    // percent is set, while received and total keep their -1 defaults.
    percent = [&progress](int value) {
      FetchProgress p;
      p.percent = value;
      progress(p);
    };
  }
  client_.setBlockObserver(blockObserver_);
  client_.setAnswerObserver(answerObserver_);
  client_.setResumeValidator(resumeValidator_);
  const bool done = client_.downloadFile(fileName, address, percent);
  // Cleared after the call, so the next fetch on this client does not inherit them.
  client_.setBlockObserver(nullptr);
  client_.setAnswerObserver(nullptr);
  client_.setResumeValidator(std::string());
  result.kind = client_.lastKind();
  result.detail = client_.lastDetail();
  // 416 to a ranged request: the file already holds the whole resource.
  const bool statusOk = is2xx(result.detail) || (result.detail == 416 && start > 0);
  // Example: 5000 bytes already on disk and a 416 answer means the file was already whole, so the
  // fetch is ok.
  result.ok = done && statusOk;
  // A detail of 0 means no status arrived, so a connection failure keeps the partial file.
  if (!statusOk && result.detail != 0 && start == 0) {
    // From an empty start the file holds nothing but the error answer; kept, a later resume
    // would append the real file after it.
    DeleteFileW(path.c_str());
    LOGF_AS(label, __LINE__, L"status %d, file removed", result.detail);
  }
  return result;
}

// ---- fall-back chains -------------------------------------------------------------------

Attempt Attempt::memory(Fetcher& fetcher, std::wstring url) {
  Attempt a;
  a.fetcher = &fetcher;
  a.url = std::move(url);
  return a;
}

Attempt Attempt::file(Fetcher& fetcher, std::wstring url, std::wstring path, bool resume) {
  Attempt a;
  a.fetcher = &fetcher;
  a.url = std::move(url);
  a.path = std::move(path);
  a.resume = resume;
  return a;
}

FallbackResult fetchWithFallback(const std::vector<Attempt>& attempts, utility::CancelToken* cancel) {
  FallbackResult out;
  // One record per attempt is made up front, so a skipped attempt keeps ran false at its own
  // index.
  out.attempts.resize(attempts.size());
  for (size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& attempt = attempts[i];
    if (isCancelled(cancel)) break;
    if (!attempt.fetcher) continue;
    if (attempt.beforeHook) attempt.beforeHook();
    // Checked again because the hook may itself wait, as repeatedFile's pause does, and a cancel
    // during that wait must stop the chain.
    if (isCancelled(cancel)) break;

    AttemptRecord& record = out.attempts[i];
    record.ran = true;
    const bool toMemory = attempt.path.empty();
    std::string body;
    const FetchResult result = toMemory ? attempt.fetcher->fetchToMemory(attempt.url, body, cancel)
                                        : attempt.fetcher->fetchToFile(attempt.url, attempt.path, attempt.resume,
                                                                       attempt.progress, cancel);
    record.transport = result;
    record.kind = result.kind;
    record.detail = result.detail;
    // A transport failure goes straight to the next attempt without consulting the rule.
    if (!result.ok) continue;

    if (attempt.rule) {
      FetchOutcome outcome;
      outcome.index = static_cast<int>(i);
      outcome.result = result;
      if (toMemory) {
        outcome.body = &body;
      } else {
        outcome.path = attempt.path;
        outcome.fileSize = fileLength(attempt.path);
      }
      const Verdict verdict = attempt.rule(outcome);
      if (!verdict.accepted) {
        // The rule's pair replaces the reported one, while transport keeps what the fetcher
        // returned.
        record.kind = verdict.kind;
        record.detail = verdict.detail;
        continue;
      }
    }
    record.won = true;
    out.winner = static_cast<int>(i);
    out.body.swap(body);
    return out;
  }
  // Reached only without a winner; cancelled is true only when the token is set now, so a chain
  // that simply ran out reports false.
  out.cancelled = isCancelled(cancel);
  return out;
}

std::vector<Attempt> repeatedFile(Fetcher& fetcher, const std::wstring& url, const std::wstring& path, bool resume,
                                  int count, unsigned pauseMs, const utility::CancelToken* cancel,
                                  std::function<void()> between, AcceptRule rule) {
  std::vector<Attempt> chain;
  // A count of 0 or less yields an empty chain, which fetchWithFallback answers with winner -1.
  for (int i = 0; i < count; ++i) {
    Attempt attempt = Attempt::file(fetcher, url, path, resume).acceptIf(rule);
    if (i > 0) {
      // Captured by value, so the token must outlive the chain; the first attempt has no hook and
      // starts at once.
      attempt.before([between, pauseMs, cancel] {
        if (between) between();
        // The wait's result is ignored: fetchWithFallback checks the token right after the hook
        // and stops the chain there.
        if (cancel) {
          (void)cancel->waitFor(pauseMs);
        } else {
          Sleep(pauseMs);
        }
      });
    }
    chain.push_back(std::move(attempt));
  }
  return chain;
}

// ---- ready-made rules -------------------------------------------------------------------

AcceptRule fileLargerThan(int64_t bytes, int rejectKind, DeleteRejected del) {
  return [bytes, rejectKind, del](const FetchOutcome& o) {
    // Strictly greater: with bytes 10485760, a file of exactly that size is rejected, and a
    // missing file's -1 is rejected for any bytes of -1 or more.
    if (o.fileSize > bytes) return Verdict::accept();
    // Memory attempts have an empty path, so nothing is deleted for them.
    if (del == DeleteRejected::yes && !o.path.empty()) DeleteFileW(o.path.c_str());
    return Verdict::reject(rejectKind);
  };
}

AcceptRule bodyIsJsonObject(int rejectKind) {
  return [rejectKind](const FetchOutcome& o) {
    // A file attempt carries no body, so this rule always rejects it.
    if (!o.body) return Verdict::reject(rejectKind);
    rapidjson::Document doc;
    if (!utility::parseJsonLogged(*o.body, doc, "net::bodyIsJsonObject", __LINE__, L"answer")) {
      return Verdict::reject(rejectKind);
    }
    return doc.IsObject() ? Verdict::accept() : Verdict::reject(rejectKind);
  };
}

}  // namespace net
