/*
 * Runs the background half of the game-package step. The UI thread hands a copied game list and
 * folder to a sequenced worker. The worker runs games::GameInstall with this object as its
 * listener. Each listener call is wrapped in a task posted back to the UI dispatcher under the
 * owner key, and there GamePackagesFlow handles it. The install and postUi share one cancel token,
 * so once shutdown cancels it no new tasks are posted. options_ is declared before install_, so
 * install_ is built from options that already have their defaults.
 */
#include "ui/game_packages.h"

#include <objbase.h>

#include <memory>
#include <utility>

#include "utility/disk.h"
#include "utility/log.h"

namespace {

CGamePackages::Options withDefaults(CGamePackages::Options o) {
  // Empty callbacks are replaced with defaults, so later calls never invoke an empty
  // std::function, which would throw std::bad_function_call.
  if (!o.createShortcut) o.createShortcut = &helper::disk::createShortcut;
  // The window gives the model's answers; without them no folder is trusted and nothing is launched.
  if (!o.folderTrusted) o.folderTrusted = [](const std::wstring&) { return false; };
  if (!o.launch) o.launch = [](const std::wstring&, const std::wstring&) { return false; };
  return o;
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

CGamePackages::CGamePackages(Host& host, mainwin::MainFrameEnvironment& env, Options options)
    : options_(withDefaults(std::move(options))),
      flow_(host, env, *this),
      install_(cancel_, installOptions(options_), *this) {}

CGamePackages::~CGamePackages() { shutdown(); }

// ---- UI thread ----------------------------------------------------------------------------------

void CGamePackages::onInstallSucceeded(const FinishInputs& in) { flow_.onInstallSucceeded(in); }

bool CGamePackages::startDownloadApk(const std::vector<GamePackage>& games, const std::wstring& installFolder) {
  return flow_.startDownload(games, installFolder);
}

bool CGamePackages::startWorker(const std::vector<GamePackage>& games, const std::wstring& installFolder) {
  auto job = std::make_shared<Job>(Job{games, installFolder});
  // Reuses a running worker or starts one. The shared_ptr gives the posted task its own copy of
  // the list and folder. The result is false if either the start or the post fails.
  return (worker_.isRunning() || worker_.start()) && worker_.post([this, job] { _threadDownloadApk(*job); });
}

bool CGamePackages::launch(const std::wstring& file, const std::wstring& params) { return options_.launch(file, params); }

void CGamePackages::onApkTimer() { flow_.onApkTimer(); }

void CGamePackages::shutdown(unsigned limitMs) {
  if (flow_.closed()) return;
  // The order matters. Closing the flow first makes tasks that are already queued do nothing.
  // Cancelling lets a transfer or wait that is in progress return before the worker is stopped
  // within limitMs. Releasing the owner last drops the tasks still queued. A second call returns
  // at once.
  flow_.close();  // later events do nothing; timer 800 is killed
  worker_.requestStop();
  cancel_.cancel();  // the running transfer ends, and so do the console tool's wait and the pauses
  worker_.stop(limitMs, 1000);
  owner_.release();
}

void CGamePackages::postUi(std::function<void()> task) {
  // Once the token is cancelled, nothing more is posted. The result of the post is ignored, so a
  // refused post just loses that update.
  if (!stopping()) (void)utility::post(owner_.key(), std::move(task));
}

// ---- worker thread --------------------------------------------------------------------------------

void CGamePackages::_threadDownloadApk(const Job& job) {
  install_.run(job.games, job.folder);
}

void CGamePackages::onGameStarted(int index, const std::wstring& name) {
  // The index and name are captured by value, so the task carries its own copy of them to the UI
  // thread.
  postUi([this, index, name] { flow_.onGameStarted(index, name); });
}

void CGamePackages::onGameProgress(int index, int count, const std::wstring& name, int64_t received, int64_t total) {
  postUi([this, index, count, name, received, total] { flow_.onGameProgress(index, count, name, received, total); });
}

void CGamePackages::onInstalling() {
  postUi([this] { flow_.onInstalling(); });
}

void CGamePackages::onFinished(const std::wstring& folder, const std::wstring& lastPackage, bool anyInstalled) {
  postUi([this, folder, lastPackage, anyInstalled] { flow_.onFinished(folder, lastPackage, anyInstalled); });
}
