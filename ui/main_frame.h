// The installer's main window: start page (licence, install folder, install button), progress
// page, game package page; the model's notifications, the language switch and the closing rules.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/window_impl_base.h"
#include "model/downloader_observer.h"
#include "ui/game_packages.h"
#include "ui/install_flow.h"
#include "ui/main_frame_env.h"
#include "ui/market_values.h"
#include "utility/dispatcher.h"

class DownloaderModel;

// The view of the two flows, the install flow (ui/install_flow.h) and the game package flow
// (ui/game_packages_flow.h): it is their one delegate, shows their state, forwards the user's input
// and the model's notifications to them and carries out what they ask of it.
class CMainFrame : public framework::WindowImplBase,
                   public DownloaderObserver,
                   private mainwin::InstallFlow::Delegate {
 public:
  static constexpr UINT kApkTimerId = CGamePackages::kApkTimerId;
  static constexpr UINT kClassStyle = 0x80B;  // CS_SAVEBITS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW

  // `model` (the session's) must outlive the window. The window observes it from its set-up to its
  // tear-down. `env` is the machine and the model's long operations (MainFrameEnvironment::system in
  // the program); the window shares it with its flows.
  CMainFrame(DownloaderModel* model, std::shared_ptr<mainwin::MainFrameEnvironment> env);
  ~CMainFrame() override;

  // ---- the framework's overrides ----
  std::wstring getWindowClassName() const override { return L"cmainframe"; }
  UINT getClassStyle() const override { return kClassStyle; }
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void onFinalMessage(HWND hwnd) override;
  void initWindow() override;
  std::wstring getSkinFile() override { return skinFile_; }
  void OnDestroy();
  void OnSize(int width, int height);
  LRESULT messageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

  // A layout other than "mainframe.xml" (tests).
  void setSkinFile(const std::wstring& file) { skinFile_ = file; }
  // Periods of the title refresh and of the simulated install progress (1000 ms each; tests shorten them).
  void setTimings(UINT titleMs, UINT fakeInstallMs) {
    titleMs_ = titleMs;
    fakeInstallMs_ = fakeInstallMs;
  }
  // Whether the object deletes itself after its window's last message (the program's window does).
  void setDeletesItself(bool deletes) { deletesItself_ = deletes; }

  // ---- operations ----
  void selectPage(int index) override;
  void refreshStartPage() override;
  void showModelPath();
  void applyInstallPath(const std::wstring& path);
  void changePathClac(const std::wstring& candidate, bool askAboutSsd);
  void chooseFolder();
  // The install button: the install request, or in start-only mode startCurrentInstallation.
  void requestInstall();
  // Start-only: starts the current installation's emulator (and the game package step) without a
  // download or a setup, and ends as after a successful installation.
  void startCurrentInstallation();
  void requestClose();
  void onLanguageComSelected();
  // Adds the window to the model's observers and starts the title refresh.
  void observeModel();
  void showInstallErrorBox();
  // Closes the window without the close request (the program then ends).
  void closeWindow();
  // Runs once the window object is gone (the session forgets its pointer).
  std::function<void()> onGone;

  // ---- the model's notifications (DownloaderObserver) ----
  void onDownloadSizes(int percent, int64_t received, int64_t total) override;
  void onDownloadPercent(int percent) override;
  void onDownloadFinished() override;
  void onDownloadFailed(int64_t downloaded) override;
  void onInstallFinished(bool success) override;
  // The end of a successful installation: the finish decision of the game package step.
  void finishInstallation();
  void onInstallNeeded(bool needed) override;
  void onMainExeRunning(bool running) override;
  void onNoNetwork() override;

  // One step of the simulated install progress (the timer's task).
  void fakeInstallTick();

  // The text of a language id: the loaded language bundle first, then the start-up table, else the id.
  std::wstring text(const std::wstring& id) const;

  // ---- state (the flow's) ----
  const mainwin::InstallFlow& flow() const { return flow_; }
  int curPage() const { return flow_.curPage(); }
  bool customPathMode() const { return flow_.customPathMode(); }
  bool startOnly() const { return flow_.startOnly(); }
  bool installStarted() const { return flow_.installStarted(); }
  int downloadPercent() const { return flow_.downloadPercent(); }
  int fakeInstallPercent() const { return flow_.fakeInstallPercent(); }
  DWORD downloadStartTick() const { return flow_.downloadStartTick(); }
  const std::wstring& languageName() const { return languageName_; }
  HWND installErrorBox() const { return installErrorBox_; }
  // How often the install-error box was asked for (opened or shown again).
  int installErrorBoxShows() const { return installErrorBoxShows_; }
  HWND downloadErrorBox() const { return downloadErrorBox_; }
  DownloaderModel* model() const { return model_; }
  mainwin::MainFrameEnvironment& environment() const { return *env_; }
  // The key of the window's tasks; dropped (its queued tasks never run) once the window is torn down.
  utility::OwnerKey ownerKey() const { return ownerKey_; }
  // The game package step (page 2): apkIndex, apkAppName, apkTimerId live there.
  CGamePackages& gamePackages() { return *apk_; }

 private:
  // GamePackagesFlow::Delegate (page 2)
  std::wstring text(const std::wstring& id) override;
  void setApkLabel(const std::wstring& text) override;
  void setApkBar(int value) override;
  UINT startApkTimer(UINT timerId, UINT periodMs) override;
  void killApkTimer(UINT timerId) override;
  void hideWindow() override;

  // InstallFlow::Delegate
  std::wstring filledText(const std::wstring& id, const std::vector<std::wstring>& fill) override;
  bool licenceAccepted() override;
  std::wstring languageCode() override;
  std::wstring installFolder() override;
  void setInstallFolder(const std::wstring& folder) override;
  std::wstring recommendedFolder() override;
  bool recommendedIsSsd() override;
  std::wstring earlierInstallFolder() override;
  mainwin::InstallFolderNames folderNames() override;
  std::wstring browseForFolder(const std::wstring& title) override;
  std::wstring openid() override;
  bool spareAddressInUse() override;
  bool wininetInUse() override;
  void exitConfirmation(int downloadPercent) override;
  void openDownloadErrorBox(std::function<void(bool retry)> result) override;
  void openInstallErrorBox() override;
  void taskbar(mainwin::TaskbarState state, int value) override { showTaskbar(state, value); }
  void openPackageAddress() override;
  void hideAndQuit() override;
  void startFakeInstallTimer() override;
  void stopFakeInstallTimer() override;
  void showPage(int index) override;
  void showFolder(const std::wstring& folder) override;
  void setProgress(int value) override;
  void startModeChanged() override;

  // The controls the window drives, bound once after the layout is built; a control the layout lacks
  // stays null and what would show on it is skipped.
  struct Controls {
    framework::CButtonUI* install = nullptr;     // "installnowbtn"
    framework::CEditUI* folder = nullptr;        // "pathedit"
    framework::COptionUI* licence = nullptr;     // "acceptprotocolopt"
    framework::CProgressUI* progress = nullptr;  // "installprogressbar"
    framework::CTabLayoutUI* pages = nullptr;    // "maintab"
  };
  void bindControls();
  void bindNotifications();
  void layoutRefresh() override;
  void refreshTitle();
  void chooseCommunityImage();
  void setFonts();
  void fillLanguageCombo();
  void refreshFixedTexts();
  void setControlText(const wchar_t* name, const std::wstring& text) override;
  void setVisible(const wchar_t* name, bool visible) override;
  void openLicencePage();
  void openHomePage();
  void startupReady();
  // Fills the texts of the title and of the buttons from their ids; the actions run only while the
  // window lives.
  void messageBox(const std::wstring& textId, const std::wstring& text, const std::wstring& titleId,
                  std::vector<mainwin::BoxButton> buttons, std::function<void()> closeAction) override;
  // The action runs only while the window lives (a box may outlive it).
  std::function<void()> guarded(std::function<void()> action) const;
  // Whether the window is still up (its tear-down has not run).
  bool alive() const { return owner_ != nullptr; }
  mainwin::BoxButton button(const std::wstring& id, std::function<void()> action, bool highlighted) const;
  void showTaskbar(mainwin::TaskbarState state, int value);

  DownloaderModel* model_;
  std::shared_ptr<mainwin::MainFrameEnvironment> env_;
  mainwin::MarketValues& market_ = mainwin::MarketValues::system();
  std::wstring skinFile_ = L"mainframe.xml";
  bool deletesItself_ = true;
  UINT titleMs_ = 1000;
  UINT fakeInstallMs_ = 1000;

  mainwin::InstallFlow flow_{*this, *env_};
  Controls controls_;
  std::wstring languageName_;
  HWND installErrorBox_ = nullptr;
  int installErrorBoxShows_ = 0;
  HWND downloadErrorBox_ = nullptr;
  utility::TimerHandle delayedTask_;      // the title refresh
  utility::TimerHandle fakeInstallTask_;  // the simulated installation progress
  bool languageLoaded_ = false;
  std::unique_ptr<CGamePackages> apk_;  // after everything its host calls use
  // The one lifetime guard: released by the tear-down, which drops the window's queued tasks; the
  // callbacks that may outlive the window (box actions, the error boxes' results) hold it weakly and do
  // nothing once it is gone.
  std::shared_ptr<utility::OwnerGuard> owner_ = std::make_shared<utility::OwnerGuard>();
  const utility::OwnerKey ownerKey_ = owner_->key();
};
