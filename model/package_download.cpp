// The package download: the request and its retry timer on the UI thread, then the download thread's
// four attempts (WinINet main, WinINet spare, curl main, curl spare) as fall-back chains. An attempt
// counts only with more than 10 MiB and, when the version information gave a checksum for the
// addresses, a file whose MD5 equals it.
#include <windows.h>
#include <wininet.h>

#include "config/config_imp.h"
#include "model/package_download.h"

#include "config/config_imp.h"
#include "model/local_package.h"
#include "model/package_checksum.h"
#include "model/package_stream.h"
#include "model/result_kinds.h"
#include "model/resume_record.h"
#include "net/qx_curl_downloader.h"
#include "telemetry/report_events.h"
#include "utility/authenticode.h"
#include "utility/codec.h"
#include "utility/log.h"
#include "utility/ufile.h"

namespace {

constexpr int64_t kMinPackageBytes = 10485760;  // a package is strictly larger
constexpr int kRejectChecksum = kindOf(FailKind::checksumMismatch);
constexpr int kRejectTooSmall = kindOf(FailKind::tooSmall);
constexpr int kRejectMove = kindOf(FailKind::moveFailed);
constexpr int kRejectFolder = kindOf(FailKind::untrustedFolder);
// The previous download thread: waited for on the UI thread first, then polled, then given up.
constexpr unsigned kPreviousDownloadFirstWaitMs = 1000;
constexpr unsigned kPreviousDownloadPollMs = 250;
constexpr unsigned kPreviousDownloadWaitMs = 30000;
constexpr int kPreviousDownloadBusy = kindOf(FailKind::previousBusy);
// The worker's stop: its transfer is cancelled first, so it ends well within this.
constexpr unsigned kStopLimitMs = 1000;
constexpr unsigned kStopGraceMs = 300;

int64_t fileLength(const std::wstring& path) {
  int64_t size = 0;
  return utility::ufile::fileSize(path, size) ? size : -1;
}

// A 416 to a resumed WinINet request means the partial file cannot be continued: it is removed, so
// the next attempt starts over instead of failing the same way.
class RestartAfter416 : public net::Fetcher {
 public:
  explicit RestartAfter416(net::Fetcher& inner) : inner_(inner) {}
  net::FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) override {
    return inner_.fetchToMemory(url, body, cancel);
  }
  net::FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                               const net::ProgressFunction& progress, utility::CancelToken* cancel) override {
    lendObserversTo(inner_);
    net::FetchResult r = inner_.fetchToFile(url, path, resume, progress, cancel);
    inner_.setBlockObserver(nullptr);
    inner_.setAnswerObserver(nullptr);
    inner_.setResumeValidator(std::string());
    if (!r.ok && r.kind == -1 && r.detail == 416 && resume) {
      LOGF_AS("DownloaderModel::_downloadByIE", __LINE__, L"range not satisfiable: partial file removed");
      DeleteFileW(path.c_str());
      package::removeResumeRecord(path);
    }
    return r;
  }

 private:
  net::Fetcher& inner_;
};

// The checksum test of a finished file; true when it passes or there is no usable checksum. The
// digest streamed during the transfer is used when it covers the file; otherwise the file is read
// (cancellable).
bool checksumMatches(const std::wstring& path, int64_t fileSize, package::GuardedFetcher& guard,
                     const utility::CancelToken& cancel, const std::string& expected, const char* fn) {
  if (!checksum::isMd5Text(expected)) return true;
  std::string actual;
  const bool known = guard.streamedMd5(fileSize, actual) || checksum::md5OfFile(path, actual, &cancel);
  if (!known || !checksum::sameMd5(actual, expected)) {
    LOGF_AS(fn, __LINE__, L"package checksum mismatch: expected %s, got %s", utility::toWide(expected).c_str(),
         utility::toWide(actual).c_str());
    return false;
  }
  return true;
}

// The package attempts' acceptance rule, on either transport: a finished ".tmp" file counts when
// it is larger than 10 MiB and matches the checksum (when there is one), and only once it has
// taken the package file's place; what it rejects for size or checksum is deleted with its resume
// record. Its lines go under `fn`, the size refusal with `tooSmallLine`.
net::AcceptRule packageAccepted(const std::wstring& packageFile, const std::string& md5,
                                package::GuardedFetcher& guard, const utility::CancelToken& cancel, const char* fn,
                                int tooSmallLine, DWORD moveFlags) {
  return [packageFile, md5, &guard, &cancel, fn, tooSmallLine, moveFlags](const net::FetchOutcome& o) {
    if (o.fileSize <= kMinPackageBytes) {
      LOGF_AS(fn, tooSmallLine, L"too small package");
      DeleteFileW(o.path.c_str());
      package::removeResumeRecord(o.path);
      return net::Verdict::reject(kRejectTooSmall);
    }
    if (!checksumMatches(o.path, o.fileSize, guard, cancel, md5, fn)) {
      DeleteFileW(o.path.c_str());
      package::removeResumeRecord(o.path);
      return net::Verdict::reject(kRejectChecksum);
    }
    if (!MoveFileExW(o.path.c_str(), packageFile.c_str(), moveFlags)) {
      int error = static_cast<int>(GetLastError());
      LOGF_AS(fn, __LINE__, L"move package file failed, error = %d", error);
      return net::Verdict::reject(kRejectMove, error);
    }
    package::removeResumeRecord(o.path);
    return net::Verdict::accept();
  };
}

}  // namespace

PackageDownload::PackageDownload(Context context) : context_(std::move(context)) {}

bool PackageDownload::stop() {
  retryTimer_.stop();
  previousTimer_.stop();
  // The running transfer is cancelled first, so that the job ends by itself within the limit.
  worker_.raiseAbort();
  worker_.requestStop();
  const bool ended = worker_.stop(kStopLimitMs, kStopGraceMs);
  if (auto* d = utility::Dispatcher::instance()) d->dropOwner(owner_.key());
  return ended;
}

void PackageDownload::reportDefaultAddressUsed(const Job& job) {
  telemetry::events::downloadUsesDefaultAddress(job.openid, job.sinks);
}

void PackageDownload::reportSucceeded(int64_t durationMs, const Job& job) {
  // The route as the chain left it, read when the reporter builds the batch.
  telemetry::TransportFlags flags;
  flags.spareAddressInUse = [this] { return route().spare; };
  flags.wininetInUse = [this] { return route().wininet; };
  telemetry::events::downloadSucceeded(job.openid, durationMs, flags, job.sinks);
}

void PackageDownload::reportFailed(int kind, int detail, const Job& job) {
  telemetry::events::downloadFailed(job.openid, kind, detail, job.sinks);
}

void PackageDownload::reportLocalPackageUsed(int64_t durationMs, const Job& job) {
  telemetry::events::localPackageUsed(job.openid, durationMs, job.sinks);
}

std::pair<int, int> PackageDownload::errorPair() const {
  std::lock_guard<std::mutex> guard(errorLock_);
  return {errorKind_, errorDetail_};
}

void PackageDownload::start(bool resume) {
  LOG_FUNCTION("DownloaderModel::startDownloadPlayer");
  context_.state.store(DownloadState::downloading);
  if (!context_.query.ready()) {
    LOGF_AT(731, L"start downloader. bug getting player url");
    retryTimer_.stop();  // one retry timer at most
    if (!retryTimer_.start(retryMs_, [this, resume] { onRetryTimer(resume); }))
      LOGF(L"retry timer refused, error = %d", static_cast<int>(GetLastError()));
    return;
  }
  retryTimer_.stop();
  ConfigImp* config = ConfigImp::instance();
  bool defaults = false;
  context_.query.update([&](VersionSnapshot& v) {
    if (v.fields.url.empty()) {
      v.fields.url = config->getDefaultPackageAddress();
      v.fields.spareUrl = config->getDefaultPackageSpareAddress();
      v.fields.packageMd5.clear();  // no entry vouches for these addresses
      defaults = true;
    }
  });
  if (defaults) reportDefaultAddressUsed(context_.job());

  downloading_.store(true);
  // A new request first stops the previous run's transfer, then waits for its thread (bounded, on
  // a timer: the window keeps showing the busy state); it never ends the thread forcibly.
  worker_.raiseAbort();
  previousTimer_.stop();
  if (startJob(resume)) return;
  LOGF(L"the previous download is still ending: the new request waits for it");
  previousWaitStart_ = GetTickCount();
  auto poll = [this, resume] {
    if (startJob(resume)) {
      previousTimer_.stop();
      return;
    }
    if (GetTickCount() - previousWaitStart_ < kPreviousDownloadWaitMs) return;
    previousTimer_.stop();
    LOGF(
         L"the previous download did not end within %u ms: the new request is given up", kPreviousDownloadWaitMs);
    finish(false, 0, kPreviousDownloadBusy, 0, GetTickCount(), context_.job());
  };
  if (!previousTimer_.start(kPreviousDownloadPollMs, poll))
    LOGF(L"wait timer refused, error = %d", static_cast<int>(GetLastError()));
}

bool PackageDownload::startJob(bool resume) {
  LOG_FUNCTION("DownloaderModel::startDownloadPlayer");
  if (!job_.waitIdle(previousTimer_.id() ? 0 : kPreviousDownloadFirstWaitMs)) return false;
  // The worker stays between jobs; a stopped one is started again.
  if (!worker_.isRunning() && !worker_.start()) {
    LOGF(L"download thread not started");
    return true;
  }
  // The previous job has ended: the cancel raised for it is lowered for this one.
  worker_.cancelToken().reset();
  // The job's own copy of the folder, taken now on the UI thread.
  if (!worker_.post([this, resume, job = context_.job(), mark = job_.mark()] { run(resume, job); }))
    LOGF(L"download thread not started");
  return true;
}

void PackageDownload::onRetryTimer(bool resume) {
  ++retryExpiries_;
  if (retryExpiries_ >= 2 || context_.query.ready()) {
    context_.query.setReady();
    retryTimer_.stop();
    start(resume);
  }
}

void PackageDownload::onWininetProgress(int64_t received, int64_t total) {
  const uint32_t now = GetTickCount();
  const uint32_t last = lastProgressTick_.load();
  if (last != 0 && now - last < 1000) return;
  lastProgressTick_.store(now == 0 ? 1 : now);
  postToUi([this, received, total] {
    int percent = total > 0 ? static_cast<int>(static_cast<double>(received) / static_cast<double>(total) * 100.0) : 0;
    percent_.store(percent);
    context_.observers.onDownloadSizes(percent, received, total);
  });
}

bool PackageDownload::downloadByIE(const std::wstring& packageFile, bool resume) {
  LOG_FUNCTION("DownloaderModel::_downloadByIE");
  documents::VersionFields f = context_.query.fields();
  lastProgressTick_.store(0);
  LOGF_AT(790, L"start download player playerurl is %s", f.url.c_str());
  const std::wstring partial = packageFile + L".tmp";
  if (!resume) {
    DeleteFileW(partial.c_str());
    package::removeResumeRecord(partial);
  }
  // A partial file of another address or package is never continued.
  package::dropUnmatchedPartial(partial, f.url, f.spareUrl, f.packageMd5);
  {
    std::lock_guard<std::mutex> guard(errorLock_);
    errorKind_ = 9999;
    errorDetail_ = 0;
  }
  utility::CHttpDownloader& downloader = packageDownloader_;
  downloader.close();
  setRoute(routeOfAttempt(true, 0));

  net::WinInetFetcher wininet(downloader);
  RestartAfter416 restart(wininet);
  package::GuardedFetcher ie(restart, package::packageLimits());
  ie.setExpectedMd5(f.packageMd5);
  utility::CancelToken& cancel = worker_.cancelToken();
  const std::string md5 = f.packageMd5;
  // Each attempt's progress names its route.
  auto progressOf = [this](int index) {
    return [this, index](const net::FetchProgress& p) {
      setRoute(routeOfAttempt(true, index));
      onWininetProgress(p.received, p.total);
    };
  };
  auto accept = packageAccepted(packageFile, md5, ie, cancel, kLogFunction, __LINE__,
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
  std::vector<net::Attempt> chain;
  chain.push_back(net::Attempt::file(ie, f.url, partial, resume).onProgress(progressOf(0)).acceptIf(accept));
  chain.push_back(net::Attempt::file(ie, f.spareUrl, partial, resume)
                      .before([&] {
                        LOGF_AT(805, L"download errro! .use spare url");
                        downloader.close();
                        lastProgressTick_.store(0);
                      })
                      .onProgress(progressOf(1))
                      .acceptIf(accept));
  net::FallbackResult r = net::fetchWithFallback(chain, &cancel);
  if (attemptOfResult(r) >= 0) setRoute(routeOfAttempt(true, attemptOfResult(r)));
  if (r.attempts.size() > 1 && r.attempts[1].ran) {
    std::lock_guard<std::mutex> guard(errorLock_);
    errorKind_ = r.attempts[1].kind;
    errorDetail_ = r.attempts[1].detail;
  }
  if (r.winner < 0) {
    if (!r.cancelled) {
      std::pair<int, int> pair = errorPair();
      LOGF_AT(812, L"download file error %d %d", pair.first, pair.second);
    }
    return false;
  }
  LOGF_AT(818, L"download file success file = %s", packageFile.c_str());
  return true;
}

void PackageDownload::run(bool resume, const Job& job) {
  LOG_FUNCTION("DownloaderModel::_threadDownloadPlayer");
  utility::CancelToken* cancel = &worker_.cancelToken();
  LOGF_AT(740, L"download player");
  context_.state.store(DownloadState::downloading);
  // The install folder made protected, or a staging folder for the package (package_run.cpp).
  if (!prepareInstallFolder(job.folder)) {
    finish(false, 0, kRejectFolder, static_cast<int>(GetLastError()), GetTickCount(), job);
    return;
  }
  if (connectedQuery_ && !connectedQuery_()) (void)cancel->waitFor(offlineGraceMs_);
  if (cancel->cancelled() || worker_.stopRequested()) {
    LOGF(L"download stopped");
    return;
  }

  lastProgressTick_.store(0);
  const std::wstring packageFile = ConfigImp::instance()->getSetupFilePath(packageFolderFor(job.folder));
  if (!resume) DeleteFileW(packageFile.c_str());
  const DWORD startTick = GetTickCount();

  if (useLocalPackage(packageFile, startTick, job)) return;
  if (!checksum::isMd5Text(context_.query.fields().packageMd5))
    LOGF(L"no usable package checksum: the size rule alone decides");
  bool ok = downloadByIE(packageFile, resume);
  if (cancel->cancelled()) {
    LOGF(L"download stopped");
    return;
  }
  if (!ok) {
    // The addresses and checksum as they were when this run began.
    documents::VersionFields f = context_.query.fields();
    QXCurlDownloader client;
    net::CurlFetcher curlFetcher(client);
    package::GuardedFetcher curl(curlFetcher, package::packageLimits());
    curl.setExpectedMd5(f.packageMd5);
    const std::string md5 = f.packageMd5;
    auto progressOf = [this](int index) {
      return [this, index](const net::FetchProgress& p) {
        setRoute(routeOfAttempt(false, index));
        int percent = p.percent;
        postToUi([this, percent] {
          percent_.store(percent);
          context_.observers.onDownloadPercent(percent);
        });
      };
    };
    // The same rule as on the WinINet attempts.
    auto accept = packageAccepted(packageFile, md5, curl, *cancel, kLogFunction, 776, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    const std::wstring partial = packageFile + L".tmp";
    std::vector<net::Attempt> chain;
    chain.push_back(net::Attempt::file(curl, f.url, partial, true)
                        .before([&] { LOGF_AT(770, L"download by qxcurl"); })
                        .onProgress(progressOf(0))
                        .acceptIf(accept));
    chain.push_back(net::Attempt::file(curl, f.spareUrl, partial, true)
                        .before([&] { LOGF_AT(782, L"download by qxcurl too"); })
                        .onProgress(progressOf(1))
                        .acceptIf(accept));
    net::FallbackResult r = net::fetchWithFallback(chain, cancel);
    if (attemptOfResult(r) >= 0) setRoute(routeOfAttempt(false, attemptOfResult(r)));
    if (r.cancelled || cancel->cancelled()) {
      LOGF(L"download stopped");
      return;
    }
    ok = r.winner >= 0;
  }

  // The accepted package counts only once it passes the checks on a held handle (package_run.cpp).
  if (ok) ok = acceptDownloadedPackage(packageFile);
  std::pair<int, int> pair = errorPair();
  int64_t downloaded = 0;
  if (!ok) {
    downloaded = fileLength(packageFile + L".tmp");
    if (downloaded <= 0) downloaded = fileLength(packageFile);
    if (downloaded < 0) downloaded = 0;
    LOGF_AT(795, L"had downloaded size %lld", static_cast<long long>(downloaded));
    if (downloaded < kMinPackageBytes) downloaded = 0;
  }
  finish(ok, downloaded, pair.first, pair.second, startTick, job);
}

bool PackageDownload::useLocalPackage(const std::wstring& packageFile, DWORD startTick, const Job& job) {
  static const char kFn[] = "DownloaderModel::_useLocalPackage";
  const std::wstring folder = installerFolder_.empty() ? utility::ufile::exeFolder() : installerFolder_;
  const std::wstring candidate = localpkg::candidatePath(folder, packageFile);
  localpkg::Options o;
  o.md5 = context_.query.fields().packageMd5;
  o.minBytes = kMinPackageBytes;
  o.signature = packageSignatureCheck_;
  if (!o.signature) {
    // The same signers and signature check as a downloaded package's.
    o.signature = [this](HANDLE file, const std::wstring& path) {
      return localpkg::signatureAccepted(
          signatureCheck_ ? signatureCheck_(path, file) : utility::authenticode::verifyFile(path, file),
          packageSigners_, path);
    };
  }
  lastProgressTick_.store(0);
  // The copy shows on the progress page as the download does.
  o.progress = [this](int64_t copied, int64_t total) { onWininetProgress(copied, total); };
  o.cancelled = [this] { return worker_.cancelToken().cancelled() || worker_.stopRequested(); };
  const localpkg::Result r = localpkg::useLocalPackage(candidate, packageFile, o);
  switch (r.outcome) {
    case localpkg::Outcome::Absent:
      return false;
    case localpkg::Outcome::Cancelled:
      LOGF_AS(kFn, __LINE__, L"download stopped");
      return true;
    case localpkg::Outcome::Used:
      break;
    default:
      LOGF_AS(kFn, __LINE__, L"package beside the installer ignored, %s: %s", candidate.c_str(), r.reason.c_str());
      return false;
  }
  LOGF_AS(kFn, __LINE__, L"package found beside the installer");
  LOGF_AS(kFn, __LINE__, L"%s (%lld bytes) used as %s", candidate.c_str(), static_cast<long long>(r.size),
       packageFile.c_str());
  // The copy is held and checked again as a downloaded package is, and run from that handle.
  if (!acceptDownloadedPackage(packageFile)) {
    std::pair<int, int> pair = errorPair();
    finish(false, 0, pair.first, pair.second, startTick, job);
    return true;
  }
  const int64_t size = r.size;
  postToUi([this, size] {
    percent_.store(100);
    context_.observers.onDownloadSizes(100, size, size);
    context_.observers.onDownloadFinished();
  });
  reportLocalPackageUsed(static_cast<int64_t>(GetTickCount() - startTick), job);
  downloading_.store(false);
  LOGF_AS("DownloaderModel::_threadDownloadPlayer", 830, L"download finished, success = %d", 1);
  return true;
}

void PackageDownload::finish(bool success, int64_t downloadedBytes, int errorKind, int errorDetail,
                             DWORD startTick, const Job& job) {
  LOG_FUNCTION("DownloaderModel::_threadDownloadPlayer");
  if (success) {
    postToUi([this] {
      context_.observers.onDownloadFinished();
    });
    reportSucceeded(static_cast<int64_t>(GetTickCount() - startTick), job);
  } else {
    postToUi([this, downloadedBytes] {
      context_.observers.onDownloadFailed(downloadedBytes);
    });
    reportFailed(errorKind, errorDetail, job);
  }
  downloading_.store(false);
  LOGF_AT(830, L"download finished, success = %d", success ? 1 : 0);
}
