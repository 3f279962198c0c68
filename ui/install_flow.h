// The install flow of the main window, apart from the window: which page shows, the start-only mode,
// whether the installation started, the download's start and percent, the simulated install percent
// and whether the machine is kept awake. It takes the user's input (install pressed, close requested,
// folder chosen, the boxes' answers) and the model's notifications, decides, and asks for everything
// outside: its delegate (the window) for texts, market values, the model's folder, the boxes and what
// the window shows; its environment (ui/main_frame_env.h) for disk facts, the clock, the download
// state, keeping the machine awake, the event sinks and starting the download or the setup. It never
// touches a control; tests drive it with a recording delegate and the environment's test fake.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/download_state.h"
#include "telemetry/event_sinks.h"
#include "ui/game_packages_flow.h"
#include "ui/main_frame_env.h"
#include "ui/path_checks.h"

namespace mainwin {

class InstallFlow {
 public:
  // The window: one delegate for both flows (the game package step's part is the base).
  class Delegate : public GamePackagesFlow::Delegate {
   public:
    // ---- facts ----
    // The text of `id` with its "%s" filled in order.
    virtual std::wstring filledText(const std::wstring& id, const std::vector<std::wstring>& fill) = 0;
    virtual bool licenceAccepted() = 0;
    virtual std::wstring languageCode() = 0;
    // The install folder (the model's), the folder recommended at start-up and whether its drive is
    // solid-state, the folder of an earlier installation (registry), the folder names of the package.
    virtual std::wstring installFolder() = 0;
    virtual void setInstallFolder(const std::wstring& folder) = 0;
    virtual std::wstring recommendedFolder() = 0;
    virtual bool recommendedIsSsd() = 0;
    virtual std::wstring earlierInstallFolder() = 0;
    virtual InstallFolderNames folderNames() = 0;
    // The chosen folder from the folder browser (empty: cancelled).
    virtual std::wstring browseForFolder(const std::wstring& title) = 0;
    // What the events carry.
    virtual std::wstring openid() = 0;
    virtual bool spareAddressInUse() = 0;
    virtual bool wininetInUse() = 0;

    // ---- boxes ----
    // The texts of the box and of its buttons are filled by the delegate from their ids.
    virtual void messageBox(const std::wstring& textId, const std::wstring& text, const std::wstring& titleId,
                            std::vector<BoxButton> buttons, std::function<void()> closeAction) = 0;
    virtual void exitConfirmation(int downloadPercent) = 0;
    // The download-error box (shown again when open); `retry` runs with the answer.
    virtual void openDownloadErrorBox(std::function<void(bool retry)> result) = 0;
    // The install-error box (shown again when open).
    virtual void openInstallErrorBox() = 0;

    // ---- the outside ----
    virtual void taskbar(TaskbarState state, int value) = 0;
    virtual void openPackageAddress() = 0;
    // The window hidden and the program asked to end.
    virtual void hideAndQuit() = 0;
    // The step after a successful installation (or, start-only, instead of it): the game packages.
    virtual void finishInstallation() = 0;
    virtual void startFakeInstallTimer() = 0;
    virtual void stopFakeInstallTimer() = 0;

    // ---- what the window shows ----
    virtual void showPage(int index) = 0;
    // The start page follows the flow's state (mode, folder, licence).
    virtual void refreshStartPage() = 0;
    // The layout follows the custom-folder and start-only modes.
    virtual void layoutRefresh() = 0;
    virtual void showFolder(const std::wstring& folder) = 0;
    virtual void setControlText(const wchar_t* name, const std::wstring& text) = 0;
    virtual void setVisible(const wchar_t* name, bool visible) = 0;
    virtual void setProgress(int value) = 0;
    // The start-only answer changed before the installation started.
    virtual void startModeChanged() = 0;
  };

  // `delegate` is the window (what it shows, the model's folder, the boxes' texts and owner); `env`
  // the machine and the model's long operations. Both outlive the flow.
  InstallFlow(Delegate& delegate, MainFrameEnvironment& env) : delegate_(delegate), env_(env) {}

  // ---- the user's input ----
  // The install button: the pre-check and the download, or in start-only mode startCurrentInstallation.
  void requestInstall();
  // Start-only: the current installation's emulator (and the game package step) without a download
  // or a setup, as after a successful installation.
  void startCurrentInstallation();
  // Escape, the close button, Alt+F4: the exit confirmation, the slow-download tip or the install tip.
  void requestClose();
  // The slow-download tip's answers.
  void cancelDuringDownload(bool openBrowser);
  // A folder typed or chosen; `askAboutSsd`: the solid-state advice may be given.
  void changePathClac(const std::wstring& candidate, bool askAboutSsd);
  // A folder taken as chosen (completed for the package) when it differs from the install folder.
  void applyInstallPath(const std::wstring& path);
  // The browse button (asks first when the folder is an earlier installation's).
  void chooseFolder();
  void setCustomPathMode(bool on);
  void showPage(int index);

  // ---- the model's notifications ----
  void onDownloadSizes(int percent, int64_t received, int64_t total);
  void onDownloadPercent(int percent);
  void onDownloadFinished();
  void onDownloadFailed(int64_t downloaded);
  void onInstallFinished(bool success);
  void onInstallNeeded(bool needed);
  // One step of the simulated install progress (the timer's task).
  void fakeInstallTick();
  // The machine is kept awake while busy.
  void setBusy(bool busy);

  // ---- state ----
  int curPage() const { return curPage_; }
  bool customPathMode() const { return customPathMode_; }
  bool startOnly() const { return startOnly_; }
  bool installStarted() const { return installStarted_; }
  int downloadPercent() const { return downloadPercent_; }
  int fakeInstallPercent() const { return fakeInstallPercent_; }
  DWORD downloadStartTick() const { return downloadStartTick_; }
  bool busy() const { return busy_; }

 private:
  void errorBox(const std::wstring& textId);
  void retryDownload();

  Delegate& delegate_;
  MainFrameEnvironment& env_;
  int curPage_ = 0;
  bool customPathMode_ = false;
  bool startOnly_ = false;
  bool installStarted_ = false;
  int downloadPercent_ = 0;
  int fakeInstallPercent_ = 0;
  DWORD downloadStartTick_ = 0;  // 0: the download has not started
  bool busy_ = false;
};

}  // namespace mainwin
