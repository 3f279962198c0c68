// What the main window reads from the machine and asks of the rest of the installer: disks, the
// clock, the boxes, the folder browser, addresses, the model's long operations and the telemetry
// sinks. The program uses MainFrameEnvironment::system(model) with the session's model; tests give
// their own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/download_state.h"
#include "model/game_package.h"
#include "ui/game_packages.h"
#include "ui/install_flow.h"
#include "telemetry/event_sinks.h"

class DownloaderModel;

namespace mainwin {

struct MainFrameEnvironment {
  // ---- disks and files ----
  std::function<bool(const std::wstring& path)> isValidPath;
  // MiB available to the user on the drive of a root such as "D:\" (no file-system test).
  std::function<double(const std::wstring& root)> userFreeMB;
  // Usable MiB of a drive root (0 when its file system is neither NTFS nor FAT32).
  std::function<double(const std::wstring& root)> usableFreeMB;
  // Whether a drive such as "D:" reports TRIM.
  std::function<bool(const std::wstring& drive)> hasTrim;
  std::function<bool(const std::wstring& path)> exists;
  std::function<DWORD()> tickCount;

  // ---- windows of their own ----
  std::function<void(HWND owner, const BoxRequest& request)> messageBox;
  std::function<void(HWND owner, int downloadPercent)> exitConfirmation;
  // Open the error boxes; they return the box's window (null when not opened). `result`/`closed`
  // run once the box is gone.
  std::function<HWND(HWND owner, std::function<void(bool retry)> result)> downloadErrorBox;
  std::function<HWND(HWND owner, std::function<void()> closed)> installErrorBox;
  // The folder browser; an empty result means cancelled.
  std::function<std::wstring(HWND owner, const std::wstring& title)> chooseFolder;

  // ---- the outside ----
  std::function<void(const std::wstring& address)> openAddress;
  std::function<void()> openCommunityPage;
  std::function<void()> postQuit;
  std::function<telemetry::EventSinks()> sinks;
  // A file of the skin (the language bundles).
  std::function<bool(const std::wstring& name, std::string& bytes)> readSkinFile;
  // The taskbar button's progress (value 0-100) and keeping the machine awake.
  std::function<void(HWND window, TaskbarState state, int value)> taskbarProgress;
  std::function<void(bool busy)> keepAwake;

  // ---- the model's long operations ----
  std::function<void(bool resume)> startDownloadPlayer;
  // Marks the model as installing (DownloadState::installing) and starts the setup in the background.
  std::function<void()> startInstall;
  std::function<void()> startCheckMainExe;
  std::function<void()> killMainExe;
  std::function<void()> runPlayerWithPackage;
  // The channel's game packages (a copy).
  std::function<std::vector<GamePackage>()> gamePackages;
  // Starts the installed emulator with a launch text.
  std::function<void(const std::wstring& arguments)> runPlayer;
  // The version text the title shows (empty until known).
  std::function<std::wstring()> versionText;
  // The address of the full setup package.
  std::function<std::wstring()> packageAddress;
  // The model's download state.
  std::function<DownloadState()> downloadState;
  // The game package step's limits and effects (the program's defaults when left empty).
  CGamePackages::Options gamePackageOptions;

  // The program's environment; the model's operations go to `model`, which outlives the window.
  static MainFrameEnvironment system(DownloaderModel& model);
};

}  // namespace mainwin
