#include "ui/game_packages.h"

#include <objbase.h>

#include <memory>
#include <utility>

#include "model/downloader_model.h"
#include "model/package_trust.h"
#include "ui/game_package_rules.h"
#include "utility/codec.h"
#include "utility/unique_resource.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/process.h"

namespace {

const char kWorker[] = "CMainFrame::_threadDownloadApk";

CGamePackages::Options withDefaults(CGamePackages::Options o) {
  if (!o.createShortcut) o.createShortcut = &helper::disk::createShortcut;
  if (!o.folderTrusted) {
    o.folderTrusted = [](const std::wstring& folder) {
      return DownloaderModel::instance()->folderTrustedForRuns(folder);
    };
  }
  if (!o.launch) {
    // The emulator runs with the user's rights (the desktop shell's token), never the installer's.
    o.launch = [](const std::wstring& file, const std::wstring& params) {
      return DownloaderModel::instance()->startEmulatorUnelevated(file, params) == 0;
    };
  }
  return o;
}

void logNotes(const char* function, const apk::Notes& notes) {
  for (const std::wstring& note : notes) LOGF(function, __LINE__, L"%s", note.c_str());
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

CGamePackages::CGamePackages(Host& host) : CGamePackages(host, Options()) {}

CGamePackages::CGamePackages(Host& host, Options options)
    : host_(host),
      options_(withDefaults(std::move(options))),
      files_(cancel_, games::FileOptions{options_.iconAttempts, static_cast<unsigned>(options_.iconPauseMs)}) {}

CGamePackages::~CGamePackages() { shutdown(); }

// ---- UI thread ----------------------------------------------------------------------------------

void CGamePackages::onInstallSucceeded(const FinishInputs& in) {
  const bool wantsJump = in.games.empty() && !in.existingPlayer && in.jumpUrl;
  apk::FinishPlan plan = apk::decideFinish(in.games, in.existingPlayer, wantsJump ? in.jumpUrl() : std::wstring());
  logNotes("CMainFrame::onInstallFinished", plan.notes);
  switch (plan.kind) {
    case apk::FinishKind::NoGames:
      if (!plan.jumpUrl.empty()) host_.openJumpPage(plan.jumpUrl);
      host_.runPlayerWithPackage();
      host_.postQuit();
      return;
    case apk::FinishKind::Launch:
      host_.runPlayer(plan.launchArgs);
      host_.postQuit();
      return;
    case apk::FinishKind::DownloadHere:
      host_.selectPage(2);
      host_.setApkLabel(apk::labelWithName(host_.text(L"progress_downloading_label"), plan.gameName));
      apkAppName_ = plan.gameName;
      (void)startDownloadApk(in.games, in.installFolder);
      return;
  }
}

bool CGamePackages::startDownloadApk(const std::vector<GamePackage>& games, const std::wstring& installFolder) {
  if (shutDown_) return false;
  auto job = std::make_shared<Job>(Job{games, installFolder});
  bool posted = (worker_.isRunning() || worker_.start()) && worker_.post([this, job] { _threadDownloadApk(*job); });
  if (!posted) {
    LOGF("CMainFrame::startDownloadApk", __LINE__, L"game package worker not started; emulator started without a game");
    finalLaunch(installFolder, std::wstring(), false);
  }
  return posted;
}

void CGamePackages::onApkTimer() {
  apk::CounterStep step = apk::installCounterStep(installCounter_);
  installCounter_ = step.counter;
  if (step.stop && apkTimerId_ != 0) {
    host_.killApkTimer(apkTimerId_);
    apkTimerId_ = 0;
  }
  host_.setApkBar(installCounter_);
}

void CGamePackages::showInstalling() {
  host_.setApkLabel(apk::labelWithName(host_.text(L"Label_installingapp_waiting"), apkAppName_));
  apkTimerId_ = host_.startApkTimer(kApkTimerId, kApkTimerPeriodMs);
}

void CGamePackages::finalLaunch(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) {
  (void)options_.launch(apk::emulatorExe(folder), apk::finalLaunchParams(lastPackage, anyInstalled));
  host_.hideWindow();
  host_.postQuit();
}

void CGamePackages::shutdown(unsigned limitMs) {
  if (shutDown_) return;
  shutDown_ = true;
  worker_.requestStop();
  cancel_.cancel();  // the running transfer ends, and so do the console tool's wait and the pauses
  worker_.stop(limitMs, 1000);
  owner_.release();
  if (apkTimerId_ != 0) {
    host_.killApkTimer(apkTimerId_);
    apkTimerId_ = 0;
  }
}

void CGamePackages::postUi(std::function<void()> task) {
  if (!stopping()) (void)utility::post(owner_.key(), std::move(task));
}

// ---- worker thread --------------------------------------------------------------------------------

void CGamePackages::_threadDownloadApk(const Job& job) {
  utility::ComScope com;
  const std::wstring& folder = job.folder;
  std::vector<GamePackage> games;
  for (const GamePackage& raw : job.games) {
    apk::Notes notes;
    games.push_back(apk::checkedEntry(raw, notes));
    logNotes(kWorker, notes);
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
    postUi([this, index = position, name = e.gameName] {
      apkIndex_ = index;
      apkAppName_ = name;
    });
    if (!e.resolution.empty()) resolution = e.resolution;
    // A name the server did send but that cannot be a package name keeps the game out; a game sent
    // without a name is installed under a name of our own.
    const GamePackage& raw = job.games[static_cast<size_t>(i)];
    if (e.packageName.empty() && !raw.packageName.empty()) {
      LOGF(kWorker, __LINE__, L"game %d has no valid package name: nothing downloaded or installed", position);
      continue;
    }
    const std::wstring label = e.packageName.empty() ? apk::unnamedGameStem(position) : e.packageName;
    if (e.packageName.empty())
      LOGF(kWorker, __LINE__, L"game %d has no package name: its files are named %s", position, label.c_str());
    bool ok = true;
    if (!e.obbUrl.empty()) ok = fetchGameFile(e.obbUrl, apk::dataFile(folder, e, position));
    // The icon serves the game's shortcut, which starts the emulator on its package name.
    if (!e.iconUrl.empty() && !e.packageName.empty() && !stopping())
      (void)files_.fetchIcon(e.iconUrl, apk::iconFile(folder, e));
    if (e.downloadUrl.empty()) {
      LOGF(kWorker, __LINE__, L"game %s has no download address", label.c_str());
      ok = false;
    } else if (!stopping()) {
      ok = fetchGameFile(e.downloadUrl, apk::packageFile(folder, e, position)) && ok;
    }
    ready[static_cast<size_t>(i)] = ok && !stopping();
    if (!ok) LOGF(kWorker, __LINE__, L"game %s not downloaded: it is not installed", label.c_str());
  }
  if (stopping()) return;

  if (!resolution.empty()) {
    LOGF(kWorker, __LINE__, L"setup resolution %s", resolution.c_str());
    runConsole(apk::consoleTool(folder), apk::resolutionParams(resolution), options_.resolutionLimitMs);
  }
  postUi([this] { showInstalling(); });
  if (!pause(options_.pauseBeforeInstallMs)) return;

  std::wstring last;
  bool anyInstalled = false;
  for (size_t i = 0; i < games.size() && !stopping(); ++i) {
    if (!ready[i]) continue;
    const GamePackage& e = games[i];
    const int position = static_cast<int>(i) + 1;
    const std::wstring icon = e.packageName.empty() ? std::wstring() : apk::iconFile(folder, e);
    if (!icon.empty() && fileExists(icon)) {
      if (helper::disk::isPlainFileName(e.gameName)) {
        LOGF(kWorker, __LINE__, L"create short cut %s", e.gameName.c_str());
        options_.createShortcut(e.gameName, icon, folder, apk::emulatorExe(folder), apk::shortcutArgs(e.packageName));
      } else {
        LOGF(kWorker, __LINE__, L"no short cut for game %s: its name [%s] is not a plain file name",
             e.packageName.c_str(), e.gameName.c_str());
      }
    }
    const std::wstring obb = e.obbUrl.empty() ? std::wstring() : apk::dataFile(folder, e, position);
    runConsole(apk::consoleTool(folder),
               apk::installParams(apk::packageFile(folder, e, position), e.packageName, obb), options_.installLimitMs);
    anyInstalled = true;
    if (!e.packageName.empty()) last = e.packageName;
  }
  if (stopping()) return;
  postUi([this, folder, last, anyInstalled] { finalLaunch(folder, last, anyInstalled); });
}

void CGamePackages::onDownloadProgress(const net::FetchProgress& progress) {
  const int64_t received = progress.received;
  const int64_t total = progress.total;
  const uint32_t now = GetTickCount();
  if (!apk::sinkPasses(anySinkPassed_, lastSinkTick_, now, received, total)) return;
  anySinkPassed_ = true;
  lastSinkTick_ = now;
  postUi([this, index = currentIndex_, count = currentCount_, name = currentName_, received, total] {
    apkIndex_ = index;
    apkAppName_ = name;
    apk::PageTwoProgress p =
        apk::downloadProgress(host_.text(L"progress_downloading_label2"), name, index, count, received, total);
    if (!p.changed) return;
    host_.setApkLabel(p.text);
    host_.setApkBar(p.bar);
  });
}

bool CGamePackages::fetchGameFile(const std::wstring& url, const std::wstring& file) {
  return files_.fetchGameFile(url, file, [this](const net::FetchProgress& p) { onDownloadProgress(p); });
}

void CGamePackages::runConsole(const std::wstring& tool, const std::wstring& params, DWORD limitMs) {
  // The tool runs with the installer's rights: only when it carries a listed signature, started from
  // the handle that was checked, with the system folder as its current folder.
  const std::wstring folder = tool.substr(0, tool.find_last_of(L'\\'));
  if (!options_.folderTrusted(folder)) {
    LOGF(kWorker, __LINE__, L"console tool not started: its folder is not trusted");
    return;
  }
  trust::CheckedFile checked = trust::checkFile(tool);
  if (!checked.ok()) {
    LOGF(kWorker, __LINE__, L"console tool not started: %s (%s)", trust::refusalText(checked.refusal()),
         utility::toWide(checked.detail()).c_str());
    return;
  }
  utility::UniqueHandle process(utility::process::create(tool, params, false, nullptr, systemFolder()));
  checked.release();
  if (!process) return;  // create logged it
  HANDLE waits[2] = {process.get(), cancel_.waitHandle()};
  DWORD result = WaitForMultipleObjects(waits[1] ? 2 : 1, waits, FALSE, limitMs);
  if (result == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    LOGF(kWorker, __LINE__, L"console tool exitcode = %d", static_cast<int>(exitCode));
  } else if (result == WAIT_TIMEOUT) {
    LOGF(kWorker, __LINE__, L"console tool still running after %u ms: left running", static_cast<unsigned>(limitMs));
  } else if (result == WAIT_OBJECT_0 + 1) {
    LOGF(kWorker, __LINE__, L"console tool left running: the window is closing");
  }
}

bool CGamePackages::pause(DWORD ms) {
  return !cancel_.waitFor(ms);
}
