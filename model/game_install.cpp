/*
 * Runs the game-package job in two passes over the checked entries. The first pass announces each
 * game to the listener and fetches its data file, icon and package through GameFiles; a game is
 * marked ready only when every required file arrived. The second pass runs the console tool once
 * for the resolution, then, after a pause, makes each ready game's shortcut and runs the tool's
 * install. Both passes check the cancel token between steps and return silently once it is set,
 * and onProgress throttles byte counts through apk::sinkPasses.
 */
#include "model/game_install.h"

#include <objbase.h>

#include <utility>

#include "model/game_package_rules.h"
#include "model/package_trust.h"
#include "utility/codec.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/unique_resource.h"

namespace games {

namespace {

void logNotes(const char* function, const apk::Notes& notes) {
  for (const std::wstring& note : notes) LOGF_AS(function, __LINE__, L"%s", note.c_str());
}

std::wstring systemFolder() {
  wchar_t buf[MAX_PATH] = {0};
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

bool fileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

GameInstall::GameInstall(utility::CancelToken& cancel, InstallOptions options, InstallListener& listener)
    : cancel_(cancel), options_(std::move(options)), listener_(listener), files_(cancel, options_.files) {}

void GameInstall::run(const std::vector<GamePackage>& jobGames, const std::wstring& jobFolder) {
  utility::ComScope com;
  const std::wstring& folder = jobFolder;
  std::vector<GamePackage> games;
  for (const GamePackage& raw : jobGames) {
    apk::Notes notes;
    // One checked entry is pushed per job entry, so games[i] and jobGames[i] are always the same
    // game.
    games.push_back(apk::checkedEntry(raw, notes));
    logNotes(kWorkerLogName, notes);
  }
  const int count = static_cast<int>(games.size());
  currentCount_ = count;
  std::vector<bool> ready(games.size(), false);
  std::wstring resolution;

  for (int i = 0; i < count && !stopping(); ++i) {
    const GamePackage& e = games[static_cast<size_t>(i)];
    const int position = i + 1;
    currentIndex_ = position;
    currentName_ = e.gameName;
    listener_.onGameStarted(position, e.gameName);
    // The last non-empty resolution in the list is the one applied, once, after every download.
    if (!e.resolution.empty()) resolution = e.resolution;
    // A name the server did send but that cannot be a package name keeps the game out; a game sent
    // without a name is installed under a name of our own.
    const GamePackage& raw = jobGames[static_cast<size_t>(i)];
    if (e.packageName.empty() && !raw.packageName.empty()) {
      LOGF_AS(kWorkerLogName, __LINE__, L"game %d has no valid package name: nothing downloaded or installed", position);
      // The game's ready flag stays false, so the install pass skips it.
      continue;
    }
    const std::wstring label = e.packageName.empty() ? apk::unnamedGameStem(position) : e.packageName;
    if (e.packageName.empty())
      LOGF_AS(kWorkerLogName, __LINE__, L"game %d has no package name: its files are named %s", position, label.c_str());
    bool ok = true;
    if (!e.obbUrl.empty()) ok = fetchGameFile(e.obbUrl, apk::dataFile(folder, e, position));
    // The icon serves the game's shortcut, which starts the emulator on its package name.
    if (!e.iconUrl.empty() && !e.packageName.empty() && !stopping())
      (void)files_.fetchIcon(e.iconUrl, apk::iconFile(folder, e));
    if (e.downloadUrl.empty()) {
      LOGF_AS(kWorkerLogName, __LINE__, L"game %s has no download address", label.c_str());
      ok = false;
    } else if (!stopping()) {
      // The package is fetched even when the data file failed, because the fetch comes before "&&
      // ok"; the game is then still not ready.
      ok = fetchGameFile(e.downloadUrl, apk::packageFile(folder, e, position)) && ok;
    }
    // A cancel during the last fetch keeps the game out even when both fetches reported success.
    ready[static_cast<size_t>(i)] = ok && !stopping();
    if (!ok) LOGF_AS(kWorkerLogName, __LINE__, L"game %s not downloaded: it is not installed", label.c_str());
  }
  if (stopping()) return;

  if (!resolution.empty()) {
    LOGF_AS(kWorkerLogName, __LINE__, L"setup resolution %s", resolution.c_str());
    runConsole(apk::consoleTool(folder), apk::resolutionParams(resolution), options_.resolutionLimitMs);
  }
  listener_.onInstalling();
  // A cancel during the pause ends it early and returns before any install.
  if (cancel_.waitFor(options_.pauseBeforeInstallMs)) return;

  std::wstring last;
  bool anyInstalled = false;
  for (size_t i = 0; i < games.size() && !stopping(); ++i) {
    if (!ready[i]) continue;
    const GamePackage& e = games[i];
    const int position = static_cast<int>(i) + 1;
    const std::wstring icon = e.packageName.empty() ? std::wstring() : apk::iconFile(folder, e);
    // A game without a package name has no icon path and so gets no shortcut.
    if (!icon.empty() && fileExists(icon)) {
      if (helper::disk::isPlainFileName(e.gameName)) {
        LOGF_AS(kWorkerLogName, __LINE__, L"create short cut %s", e.gameName.c_str());
        if (options_.createShortcut)
          options_.createShortcut(e.gameName, icon, folder, apk::emulatorExe(folder), apk::shortcutArgs(e.packageName));
      } else {
        LOGF_AS(kWorkerLogName, __LINE__, L"no short cut for game %s: its name [%s] is not a plain file name",
             e.packageName.c_str(), e.gameName.c_str());
      }
    }
    const std::wstring obb = e.obbUrl.empty() ? std::wstring() : apk::dataFile(folder, e, position);
    runConsole(apk::consoleTool(folder),
               apk::installParams(apk::packageFile(folder, e, position), e.packageName, obb), options_.installLimitMs);
    // Set once the tool was run for a ready game; runConsole reports nothing back, so a refused or
    // failing tool still sets this.
    anyInstalled = true;
    // Ends as the package name of the last ready game that has one, which is passed to onFinished.
    if (!e.packageName.empty()) last = e.packageName;
  }
  if (stopping()) return;
  listener_.onFinished(folder, last, anyInstalled);
}

bool GameInstall::fetchGameFile(const std::wstring& url, const std::wstring& file) {
  return files_.fetchGameFile(url, file, [this](const net::FetchProgress& p) { onProgress(p); });
}

void GameInstall::onProgress(const net::FetchProgress& progress) {
  const uint32_t now = GetTickCount();
  // The tick state is shared by every file of the run, so the first report of a later file is
  // measured from the previous file's last report.
  if (!apk::sinkPasses(anySinkPassed_, lastSinkTick_, now, progress.received, progress.total)) return;
  anySinkPassed_ = true;
  lastSinkTick_ = now;
  listener_.onGameProgress(currentIndex_, currentCount_, currentName_, progress.received, progress.total);
}

void GameInstall::runConsole(const std::wstring& tool, const std::wstring& params, DWORD limitMs) {
  // The tool runs with the installer's rights: only when it carries a listed signature, started from
  // the handle that was checked, with the system folder as its current folder.
  const std::wstring folder = tool.substr(0, tool.find_last_of(L'\\'));
  if (!options_.folderTrusted || !options_.folderTrusted(folder)) {
    LOGF_AS(kWorkerLogName, __LINE__, L"console tool not started: its folder is not trusted");
    return;
  }
  trust::CheckedFile checked = trust::checkFile(tool);
  if (!checked.ok()) {
    LOGF_AS(kWorkerLogName, __LINE__, L"console tool not started: %s (%s)", trust::refusalText(checked.refusal()),
         utility::toWide(checked.detail()).c_str());
    return;
  }
  // An empty systemFolder(), from a failed call or a path that did not fit MAX_PATH, is passed on
  // as it is.
  utility::UniqueHandle process(utility::process::create(tool, params, false, nullptr, systemFolder()));
  // The checked file is let go only after create has returned, whatever its result.
  checked.release();
  if (!process) return;  // create logged it
  HANDLE waits[2] = {process.get(), cancel_.waitHandle()};
  // With no cancel handle, only the process is waited on; otherwise the first of the two to be
  // signalled ends the wait.
  DWORD result = WaitForMultipleObjects(waits[1] ? 2 : 1, waits, FALSE, limitMs);
  // Any other result, such as WAIT_FAILED, logs nothing.
  if (result == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    LOGF_AS(kWorkerLogName, __LINE__, L"console tool exitcode = %d", static_cast<int>(exitCode));
  } else if (result == WAIT_TIMEOUT) {
    LOGF_AS(kWorkerLogName, __LINE__, L"console tool still running after %u ms: left running", static_cast<unsigned>(limitMs));
  } else if (result == WAIT_OBJECT_0 + 1) {
    LOGF_AS(kWorkerLogName, __LINE__, L"console tool left running: the window is closing");
  }
}

}  // namespace games
