// The game-package step of the main window: the worker that runs the download and install
// (games::GameInstall, model/game_install.h) and its hand-over to the UI thread. The decisions (the
// finish, page 2's texts and bar, the install counter on timer 800, the final launch, the close) are
// mainwin::GamePackagesFlow (ui/game_packages_flow.h), which this component owns and runs: it is the
// flow's runner (the worker, the final launch).
//
// The main window owns one CGamePackages, is its delegate (the install flow's delegate extends the
// game flow's) and shares its environment with it:
//   a successful installation      -> onInstallSucceeded({games, existing player, jump page, folder})
//   WM_TIMER with kApkTimerId      -> onApkTimer()
//   the tear-down                  -> shutdown()   (before the window goes)
//
// Threads: onInstallSucceeded, onApkTimer, shutdown and every delegate call run on the UI thread. The
// worker (_threadDownloadApk, games::GameInstall and its listener calls) works on copies of the game
// list and the install folder and reaches the window only through tasks posted to the UI dispatcher
// under this component's owner key; the game's number and name travel with each task. shutdown()
// closes the flow, cancels the running download, ends a waiting console run's wait, stops the worker
// within its limit and drops the queued tasks.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/game_package.h"
#include "model/game_install.h"
#include "ui/game_packages_flow.h"
#include "utility/dispatcher.h"
#include "utility/sequenced_worker.h"
#include "utility/unique_resource.h"

class CGamePackages : private games::InstallListener, private mainwin::GamePackagesFlow::Runner {
 public:
  static constexpr UINT kApkTimerId = mainwin::GamePackagesFlow::kApkTimerId;
  static constexpr UINT kApkTimerPeriodMs = mainwin::GamePackagesFlow::kApkTimerPeriodMs;
  static constexpr DWORD kConsoleLimitMs = games::kConsoleLimitMs;

  // What the main window shows of the step. UI thread only.
  using Host = mainwin::GamePackagesFlow::Delegate;
  using FinishInputs = mainwin::GamePackagesFlow::FinishInputs;

  // What the program uses; tests shorten the limits and record the effects.
  struct Options {
    DWORD resolutionLimitMs = kConsoleLimitMs;  // "modify --index 0 --resolution ..."
    DWORD installLimitMs = kConsoleLimitMs;     // "installapk ..."
    DWORD pauseBeforeInstallMs = 500;
    int iconAttempts = 3;
    DWORD iconPauseMs = 20;
    // helper::disk::createShortcut (name, icon, work folder, target, arguments).
    std::function<void(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                       const std::wstring&)>
        createShortcut;
    // Whether the console tool of this folder may run with the installer's rights
    // (DownloaderModel::folderTrustedForRuns in the program).
    std::function<bool(const std::wstring& folder)> folderTrusted;
    // The final launch: DownloaderModel::startEmulatorUnelevated (the desktop shell's token).
    std::function<bool(const std::wstring& file, const std::wstring& params)> launch;
  };

  // `host` (the window) and `env` (the window's environment) outlive the component.
  CGamePackages(Host& host, mainwin::MainFrameEnvironment& env, Options options);
  ~CGamePackages();
  CGamePackages(const CGamePackages&) = delete;
  CGamePackages& operator=(const CGamePackages&) = delete;

  // The finish decision after a successful installation (UI thread): launch the emulator at once,
  // or enter page 2 and start the download-and-install worker.
  void onInstallSucceeded(const FinishInputs& inputs);
  // Posts _threadDownloadApk with copies of the list and the folder (UI thread). False when the
  // worker could not take it (the final launch is then made at once, without a package).
  bool startDownloadApk(const std::vector<GamePackage>& games, const std::wstring& installFolder);
  // One step of timer 800 (UI thread).
  void onApkTimer();
  // Cancels the download, stops the worker within `limitMs` (plus a short grace) and drops the
  // queued UI tasks; kills timer 800. UI thread; idempotent.
  void shutdown(unsigned limitMs = 2000);

  // The flow's state, for the window and tests (UI thread).
  const mainwin::GamePackagesFlow& flow() const { return flow_; }
  int apkIndex() const { return flow_.apkIndex(); }
  const std::wstring& apkAppName() const { return flow_.apkAppName(); }
  UINT apkTimerId() const { return flow_.apkTimerId(); }
  int installCounter() const { return flow_.installCounter(); }
  bool workerRunning() const { return worker_.isRunning(); }

 private:
  struct Job {
    std::vector<GamePackage> games;
    std::wstring folder;
  };

  // Worker thread: games::GameInstall::run with this component as its listener, which posts
  // each call to the UI thread under the component's owner key (none once stopping).
  void _threadDownloadApk(const Job& job);
  void onGameStarted(int index, const std::wstring& name) override;
  void onGameProgress(int index, int count, const std::wstring& name, int64_t received, int64_t total) override;
  void onInstalling() override;
  void onFinished(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) override;
  bool stopping() const { return cancel_.cancelled(); }
  void postUi(std::function<void()> task);

  // mainwin::GamePackagesFlow::Runner (UI thread)
  bool startWorker(const std::vector<GamePackage>& games, const std::wstring& folder) override;
  bool launch(const std::wstring& file, const std::wstring& params) override;

  Options options_;
  mainwin::GamePackagesFlow flow_;

  // Cancelled by shutdown: ends the running transfer, the console tool's wait and the pauses.
  utility::CancelToken cancel_;
  games::GameInstall install_;
  utility::SequencedWorker worker_{"CMainFrame::_threadDownloadApk"};
  utility::OwnerGuard owner_;
};
