// The game package step's decisions, apart from the window and the worker: what a successful
// installation does with the channel's game list (launch at once, or page 2 and the download), what
// page 2 shows while the games are fetched and installed, the simulated install counter on timer
// 800, the final launch and the close. It touches no control and no thread: it asks its delegate
// (the window, which is also the install flow's delegate) for what page 2 shows, the environment
// (ui/main_frame_env.h) for the outside (pages, the emulator's runs, the quit, the events) and its
// runner (CGamePackages) for the background work and the final launch. UI thread only; tests drive
// it with recording fakes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/game_package.h"

namespace mainwin {

class MainFrameEnvironment;

class GamePackagesFlow {
 public:
  static constexpr UINT kApkTimerId = 800;
  static constexpr UINT kApkTimerPeriodMs = 500;

  // What the window shows of the step. The install flow's delegate extends it: the window is the one
  // delegate of both flows.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The current language's text of `id`.
    virtual std::wstring text(const std::wstring& id) = 0;
    // The page shown (the install flow keeps it).
    virtual void selectPage(int page) = 0;
    virtual void setApkLabel(const std::wstring& text) = 0;  // "apkinstallprogresslabel"
    virtual void setApkBar(int value) = 0;                   // "apkinstallprogressbar"
    // Starts the window's timer `timerId`; returns its id (0 when refused).
    virtual UINT startApkTimer(UINT timerId, UINT periodMs) = 0;
    virtual void killApkTimer(UINT timerId) = 0;
    virtual void hideWindow() = 0;
  };

  // What runs the step's work (CGamePackages).
  class Runner {
   public:
    virtual ~Runner() = default;
    // Starts fetching and installing `games` into `folder` in the background; false when it could not.
    virtual bool startWorker(const std::vector<GamePackage>& games, const std::wstring& folder) = 0;
    // The final launch of the emulator (with the user's rights in the program).
    virtual bool launch(const std::wstring& file, const std::wstring& params) = 0;
  };

  struct FinishInputs {
    std::vector<GamePackage> games;          // the model's list (copied)
    bool existingPlayer = false;             // the model's existing-installation flag
    std::function<std::wstring()> jumpUrl;   // the market's second home page; read only when needed
    std::wstring installFolder;              // the model's install folder, ending with "\"
  };

  GamePackagesFlow(Delegate& delegate, MainFrameEnvironment& env, Runner& runner)
      : delegate_(delegate), env_(env), runner_(runner) {}

  // ---- the window's events ----
  // The finish decision after a successful installation: launch the emulator at once, or enter page
  // 2 and start the download-and-install work.
  void onInstallSucceeded(const FinishInputs& inputs);
  // Starts the work for `games` into `installFolder`. False when closed (nothing happens) or when the
  // runner could not start it (the final launch is then made at once, without a package).
  bool startDownload(const std::vector<GamePackage>& games, const std::wstring& installFolder);
  // One step of timer 800.
  void onApkTimer();
  // The window's tear-down: the step ends (the counter's timer is killed; later events do nothing).
  void close();

  // ---- the work's events (posted to the UI thread) ----
  void onGameStarted(int index, const std::wstring& name);
  void onGameProgress(int index, int count, const std::wstring& name, int64_t received, int64_t total);
  void onInstalling();
  void onFinished(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled);

  // ---- state ----
  int apkIndex() const { return apkIndex_; }
  const std::wstring& apkAppName() const { return apkAppName_; }
  UINT apkTimerId() const { return apkTimerId_; }
  int installCounter() const { return installCounter_; }
  bool closed() const { return closed_; }

 private:
  void finalLaunch(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled);

  Delegate& delegate_;
  MainFrameEnvironment& env_;
  Runner& runner_;
  int apkIndex_ = 0;
  std::wstring apkAppName_;
  UINT apkTimerId_ = 0;
  int installCounter_ = 0;
  bool closed_ = false;
};

}  // namespace mainwin
