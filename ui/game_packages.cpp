#include "ui/game_packages.h"

#include <objbase.h>

#include <memory>
#include <utility>

#include "ui/game_package_rules.h"
#include "utility/disk.h"
#include "utility/log.h"

namespace {

CGamePackages::Options withDefaults(CGamePackages::Options o) {
  if (!o.createShortcut) o.createShortcut = &helper::disk::createShortcut;
  // The window gives the model's answers; without them no folder is trusted and nothing is launched.
  if (!o.folderTrusted) o.folderTrusted = [](const std::wstring&) { return false; };
  if (!o.launch) o.launch = [](const std::wstring&, const std::wstring&) { return false; };
  return o;
}

void logNotes(const char* function, const apk::Notes& notes) {
  for (const std::wstring& note : notes) LOGF(function, __LINE__, L"%s", note.c_str());
}

games::InstallOptions installOptions(const CGamePackages::Options& o) {
  games::InstallOptions out;
  out.resolutionLimitMs = o.resolutionLimitMs;
  out.installLimitMs = o.installLimitMs;
  out.pauseBeforeInstallMs = o.pauseBeforeInstallMs;
  out.files.iconAttempts = o.iconAttempts;
  out.files.iconPauseMs = static_cast<unsigned>(o.iconPauseMs);
  out.createShortcut = o.createShortcut;
  out.folderTrusted = o.folderTrusted;
  return out;
}

}  // namespace

CGamePackages::CGamePackages(Host& host) : CGamePackages(host, Options()) {}

CGamePackages::CGamePackages(Host& host, Options options)
    : host_(host), options_(withDefaults(std::move(options))), install_(cancel_, installOptions(options_), *this) {}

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
  install_.run(job.games, job.folder);
}

void CGamePackages::onGameStarted(int index, const std::wstring& name) {
  postUi([this, index, name] {
    apkIndex_ = index;
    apkAppName_ = name;
  });
}

void CGamePackages::onGameProgress(int index, int count, const std::wstring& name, int64_t received, int64_t total) {
  postUi([this, index, count, name, received, total] {
    apkIndex_ = index;
    apkAppName_ = name;
    apk::PageTwoProgress p =
        apk::downloadProgress(host_.text(L"progress_downloading_label2"), name, index, count, received, total);
    if (!p.changed) return;
    host_.setApkLabel(p.text);
    host_.setApkBar(p.bar);
  });
}

void CGamePackages::onInstalling() {
  postUi([this] { showInstalling(); });
}

void CGamePackages::onFinished(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) {
  postUi([this, folder, lastPackage, anyInstalled] { finalLaunch(folder, lastPackage, anyInstalled); });
}
