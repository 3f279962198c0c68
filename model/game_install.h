// The game-package step's work after a successful installation, on the caller's worker thread:
// each game's files through the fetch chains (model/game_files.h), the console tool's resolution
// and install runs, the games' shortcuts, and the final launch's inputs. It never touches a window:
// what the page shows goes to a Listener, which the owner (CGamePackages) turns into UI tasks.
//
//   games::GameInstall install(cancelToken, options, listener);
//   install.run(gameList, installFolder);   // worker thread; returns early once the token is cancelled
//
// The owner's cancel token ends the running transfer, the chains, the console tool's wait (the tool
// is left running) and the pauses; after a cancel no further listener call is made.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/game_files.h"
#include "model/game_package.h"
#include "utility/cancel_token.h"

namespace games {

constexpr DWORD kConsoleLimitMs = 120000;

struct InstallOptions {
  DWORD resolutionLimitMs = kConsoleLimitMs;  // "modify --index 0 --resolution ..."
  DWORD installLimitMs = kConsoleLimitMs;     // "installapk ..."
  DWORD pauseBeforeInstallMs = 500;
  FileOptions files;
  // (name, icon, work folder, target, arguments) of a desktop shortcut (none: no shortcut is made).
  std::function<void(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                     const std::wstring&)>
      createShortcut;
  // Whether the console tool of this folder may run with the installer's rights (none: it never does).
  std::function<bool(const std::wstring& folder)> folderTrusted;
};

// Called on the worker thread; the game's number (from 1) and name travel with each call.
class InstallListener {
 public:
  virtual void onGameStarted(int index, const std::wstring& name) = 0;
  // The running game file's bytes, at most about once a second (and its last call).
  virtual void onGameProgress(int index, int count, const std::wstring& name, int64_t received, int64_t total) = 0;
  // Every file fetched (or failed); the console tool's installs follow.
  virtual void onInstalling() = 0;
  // The end: the final launch's folder, last named package and whether any game was installed.
  virtual void onFinished(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) = 0;

 protected:
  ~InstallListener() = default;
};

class GameInstall {
 public:
  GameInstall(utility::CancelToken& cancel, InstallOptions options, InstallListener& listener);
  GameInstall(const GameInstall&) = delete;
  GameInstall& operator=(const GameInstall&) = delete;

  // Worker thread. `games` as the model holds them (each entry is checked here); `folder` the
  // install folder as the model holds it.
  void run(const std::vector<GamePackage>& games, const std::wstring& folder);

 private:
  bool stopping() const { return cancel_.cancelled(); }
  bool fetchGameFile(const std::wstring& url, const std::wstring& file);
  void onProgress(const net::FetchProgress& progress);
  // Runs the console tool hidden and waits up to `limitMs` (or until the cancel).
  void runConsole(const std::wstring& tool, const std::wstring& params, DWORD limitMs);

  utility::CancelToken& cancel_;
  InstallOptions options_;
  InstallListener& listener_;
  GameFiles files_;
  // The running game, for its progress calls.
  int currentIndex_ = 0;
  int currentCount_ = 0;
  std::wstring currentName_;
  bool anySinkPassed_ = false;
  uint32_t lastSinkTick_ = 0;
};

}  // namespace games
