// The game-package step of the main window: what the successful installation does with the
// channel's game list, the worker that runs the download and install (games::GameInstall), its
// progress on page 2 of "maintab", the simulated install counter on timer 800 and the final launch.
//
// The main window owns one CGamePackages and implements its Host on its controls:
//
//   class CMainFrame : ..., private CGamePackages::Host {
//     CGamePackages apk_{*this};                    // declared after what the Host methods use
//     void onInstallFinished(bool ok) {             // slot 5, after installprogressbar = 100
//       if (ok) apk_.onInstallSucceeded({model->gamePackages(), model->existingPlayer(),
//                                        [] { return ConfigImp::instance()->getHomePage2(); },
//                                        model->installPath()});
//     }
//     void _threadDownloadApk() { ... }            // not needed: the component posts its own body
//     WM_TIMER with wParam CGamePackages::kApkTimerId  -> apk_.onApkTimer();
//     OnDestroy                                     -> apk_.shutdown();   (before the window goes)
//     // Host: text(id) = the current language's text; selectPage(2); setApkLabel / setApkBar on
//     // "apkinstallprogresslabel" / "apkinstallprogressbar"; startApkTimer = SetTimer(hwnd, id, ms,
//     // nullptr); killApkTimer = KillTimer; openJumpPage = utility::openUrl + "jump_to_web";
//     // runPlayer / runPlayerWithPackage = the model's; hideWindow = ShowWindow(SW_HIDE);
//     // postQuit = PostQuitMessage(0).
//   };
//
// The work itself (the files through the fetch chains, the console tool, the shortcuts) is
// games::GameInstall (model/game_install.h), run on this component's worker; this component shows
// it on page 2 and makes the final launch.
//
// Threads: onInstallSucceeded, onApkTimer, shutdown and every Host call run on the UI thread. The
// worker (_threadDownloadApk, games::GameInstall and its listener calls) works on copies of the game
// list and the install folder and reaches the window only through tasks posted to the UI dispatcher under this
// component's owner key; the game's number and name travel with each task. shutdown() cancels the
// running download, ends a waiting console run's wait, stops the worker within its limit and drops
// the queued tasks.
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
#include "utility/dispatcher.h"
#include "utility/sequenced_worker.h"
#include "utility/unique_resource.h"

class CGamePackages : private games::InstallListener {
 public:
  static constexpr UINT kApkTimerId = 800;
  static constexpr UINT kApkTimerPeriodMs = 500;
  static constexpr DWORD kConsoleLimitMs = games::kConsoleLimitMs;

  // What the main window does for the step. UI thread only.
  class Host {
   public:
    // The current language's text of `id`.
    virtual std::wstring text(const std::wstring& id) = 0;
    virtual void selectPage(int page) = 0;
    virtual void setApkLabel(const std::wstring& text) = 0;  // "apkinstallprogresslabel"
    virtual void setApkBar(int value) = 0;                   // "apkinstallprogressbar"
    // Starts the window's timer `timerId`; returns its id (0 when refused).
    virtual UINT startApkTimer(UINT timerId, UINT periodMs) = 0;
    virtual void killApkTimer(UINT timerId) = 0;
    // Opens the page with the default handler and adds the report event "jump_to_web".
    virtual void openJumpPage(const std::wstring& url) = 0;
    virtual void runPlayerWithPackage() = 0;       // DownloaderModel::runPlayerWithPackage
    virtual void runPlayer(const std::wstring& args) = 0;  // DownloaderModel::runPlayer
    virtual void hideWindow() = 0;
    virtual void postQuit() = 0;

   protected:
    ~Host() = default;
  };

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

  struct FinishInputs {
    std::vector<GamePackage> games;          // the model's list (copied)
    bool existingPlayer = false;             // the model's existing-installation flag
    std::function<std::wstring()> jumpUrl;   // ConfigImp::getHomePage2; read only when needed
    std::wstring installFolder;              // the model's install folder, ending with "\"
  };

  explicit CGamePackages(Host& host);
  CGamePackages(Host& host, Options options);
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

  // The window-side fields, for the window and tests (UI thread).
  int apkIndex() const { return apkIndex_; }
  const std::wstring& apkAppName() const { return apkAppName_; }
  UINT apkTimerId() const { return apkTimerId_; }
  int installCounter() const { return installCounter_; }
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

  // UI thread.
  void showInstalling();
  void finalLaunch(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled);

  Host& host_;
  Options options_;

  // UI thread.
  int apkIndex_ = 0;
  std::wstring apkAppName_;
  UINT apkTimerId_ = 0;
  int installCounter_ = 0;
  bool shutDown_ = false;

  // Cancelled by shutdown: ends the running transfer, the console tool's wait and the pauses.
  utility::CancelToken cancel_;
  games::GameInstall install_;
  utility::SequencedWorker worker_{"CMainFrame::_threadDownloadApk"};
  utility::OwnerGuard owner_;
};
