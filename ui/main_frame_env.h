// What the main window and its flows read from the machine and ask of the rest of the installer:
// disks, the clock, the boxes, the folder browser, addresses, the model's long operations, the
// taskbar, keeping the machine awake and the telemetry sinks. One system implementation
// (MainFrameEnvironment::system, over the session's model and the real boxes, shell and disk calls);
// tests use their one recording fake (tests/support/fake_main_frame_env.h).
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/download_state.h"
#include "model/game_package.h"
#include "ui/game_packages.h"
#include "telemetry/event_sinks.h"

class DownloaderModel;

namespace mainwin {

class TaskbarProgress;

// A button of a message box: the id of its text, the text shown, its action, whether highlighted.
struct BoxButton {
  std::wstring id;
  std::wstring text;
  std::function<void()> action;
  bool highlighted = false;
};

// A message box request: ids (what tests compare) and the texts shown.
struct BoxRequest {
  std::wstring textId, text;
  std::wstring titleId, title;
  std::vector<BoxButton> buttons;
  std::function<void()> closeAction;  // the box's close button; empty: none
};

// Taskbar button progress states.
enum class TaskbarState { None, Normal, Error };

class MainFrameEnvironment {
 public:
  virtual ~MainFrameEnvironment() = default;

  // ---- disks and files ----
  virtual bool isValidPath(const std::wstring& path) = 0;
  // MiB available to the user on the drive of a root such as "D:\" (no file-system test).
  virtual double userFreeMB(const std::wstring& root) = 0;
  // Usable MiB of a drive root (0 when its file system is neither NTFS nor FAT32).
  virtual double usableFreeMB(const std::wstring& root) = 0;
  // Whether a drive such as "D:" reports TRIM.
  virtual bool hasTrim(const std::wstring& drive) = 0;
  virtual bool exists(const std::wstring& path) = 0;
  virtual DWORD tickCount() = 0;

  // ---- windows of their own ----
  virtual void messageBox(HWND owner, const BoxRequest& request) = 0;
  virtual void exitConfirmation(HWND owner, int downloadPercent) = 0;
  // Open the error boxes; they return the box's window (null when not opened). `result`/`closed`
  // run once the box is gone.
  virtual HWND downloadErrorBox(HWND owner, std::function<void(bool retry)> result) = 0;
  virtual HWND installErrorBox(HWND owner, std::function<void()> closed) = 0;
  // The folder browser; an empty result means cancelled.
  virtual std::wstring chooseFolder(HWND owner, const std::wstring& title) = 0;

  // ---- the outside ----
  virtual void openAddress(const std::wstring& address) = 0;
  virtual void openCommunityPage() = 0;
  virtual void postQuit() = 0;
  virtual telemetry::EventSinks sinks() = 0;
  // A file of the skin (the language bundles).
  virtual bool readSkinFile(const std::wstring& name, std::string& bytes) = 0;
  // The taskbar button's progress (value 0-100) and keeping the machine awake.
  virtual void taskbarProgress(HWND window, TaskbarState state, int value) = 0;
  virtual void keepAwake(bool busy) = 0;

  // ---- the model's long operations ----
  virtual void startDownloadPlayer(bool resume) = 0;
  // Marks the model as installing (DownloadState::installing) and starts the setup in the background.
  virtual void startInstall() = 0;
  virtual void startCheckMainExe() = 0;
  virtual void killMainExe() = 0;
  virtual void runPlayerWithPackage() = 0;
  // The channel's game packages (a copy).
  virtual std::vector<GamePackage> gamePackages() = 0;
  // Starts the installed emulator with a launch text.
  virtual void runPlayer(const std::wstring& arguments) = 0;
  // The version text the title shows (empty until known).
  virtual std::wstring versionText() = 0;
  // The address of the full setup package.
  virtual std::wstring packageAddress() = 0;
  // The model's download state.
  virtual DownloadState downloadState() = 0;
  // The game package step's limits and effects: the folder check and the final launch are the
  // model's in the program.
  virtual CGamePackages::Options gamePackageOptions() = 0;

  // The program's environment; the model's operations go to `model`, which outlives the window.
  static std::unique_ptr<MainFrameEnvironment> system(DownloaderModel& model);
};

// The program's environment (the a11y and layout probes derive from it to replace a few effects).
class SystemEnvironment : public MainFrameEnvironment {
 public:
  explicit SystemEnvironment(DownloaderModel& model);
  ~SystemEnvironment() override;

  bool isValidPath(const std::wstring& path) override;
  double userFreeMB(const std::wstring& root) override;
  double usableFreeMB(const std::wstring& root) override;
  bool hasTrim(const std::wstring& drive) override;
  bool exists(const std::wstring& path) override;
  DWORD tickCount() override;
  void messageBox(HWND owner, const BoxRequest& request) override;
  void exitConfirmation(HWND owner, int downloadPercent) override;
  HWND downloadErrorBox(HWND owner, std::function<void(bool retry)> result) override;
  HWND installErrorBox(HWND owner, std::function<void()> closed) override;
  std::wstring chooseFolder(HWND owner, const std::wstring& title) override;
  void openAddress(const std::wstring& address) override;
  void openCommunityPage() override;
  void postQuit() override;
  telemetry::EventSinks sinks() override;
  bool readSkinFile(const std::wstring& name, std::string& bytes) override;
  void taskbarProgress(HWND window, TaskbarState state, int value) override;
  void keepAwake(bool busy) override;
  void startDownloadPlayer(bool resume) override;
  void startInstall() override;
  void startCheckMainExe() override;
  void killMainExe() override;
  void runPlayerWithPackage() override;
  std::vector<GamePackage> gamePackages() override;
  void runPlayer(const std::wstring& arguments) override;
  std::wstring versionText() override;
  std::wstring packageAddress() override;
  DownloadState downloadState() override;
  CGamePackages::Options gamePackageOptions() override;

 protected:
  DownloaderModel& model_;

 private:
  std::unique_ptr<TaskbarProgress> taskbar_;
};

}  // namespace mainwin
