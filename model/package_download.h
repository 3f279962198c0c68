// The package download, one part of the model: the request and its retry timer on the UI thread,
// then one job at a time on its own worker (the install folder prepared, a package beside the
// installer, WinINet main and spare, curl main and spare), and the downloaded package's custody
// until the setup starts from it (the checks on a held handle, the staging folder). Its progress and
// result are published under its own lock and atomics; the observers hear of them through UI tasks.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/download_state.h"
#include "model/downloader_observer.h"
#include "model/install_folder.h"
#include "model/local_package.h"
#include "model/package_transfer.h"
#include "model/package_trust.h"
#include "model/version_query.h"
#include "telemetry/event_sinks.h"
#include "utility/dispatcher.h"
#include "utility/folder_security.h"
#include "utility/sequenced_worker.h"

class PackageDownload {
 public:
  // What a download takes from the model when its job starts (UI thread): copies.
  struct Job {
    InstallFolder folder;
    std::wstring openid;
    telemetry::EventSinks sinks;
  };
  // The model's parts this one reads and tells; they outlive it.
  struct Context {
    VersionQuery& query;
    DownloaderObserverList& observers;
    std::atomic<DownloadState>& state;
    std::function<Job()> job;  // UI thread
  };

  explicit PackageDownload(Context context);
  ~PackageDownload() { stop(); }
  PackageDownload(const PackageDownload&) = delete;
  PackageDownload& operator=(const PackageDownload&) = delete;

  // UI thread. Waits for the version information (retry timer), then cancels a previous run and
  // starts this one once that has ended (1 s, then polled up to 30 s).
  void start(bool resume);
  // Any thread: the running transfer ends, and no further attempt starts.
  void cancel() { worker_.raiseAbort(); }
  // UI thread. The timers stop, the worker stops (bounded); true when it ended. Queued UI tasks
  // never run afterwards.
  bool stop();

  int percent() const { return percent_.load(); }
  bool downloading() const { return downloading_.load(); }
  // True once the last job has ended (or none ran).
  bool idle() const { return !job_.busy(); }
  // Result pair of the last WinINet attempt on the spare address (9999, 0 before one).
  std::pair<int, int> errorPair() const;
  PackageRoute route() const { return PackageRoute{routeSpare_.load(), routeWininet_.load()}; }
  void setRoute(PackageRoute route) {
    routeSpare_.store(route.spare);
    routeWininet_.store(route.wininet);
  }

  // ---- the package's custody ----------------------------------------------------------------
  // Where the package is downloaded to and run from for `folder`: the folder, or the staging folder.
  std::wstring packageFolderFor(const InstallFolder& folder) const;
  // Whether programs of `folder` may run with the installer's rights (see DownloaderModel).
  bool folderTrustedForRuns(const std::wstring& folder) const;
  // The check of `path` kept from the download, or a fresh one when none is kept for that path.
  trust::CheckedFile takeCheckedPackage(const std::wstring& path);
  void setPackageSigners(std::vector<std::string> signers) { packageSigners_ = std::move(signers); }
  const std::vector<std::string>& packageSigners() const { return packageSigners_; }
  void setFolderCheck(std::function<utility::foldersec::PathCheck(const std::wstring&)> check) {
    folderCheck_ = std::move(check);
  }
  void setSignatureCheck(trust::SignatureCheck check) { signatureCheck_ = std::move(check); }
  const trust::SignatureCheck& signatureCheck() const { return signatureCheck_; }

  // ---- seams (set before the first download) --------------------------------------------------
  void setConnectedQuery(std::function<bool()> query) { connectedQuery_ = std::move(query); }
  void setInstallerFolder(const std::wstring& folder) { installerFolder_ = folder; }
  void setPackageSignatureCheck(localpkg::SignatureCheck check) { packageSignatureCheck_ = std::move(check); }
  void setTimings(unsigned retryMs, unsigned offlineGraceMs) {
    retryMs_ = retryMs;
    offlineGraceMs_ = offlineGraceMs;
  }

 private:
  void postToUi(utility::Task task) { utility::post(owner_.key(), std::move(task)); }
  void onRetryTimer(bool resume);
  bool startJob(bool resume);
  void run(bool resume, const Job& job);
  bool downloadByIE(const std::wstring& packageFile, bool resume);
  bool useLocalPackage(const std::wstring& packageFile, DWORD startTick, const Job& job);
  void onWininetProgress(int64_t received, int64_t total);
  void finish(bool success, int64_t downloadedBytes, int errorKind, int errorDetail, DWORD startTick, const Job& job);
  bool acceptDownloadedPackage(const std::wstring& packageFile);
  bool prepareInstallFolder(const InstallFolder& folder);
  void reportDefaultAddressUsed(const Job& job);
  void reportSucceeded(int64_t durationMs, const Job& job);
  void reportFailed(int kind, int detail, const Job& job);
  void reportLocalPackageUsed(int64_t durationMs, const Job& job);

  Context context_;
  std::atomic<int> percent_{0};
  std::atomic<uint32_t> lastProgressTick_{0};
  std::atomic<bool> downloading_{false};
  mutable std::mutex errorLock_;  // guards the error pair
  int errorKind_ = 9999;
  int errorDetail_ = 0;
  std::atomic<bool> routeSpare_{false};
  std::atomic<bool> routeWininet_{true};
  utility::TimerHandle retryTimer_;
  // A new request whose previous job has not ended yet waits for it here.
  utility::TimerHandle previousTimer_;
  DWORD previousWaitStart_ = 0;
  int retryExpiries_ = 0;  // expiries of the retry timer in this part's life, never reset
  utility::CHttpDownloader packageDownloader_;

  std::function<bool()> connectedQuery_;
  std::wstring installerFolder_;
  localpkg::SignatureCheck packageSignatureCheck_;
  unsigned retryMs_ = 1000;
  unsigned offlineGraceMs_ = 1000;

  std::mutex checkedLock_;
  std::unique_ptr<trust::CheckedFile> checkedPackage_;  // from the download to the setup's start
  std::vector<std::string> packageSigners_;
  trust::SignatureCheck signatureCheck_;
  std::function<utility::foldersec::PathCheck(const std::wstring&)> folderCheck_;
  mutable std::mutex folderLock_;
  std::wstring stagingFolder_;  // empty: the package goes to the install folder
  std::wstring madeProtected_;  // the install folder this run created with the protected DACL

  JobFlag job_;
  utility::OwnerGuard owner_;
  utility::SequencedWorker worker_{"download"};
};
