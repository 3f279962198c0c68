/*
 * Drives the installer's main pages without touching controls. User requests (install, close,
 * choose folder) are checked with the rules functions and answered through boxes opened by the
 * delegate. The model's notifications (sizes, percent, download finished or failed, install
 * finished) update labels, the progress bar and the taskbar. Several fields carry state between
 * steps. downloadStartTick_ marks whether a download began, with 0 meaning it did not.
 * downloadPercent_ feeds the taskbar, the exit box and the cancel event. startOnly_ and
 * installStarted_ choose between a full installation and only starting the emulator. busy_ mirrors
 * what was last passed to keepAwake.
 */
#include "ui/install_flow.h"

#include <algorithm>

#include "framework/markup.h"
#include "telemetry/report_events.h"
#include "ui/main_frame_text.h"
#include "utility/codec.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/ufile.h"

namespace mainwin {

// ---- pages and modes ---------------------------------------------------------------------------------

void InstallFlow::showPage(int index) {
  curPage_ = index;
  delegate_.showPage(index);
}

void InstallFlow::setCustomPathMode(bool on) {
  customPathMode_ = on;
  delegate_.layoutRefresh();
}

void InstallFlow::setBusy(bool busy) {
  // Only a change is passed to keepAwake. A repeated call with the same value returns at once.
  if (busy == busy_) return;
  busy_ = busy;
  env_.keepAwake(busy);
}

void InstallFlow::errorBox(const std::wstring& textId) {
  // The box has a single confirm button. Its text is textId's text in the current language.
  delegate_.messageBox(textId, delegate_.text(textId), L"MsgBox_error", {BoxButton{L"confirm", {}, {}, true}}, {});
}

// ---- the install request -----------------------------------------------------------------------------

void InstallFlow::requestInstall() {
  // When the folder already holds the offered version, the licence, path and disk checks are
  // skipped.
  if (startOnly_) {
    startCurrentInstallation();
    return;
  }
  const std::wstring folder = delegate_.installFolder();
  bool accepted = delegate_.licenceAccepted();
  bool valid = accepted && env_.isValidPath(folder);
  // Each probe runs only if the earlier checks passed, so precheckInstall gets 0 MB and false for
  // the probes that were skipped. folder.substr(0, 3) is the drive root, for example "D:\" from
  // "D:\Games\".
  double freeMB = (accepted && valid) ? env_.userFreeMB(folder.substr(0, 3)) : 0.0;
  bool exeThere = accepted && valid && env_.exists(utility::ufile::inFolder(folder, L"vuradaza.exe"));
  switch (precheckInstall(accepted, valid, freeMB, exeThere)) {
    case InstallPrecheck::ProtocolNotAccepted:
      errorBox(L"MsgBox_accept_protocol");
      return;
    case InstallPrecheck::InvalidPath:
      errorBox(L"MsgBox_error_path");
      return;
    case InstallPrecheck::DiskNotEnough:
      errorBox(L"MsgBox_disk_notEnough");
      return;
    case InstallPrecheck::Ok:
      break;
  }
  installStarted_ = true;
  customPathMode_ = false;
  showPage(1);
  downloadStartTick_ = env_.tickCount();
  // A tick count of exactly 0 would read as "not started" in requestClose, so it is moved to 1.
  if (downloadStartTick_ == 0) downloadStartTick_ = 1;  // 0 means "not started"
  setBusy(true);
  delegate_.taskbar(TaskbarState::Normal, 0);
  env_.startDownloadPlayer(true);
  telemetry::events::installButtonClicked(delegate_.openid(), env_.sinks());
}

void InstallFlow::startCurrentInstallation() {
  LOG_FUNCTION("CMainFrame::startCurrentInstallation");
  // The folder holds the offered version: no download and no setup; the emulator starts (and the
  // games are installed into it) as after a successful installation.
  LOGF(L"installation is current: starting the emulator");
  // These are the same flags as a real start. Afterwards onInstallNeeded no longer changes the
  // start mode, and the custom path mode ends.
  installStarted_ = true;
  customPathMode_ = false;
  delegate_.layoutRefresh();
  telemetry::events::startPlayerButtonClicked(delegate_.openid(), env_.sinks());
  delegate_.finishInstallation();
}

// ---- the close request -------------------------------------------------------------------------------

void InstallFlow::requestClose() {
  const DownloadState state = env_.downloadState();
  // While installing, only a notice is shown and closing is not offered.
  if (state == DownloadState::installing) {
    delegate_.messageBox(L"installing_exit_tip", delegate_.text(L"installing_exit_tip"), L"MSGBox_noice",
                         {BoxButton{L"sure", {}, {}, true}}, {});
    return;
  }
  if (downloadStartTick_ == 0 || state == DownloadState::finished) {
    // Before the download, and once everything is installed (a package page), only the exit
    // confirmation is offered: the browser download would fetch what is already installed.
    delegate_.exitConfirmation(downloadPercent_);
    return;
  }
  // During the download, both buttons cancel and quit. The first one also opens the package
  // address in the browser.
  delegate_.messageBox(L"download_slowtip", delegate_.text(L"download_slowtip"), L"MSGBox_noice",
                       {BoxButton{L"downloadBybrowser", {}, [this] { cancelDuringDownload(true); }, true},
                        BoxButton{L"download_close", {}, [this] { cancelDuringDownload(false); }, false}},
                       {});
}

void InstallFlow::cancelDuringDownload(bool openBrowser) {
  if (openBrowser) delegate_.openPackageAddress();
  DWORD now = env_.tickCount();
  // Unsigned subtraction keeps the elapsed time right across a tick-count wrap. For example, a
  // start of 0xFFFFF000 and a now of 0x00000800 give 6144 ms, which becomes 6 seconds.
  int64_t elapsed = static_cast<int64_t>(static_cast<DWORD>(now - downloadStartTick_) / 1000u);
  telemetry::events::cancelDuringDownload(delegate_.openid(), downloadPercent_, elapsed, delegate_.spareAddressInUse(),
                                          delegate_.wininetInUse(), env_.sinks());
  delegate_.hideAndQuit();
}

// ---- the install folder ------------------------------------------------------------------------------

void InstallFlow::chooseFolder() {
  auto browse = [this] {
    std::wstring path = delegate_.browseForFolder(delegate_.text(L"Label_choice_path"));
    // The path is cut to MAX_PATH characters. An empty path changes nothing.
    if (path.size() > MAX_PATH) path.resize(MAX_PATH);
    if (!path.empty()) changePathClac(path, true);
  };
  const std::wstring earlier = delegate_.earlierInstallFolder();
  // Moving away from the earlier installation's folder asks first. The browse runs only from the
  // "sure" button.
  if (!earlier.empty() && earlier == delegate_.installFolder()) {
    delegate_.messageBox(L"change_path_tip", delegate_.text(L"change_path_tip"), L"MSGBox_noice",
                         {BoxButton{L"cancel", {}, {}, true}, BoxButton{L"sure", {}, browse, false}}, {});
    return;
  }
  browse();
}

void InstallFlow::applyInstallPath(const std::wstring& path) {
  std::optional<std::wstring> result =
      completeInstallPath(path, delegate_.installFolder(), delegate_.folderNames(),
                          [this](const std::wstring& p) { return env_.isValidPath(p); });
  // With no result, the folder, the edit and the start page all stay as they are.
  if (!result) return;
  delegate_.setInstallFolder(*result);
  delegate_.showFolder(*result);
  delegate_.refreshStartPage();
}

void InstallFlow::changePathClac(const std::wstring& candidate, bool askAboutSsd) {
  LOG_FUNCTION("CMainFrame::changePathClac");
  const std::wstring current = delegate_.installFolder();
  // A candidate that extends the current folder only redisplays the current folder, and no advice
  // is computed.
  if (extendsInstallFolder(candidate, current)) {
    // Nothing changes: the edit shows the folder that is used.
    delegate_.showFolder(current);
    return;
  }
  // The candidate is applied before the advice, so the boxes below offer a move away from a folder
  // that is already in use.
  applyInstallPath(candidate);
  PathAdviceInput in;
  in.candidate = candidate;
  in.previous = current;
  in.recommended = delegate_.recommendedFolder();
  in.recommendedIsSsd = delegate_.recommendedIsSsd();
  in.askAboutSsd = askAboutSsd;
  // drive holds the first two characters, for example "D:" from "D:\Games". The TRIM probe runs
  // only when an SSD question was asked for and the recommended folder does not have at least
  // three characters on the same drive.
  std::wstring drive = candidate.substr(0, 2);
  bool ssdQuestionPossible = askAboutSsd && !(in.recommended.size() >= 3 && sameDrive(candidate, in.recommended));
  in.candidateHasTrim = ssdQuestionPossible ? env_.hasTrim(drive) : false;
  in.candidateFreeMB = env_.usableFreeMB(helper::disk::driveRootOf(drive));
  PathAdvice advice = adviseOnPath(in);
  std::wstring advised = advice.advisedFolder;
  switch (advice.kind) {
    case PathAdviceKind::SameBestPath:
      LOGF(L"same best path");
      return;
    case PathAdviceKind::Ssd: {
      // The drive names are escaped because the filled text is shown as markup.
      std::wstring shown = delegate_.filledText(L"path_ssd", {framework::escapeMarkup(advice.candidateDrive),
                                                                          framework::escapeMarkup(advice.advisedDrive)});
      delegate_.messageBox(L"path_ssd", shown, L"path_noice",
                           {BoxButton{L"path_not", {}, [this, candidate] { changePathClac(candidate, false); }, false},
                            BoxButton{L"path_ok", {}, [this, advised] { applyInstallPath(advised); }, true}},
                           {});
      return;
    }
    case PathAdviceKind::Space: {
      LOGF(L"left 17G");
      std::wstring shown = delegate_.filledText(L"path_more", {framework::escapeMarkup(advice.advisedDrive)});
      delegate_.messageBox(L"path_more", shown, L"path_noice",
                           {BoxButton{L"path_not", {}, {}, false},
                            BoxButton{L"path_ok", {}, [this, advised] { applyInstallPath(advised); }, true}},
                           {});
      return;
    }
    case PathAdviceKind::None:
      return;
  }
}

// ---- the model's notifications -------------------------------------------------------------------------

void InstallFlow::onDownloadSizes(int percent, int64_t received, int64_t total) {
  std::wstring sizes = formatDownloadSizes(received, total);
  // An empty sizes text leaves every control untouched.
  if (sizes.empty()) return;
  delegate_.setControlText(L"filenamelabel", sizes);
  delegate_.setControlText(L"installprogresslabel", delegate_.text(L"Label_downloading"));
  int bar = sizesBarValue(percent);
  delegate_.setProgress(bar);
  // The value is at least 1, so once sizes arrive, the exit box and the cancel event never see 0
  // percent.
  downloadPercent_ = std::max(1, clampPercent(percent));
  delegate_.taskbar(TaskbarState::Normal, bar);
}

void InstallFlow::onDownloadPercent(int percent) {
  delegate_.setVisible(L"downloadProgressLabel", false);
  // Arabic changes both the percent form in the label and the bar value.
  bool arabic = delegate_.languageCode() == L"ar";
  delegate_.setControlText(L"loadingprogresslabel", percentLabel(delegate_.text(L"Label_downloading"), percent, arabic));
  int bar = percentBarValue(percent, arabic);
  delegate_.setProgress(bar);
  downloadPercent_ = std::max(1, clampPercent(percent));
  delegate_.taskbar(TaskbarState::Normal, bar);
}

void InstallFlow::onDownloadFinished() {
  delegate_.setControlText(L"installprogresslabel", delegate_.text(L"Label_installing_waiting"));
  env_.startInstall();
  delegate_.setProgress(3);
  delegate_.setControlText(L"filenamelabel", L"3%");
  // The label and bar start at 3%. fakeInstallPercent_ holds the same value when the timer ticks
  // for the first time.
  fakeInstallPercent_ = 3;
  delegate_.startFakeInstallTimer();
  setBusy(true);
  delegate_.taskbar(TaskbarState::Normal, 3);
}

void InstallFlow::fakeInstallTick() {
  int shown = fakeInstallStep(fakeInstallPercent_);
  delegate_.setProgress(shown);
  delegate_.setControlText(L"filenamelabel", utility::decimalText(shown) + L"%");
  delegate_.taskbar(TaskbarState::Normal, shown);
}

void InstallFlow::onInstallFinished(bool success) {
  // The timer stops and busy clears on both outcomes. A failure leaves the taskbar in error at 100
  // and opens the install error box instead of finishing.
  delegate_.stopFakeInstallTimer();
  setBusy(false);
  if (!success) {
    delegate_.taskbar(TaskbarState::Error, 100);
    delegate_.openInstallErrorBox();
    return;
  }
  delegate_.setProgress(100);
  delegate_.taskbar(TaskbarState::None, 0);
  delegate_.finishInstallation();
}

void InstallFlow::onInstallNeeded(bool needed) {
  // startOnly_ follows every notice, but the start mode shown changes only before an installation
  // has started.
  startOnly_ = !needed;
  if (installStarted_) return;
  delegate_.startModeChanged();
}

void InstallFlow::onDownloadFailed(int64_t downloaded) {
  LOG_FUNCTION("CMainFrame::onDownloadFailed");
  LOGF(L"download failed, %lld bytes", static_cast<long long>(downloaded));
  setBusy(false);
  delegate_.taskbar(TaskbarState::Error, downloadPercent_);
  // The result arrives after the box is gone. Only retry restarts the download; otherwise the
  // error taskbar state remains.
  delegate_.openDownloadErrorBox([this](bool retry) {
    if (retry) retryDownload();
  });
}

// Resumes with the last percent. downloadStartTick_ keeps the tick of the first start, so the
// elapsed time in the cancel event counts from there.
void InstallFlow::retryDownload() {
  setBusy(true);
  delegate_.taskbar(TaskbarState::Normal, downloadPercent_);
  env_.startDownloadPlayer(true);
}

}  // namespace mainwin
