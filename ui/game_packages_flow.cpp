/*
 * Carries out the game-package step's decisions on the UI thread. onInstallSucceeded chooses one
 * of three paths: run the player with its own package and quit, launch with arguments and quit, or
 * show page 2 and start the worker. The worker's posted events then update the index, the name,
 * the label and the bar. onInstalling starts timer 800, whose ticks advance the counter.
 * onFinished makes the final launch and quits. Once close() sets closed_, the four worker events
 * and startDownload do nothing.
 */
#include "ui/game_packages_flow.h"

#include "telemetry/report_events.h"
#include "ui/game_package_rules.h"
#include "ui/main_frame_env.h"
#include "utility/log.h"

namespace mainwin {

namespace {

void logNotes(const char* function, const apk::Notes& notes) {
  for (const std::wstring& note : notes) LOGF_AS(function, __LINE__, L"%s", note.c_str());
}

}  // namespace

void GamePackagesFlow::onInstallSucceeded(const FinishInputs& in) {
  // The jump page is read only when there are no games, no existing player and a getter was given.
  // Otherwise decideFinish receives an empty address.
  const bool wantsJump = in.games.empty() && !in.existingPlayer && in.jumpUrl;
  apk::FinishPlan plan = apk::decideFinish(in.games, in.existingPlayer, wantsJump ? in.jumpUrl() : std::wstring());
  logNotes("CMainFrame::onInstallFinished", plan.notes);
  switch (plan.kind) {
    case apk::FinishKind::NoGames:
      if (!plan.jumpUrl.empty()) {
        env_.openAddress(plan.jumpUrl);
        telemetry::events::jumpedToWeb(env_.sinks());
      }
      env_.runPlayerWithPackage();
      env_.postQuit();
      return;
    case apk::FinishKind::Launch:
      env_.runPlayer(plan.launchArgs);
      env_.postQuit();
      return;
    case apk::FinishKind::DownloadHere:
      delegate_.selectPage(2);
      delegate_.setApkLabel(apk::labelWithName(delegate_.text(L"progress_downloading_label"), plan.gameName));
      // Kept for the label set in onInstalling, until a worker event replaces it.
      apkAppName_ = plan.gameName;
      (void)startDownload(in.games, in.installFolder);
      return;
  }
}

bool GamePackagesFlow::startDownload(const std::vector<GamePackage>& games, const std::wstring& installFolder) {
  LOG_FUNCTION("CMainFrame::startDownloadApk");
  if (closed_) return false;
  if (runner_.startWorker(games, installFolder)) return true;
  LOGF(L"game package worker not started; emulator started without a game");
  // A refused worker still ends the installer. The emulator is launched with no package and
  // anyInstalled false, the window hides, and a quit is posted.
  finalLaunch(installFolder, std::wstring(), false);
  return false;
}

void GamePackagesFlow::onApkTimer() {
  apk::CounterStep step = apk::installCounterStep(installCounter_);
  installCounter_ = step.counter;
  // Both checks are needed, because a refused timer left the id at 0. Traced: a counter of 97
  // becomes 98, the timer is killed, and the bar shows 98.
  if (step.stop && apkTimerId_ != 0) {
    delegate_.killApkTimer(apkTimerId_);
    apkTimerId_ = 0;
  }
  delegate_.setApkBar(installCounter_);
}

void GamePackagesFlow::close() {
  closed_ = true;
  if (apkTimerId_ != 0) {
    delegate_.killApkTimer(apkTimerId_);
    apkTimerId_ = 0;
  }
}

void GamePackagesFlow::onGameStarted(int index, const std::wstring& name) {
  if (closed_) return;
  apkIndex_ = index;
  apkAppName_ = name;
}

void GamePackagesFlow::onGameProgress(int index, int count, const std::wstring& name, int64_t received, int64_t total) {
  if (closed_) return;
  apkIndex_ = index;
  apkAppName_ = name;
  apk::PageTwoProgress p =
      apk::downloadProgress(delegate_.text(L"progress_downloading_label2"), name, index, count, received, total);
  // Nothing changes for a non-positive total or a negative received count, so the label keeps its
  // last text.
  if (!p.changed) return;
  delegate_.setApkLabel(p.text);
  delegate_.setApkBar(p.bar);
}

void GamePackagesFlow::onInstalling() {
  if (closed_) return;
  delegate_.setApkLabel(apk::labelWithName(delegate_.text(L"Label_installingapp_waiting"), apkAppName_));
  // A refused timer leaves apkTimerId_ at 0, which onApkTimer and close treat as no timer to kill.
  apkTimerId_ = delegate_.startApkTimer(kApkTimerId, kApkTimerPeriodMs);
}

void GamePackagesFlow::onFinished(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) {
  if (closed_) return;
  finalLaunch(folder, lastPackage, anyInstalled);
}

void GamePackagesFlow::finalLaunch(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) {
  (void)runner_.launch(apk::emulatorExe(folder), apk::finalLaunchParams(lastPackage, anyInstalled));
  delegate_.hideWindow();
  env_.postQuit();
}

}  // namespace mainwin
