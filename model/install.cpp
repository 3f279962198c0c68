// The installation (setup, configuration of the installed emulator) and the running emulator
// (start, check, end).
#include <objbase.h>
#include <wininet.h>

#include "config/config_imp.h"
#include "config/deployment.h"
#include "model/installation.h"

#include "model/downloader_model.h"
#include "model/emulator_files.h"
#include "model/installer_steps.h"
#include "model/package_trust.h"
#include "model/package_stream.h"
#include "net/fetcher.h"
#include "net/http_downloader.h"
#include "telemetry/report_events.h"
#include "utility/unique_resource.h"
#include "utility/codec.h"
#include "utility/disk.h"
#include "utility/file_io.h"
#include "utility/json_text.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"
#include "utility/unelevated.h"

namespace {

// These are message ids that noteSetupMessage records as the setup's own report of failure or
// success. setupSucceeded weighs them together with the exit code.
constexpr UINT kSetupMessageError = 11124;
constexpr UINT kSetupMessageSuccess = 11125;
// Limits: the fetch attempts and the pause between them, the wait for each ended process, the
// least time a negative emulator check takes, the delay before a repeated no-network report, and
// how long a worker gets to stop.
constexpr int kFetchAttempts = 3;
constexpr DWORD kFetchPauseMs = 200;
constexpr DWORD kEndProcessWaitMs = 2000;
constexpr DWORD kCheckMinimumMs = 1000;
constexpr DWORD kNoNetworkDelayMs = 1000;
constexpr unsigned kThreadStopLimitMs = 1000;
constexpr unsigned kThreadStopGraceMs = 300;
// The current user's Run key and the value that deleteStartupEntry removes when the settings call
// for it.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValue[] = L"DEVezi";


// A missing key or a missing value is not treated as an error; only other delete failures are
// logged.
void deleteStartupEntry() {
  LOG_FUNCTION("DownloaderModel::_threadInsPlayer");
  utility::UniqueHKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
  const LONG result = RegDeleteValueW(key.get(), kRunValue);
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
    LOGF(L"startup entry not removed, error = %d", static_cast<int>(result));
}

// Falls back to the fixed default when the call fails or the path does not fit in MAX_PATH.
std::wstring systemFolder() {
  wchar_t buf[MAX_PATH] = {0};
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(L"C:\\Windows\\System32");
}

std::wstring windowsFolder() {
  wchar_t buf[MAX_PATH] = {0};
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(L"C:\\Windows");
}

}  // namespace

// Resolves the process-ending program and the shell once. shellPath_ and shellName_ are later
// passed to startWithShellToken in startEmulatorUnelevated.
Installation::Installation(Context context) : context_(std::move(context)) {
  windowsVersion_ = [](unsigned& major, unsigned& minor) { utility::usystem::version(major, minor); };
  processEndingProgram_ = install::taskkillProgram(systemFolder());
  shellPath_ = windowsFolder() + L"\\explorer.exe";
  shellName_ = L"explorer.exe";
}

void Installation::requestStop() {
  worker_.requestStop();
  // The worker's token: a running fetch ends, one that is only about to begin does not begin, and
  // the setup's wait returns.
  worker_.raiseAbort();
}

// After the request, this waits up to the limit plus the grace period. runActive_ is cleared even
// when the worker is left running, and the dispatcher drops what it holds for this owner.
bool Installation::stop() {
  LOG_FUNCTION("DownloaderModel::stopInstallThreads");
  requestStop();
  bool ended = true;
  if (!worker_.stop(kThreadStopLimitMs, kThreadStopGraceMs)) {
    LOGF(L"install worker left running");
    ended = false;
  }
  runActive_ = false;
  if (auto* d = utility::Dispatcher::instance()) d->dropOwner(owner_.key());
  return ended;
}

bool EmulatorCheck::stop() {
  LOG_FUNCTION("DownloaderModel::stopInstallThreads");
  worker_.requestStop();
  bool ended = true;
  if (!worker_.stop(kThreadStopLimitMs, kThreadStopGraceMs)) {
    LOGF(L"check worker left running");
    ended = false;
  }
  if (auto* d = utility::Dispatcher::instance()) d->dropOwner(owner_.key());
  return ended;
}

// Both stops are requested before either is waited for, so the two workers wind down together.
// check_.stop() is the left operand of &&, so it always runs even when the installation worker did
// not end.
bool DownloaderModel::stopInstallThreads() {
  installation_.requestStop();
  check_.requestStop();
  bool ended = installation_.stop();
  return check_.stop() && ended;
}

// Returns true only when a stop was requested within ms. The remaining time is recomputed from the
// tick count after each wake, and the unsigned subtraction stays correct across the tick counter's
// wrap.
bool EmulatorCheck::waitForStop(DWORD ms) {
  if (worker_.stopRequested()) return true;
  DWORD start = GetTickCount();
  // Nothing else wakes this worker; a wake that is not a stop only shortens nothing.
  while (!worker_.stopRequested()) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) break;
    if (!worker_.waitForWake(ms - elapsed)) break;
  }
  return worker_.stopRequested();
}

// ---- launch settings ---------------------------------------------------------------------

void DownloaderModel::setLaunchSettings(const LaunchSettings& settings) {
  // Replaces only the launch part of the snapshot; the channel openid already stored is kept.
  query_.update([&settings](VersionSnapshot& v) { v.launch = settings; });
}

void DownloaderModel::setChannelOpenId(const std::wstring& id) {
  query_.update([&id](VersionSnapshot& v) { v.channelOpenid = id; });
}

std::wstring DownloaderModel::channelOpenId() const { return channelOpenid(); }

std::wstring DownloaderModel::packageFile() const { return installation_.packageFileFor(folder_); }

// A path set for tests wins. Otherwise the result is the configured setup file inside the
// download's package folder for this install folder.
std::wstring Installation::packageFileFor(const InstallFolder& folder) const {
  if (!packageFileForTests_.empty()) return packageFileForTests_;
  return ConfigImp::instance()->getSetupFilePath(context_.download.packageFolderFor(folder));
}

// ---- installation ---------------------------------------------------------------------------

void Installation::start() {
  LOG_FUNCTION("DownloaderModel::startInstall");
  // One run at a time; a run counts as active until its result has been handed on (UI thread), so
  // a new run asked for from the result itself queues behind the one that is returning.
  if (runActive_.load()) {
    LOGF(L"install already running");
    return;
  }
  // A worker that has ended or was asked to stop is joined at once and a fresh one is started. If
  // that start fails, the run state is left untouched.
  if (!worker_.isRunning() || worker_.stopRequested()) {
    worker_.stop(0, kThreadStopGraceMs);  // a worker stopped earlier; returns at once
    if (!worker_.start()) {
      LOGF(L"install thread not started");
      return;
    }
  }
  uiThread_.check("DownloaderModel::startInstall");
  installing_ = true;
  context_.state = DownloadState::installing;
  setupReportedError_ = false;
  setupReportedSuccess_ = false;
  runActive_ = true;
  // The job's own copies (the folder, the identity), taken now on the UI thread.
  if (!worker_.post([this, job = context_.job()] { run(job); })) {
    runActive_ = false;
    LOGF(L"install thread not started");
  }
}

// Must run on the UI thread, because the flags are read there again when the result is handed on.
void Installation::noteSetupMessage(unsigned message) {
  uiThread_.check("DownloaderModel::noteSetupMessage");
  if (message == kSetupMessageError) setupReportedError_ = true;
  if (message == kSetupMessageSuccess) setupReportedSuccess_ = true;
}

// Only processes in the current session are ended. Each pid gets its own run of the process-ending
// program, waited for up to kEndProcessWaitMs. A failure is logged and the rest go on.
void Installation::endProcesses(const std::vector<std::wstring>& names) {
  LOG_FUNCTION("DownloaderModel::endProcesses");
  const std::vector<utility::process::ProcessEntry> running = utility::process::listProcesses();
  const DWORD session = utility::process::currentSession();
  for (const std::wstring& name : names) {
    for (DWORD pid : utility::process::idsInSession(running, name, session)) {
      if (!utility::process::execute(processEndingProgram_, install::taskkillParameters(pid), false, kEndProcessWaitMs))
        LOGF(L"%s (pid %d) could not be ended, error = %d", name.c_str(),
             static_cast<int>(pid), static_cast<int>(GetLastError()));
    }
  }
}

// Returns how the wait ended. exitCode is only set for kEnded, and is -1 when the exit code cannot
// be read.
install::SetupRun Installation::runSetup(trust::CheckedFile& package, const std::wstring& params, DWORD& exitCode,
                                         const Job& job) {
  LOG_FUNCTION("DownloaderModel::_installPlayer");
  DWORD pid = 0;
  // Started while the checked handle still denies every writer; the system folder as its current
  // folder, so that nothing is found beside a download.
  utility::UniqueHandle process(utility::process::create(package.path(), params, true, &pid, systemFolder()));
  // The error is read right after the create, before any other call can overwrite it.
  const DWORD createError = GetLastError();
  package.release();  // the process exists (or never will): the file may go
  if (!process) {
    telemetry::events::installFailedToStart(job.openid, createError);
    return install::SetupRun::kCreateFailed;
  }
  HANDLE waits[2] = {process.get(), worker_.cancelToken().waitHandle()};
  // Without a cancel handle, only the process is waited for.
  DWORD count = waits[1] ? 2 : 1;
  DWORD result = WaitForMultipleObjects(count, waits, FALSE, setupWaitLimitMs_);
  if (result == WAIT_OBJECT_0) {
    exitCode = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.get(), &exitCode);
    LOGF(L"setup exit code = %d", static_cast<int>(exitCode));
    return install::SetupRun::kEnded;
  }
  // A stop request wins over a timeout or failure that comes with it, so a stopping installer is
  // never reported as a timed-out setup.
  if ((count == 2 && result == WAIT_OBJECT_0 + 1) || worker_.stopRequested()) {
    LOGF(L"setup wait ended: the installer is stopping");
    return install::SetupRun::kStopped;
  }
  if (result == WAIT_TIMEOUT) {
    telemetry::events::installTimedOut(job.openid);
    return install::SetupRun::kTimeout;
  }
  if (result == WAIT_FAILED) {
    telemetry::events::installWaitFailed(job.openid);
    return install::SetupRun::kWaitFailed;
  }
  telemetry::events::installWaitEndedOtherwise(job.openid);
  return install::SetupRun::kOther;
}

// Only the channel openid in the emulator's JSON config is rewritten. A missing, unreadable,
// oversized, non-object or id-less file is left as it is.
void Installation::rewriteEmulatorConfig(const InstallFolder& folder, const std::wstring& channelOpenId) {
  LOG_FUNCTION("DownloaderModel::_threadInsPlayer");
  const std::wstring path = folder.configFile();
  if (!utility::ufile::exists(path)) {
    LOGF(L"dezarad config not exist!!");
    return;
  }
  std::string text;
  if (!utility::fileio::readAll(path, text, utility::kMaxJsonBytes)) {
    LOGF(L"dezarad config not read, error = %d",
         static_cast<int>(GetLastError()));
    return;
  }
  std::string rewritten;
  std::wstring oldValue;
  switch (install::rewriteChannelOpenId(text, channelOpenId, rewritten, oldValue)) {
    case install::ConfigRewrite::kNotObject:
      LOGF(L"not object!");
      return;
    case install::ConfigRewrite::kNoChannelId:
      LOGF(L"no channel id");
      return;
    case install::ConfigRewrite::kWritten:
      break;
  }
  if (utility::fileio::replaceContents(path, rewritten))
    LOGF(L"write openid sucess. first %s current:%s",
         channelOpenId.c_str(), oldValue.c_str());
}

// Returns true only after the full download has been moved over target. A failed or stopped fetch
// leaves target unchanged and removes the partial file.
bool Installation::fetchToFile(const std::wstring& url, const std::wstring& target) {
  LOG_FUNCTION("DownloaderModel::_threadInsPlayer");
  if (!utility::isOpenableUrl(url)) {
    LOGF(L"download refused, not an http(s) address: [%s]",
         url.c_str());
    return false;
  }
  const std::wstring partial = target + L".tmp";
  // Three WinINet attempts with a pause between them, each within the small-file limits (16 MiB,
  // minimum rate); the install worker's token ends the running one and the pauses.
  utility::CancelToken& cancel = worker_.cancelToken();
  utility::CHttpDownloader downloader;
  net::WinInetFetcher wininet(downloader);
  package::LimitFetcher limited(wininet, package::Limits());
  const net::FallbackResult r =
      net::fetchWithFallback(net::repeatedFile(limited, url, partial, false, kFetchAttempts, kFetchPauseMs, &cancel), &cancel);
  // The move replaces an older target, so only a completed download ever lands there.
  if (r.winner >= 0) return utility::ufile::moveFile(partial, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (utility::ufile::exists(partial) && !utility::ufile::removeFile(partial))
    LOGF(L"partial download %s left behind", partial.c_str());
  return false;
}

void Installation::writeSettings(const std::wstring& dataFolder, const LaunchSettings& settings) {
  LOG_FUNCTION("DownloaderModel::_threadInsPlayer");
  const std::wstring finalIni = dataFolder + emulator::kSettingsFile;
  // The entries go into a copy that then replaces data.ini in one move: a kill leaves the old or
  // the new file, never a half-written one.
  const std::wstring ini = finalIni + L".tmp";
  // The ANSI entries need the path in the ANSI code page; a character without its own mapping
  // there would name another file, so those entries are not written at all then.
  std::string iniNarrow;
  const bool iniNarrowOk = utility::toNarrowExactly(ini, iniNarrow);
  DeleteFileW(ini.c_str());
  bool copyReady = true;
  if (utility::ufile::exists(finalIni) && !CopyFileW(finalIni.c_str(), ini.c_str(), FALSE)) {
    LOGF(L"data.ini not copied for its rewrite, error = %d", static_cast<int>(GetLastError()));
    copyReady = false;
  }
  bool written = false;
  bool runValueHandled = false;
  // Each entry is written into the copy on its own; one that fails is logged and the others are
  // still tried.
  for (const install::SettingsEntry& e : install::settingsEntries(settings)) {
    // The Run value goes right after the two entries that call for it.
    if (!runValueHandled && e.key != L"adshow" && e.key != L"cleanmodel") {
      runValueHandled = true;
      if (install::removesStartupEntry(settings)) deleteStartupEntry();
    }
    if (!install::isSingleLineValue(e.value)) {
      LOGF(
           L"data.ini entry %s not written: its value holds a line break or NUL", e.key.c_str());
      continue;
    }
    // After a failed copy, writing would drop every older entry, so nothing is written; the Run
    // value has already been handled above.
    if (!copyReady) continue;
    BOOL ok;
    if (e.ansiToUtf8 && !iniNarrowOk) {
      LOGF(L"data.ini entry %s not written: the path cannot be written in the ANSI code page: %s",
           e.key.c_str(), ini.c_str());
      continue;
    } else if (e.ansiToUtf8) {
      std::string value = utility::ansiToUtf8(utility::toNarrow(e.value));
      ok = WritePrivateProfileStringA("setting", utility::toNarrow(e.key).c_str(), value.c_str(), iniNarrow.c_str());
    } else {
      ok = WritePrivateProfileStringW(emulator::kSettingsSection, e.key.c_str(), e.value.c_str(), ini.c_str());
    }
    if (ok) {
      written = true;
    } else {
      LOGF(L"data.ini entry %s not written, error = %d", e.key.c_str(), static_cast<int>(GetLastError()));
    }
  }
  // When every entry is adshow or cleanmodel, or there are no entries, the Run value is handled
  // here after the loop.
  if (!runValueHandled && install::removesStartupEntry(settings)) deleteStartupEntry();
  // Nothing is moved when no entry was written, so an existing data.ini is then left untouched.
  if (written && !MoveFileExW(ini.c_str(), finalIni.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    LOGF(L"data.ini not replaced, error = %d", static_cast<int>(GetLastError()));
  }
  // Removes the copy when nothing was written or the move failed; after a successful move it is
  // already gone.
  DeleteFileW(ini.c_str());
}

// Order: the settings snapshot, the setup parameters, ending the listed processes, the checked
// package and its setup run, then the config rewrite, the images and icon, data.ini and the
// shortcut, and last the result posted to the UI thread. A stop after the setup or after the
// downloads returns with no result posted.
void Installation::run(const Job& job) {
  LOG_FUNCTION("DownloaderModel::_threadInsPlayer");
  const InstallFolder& folder = job.folder;
  utility::ComScope com;
  LaunchSettings settings;
  std::wstring channel;
  {
    // One consistent view of what the package document and channel query wrote.
    const VersionSnapshot v = context_.query.snapshot();
    settings = v.launch;
    channel = v.channelOpenid;
  }

  std::wstring params;
  const bool paramsOk = install::setupParameters(job.openid, job.uiLanguage, folder.path(), job.googleId, params);
  LOGF(L"install player param: %s", params.c_str());
  const std::wstring package = packageFileFor(folder);
  endProcesses(install::processesEndedBeforeSetup());
  if (!utility::ufile::exists(package))
    telemetry::events::installPackageMissing(job.openid);
  startTick_ = GetTickCount();

  // run stays kCreateFailed on every path that does not start the setup. The configuration below
  // still runs, and setupSucceeded judges that outcome.
  install::SetupRun run = install::SetupRun::kCreateFailed;
  DWORD exitCode = static_cast<DWORD>(-1);
  trust::CheckedFile checked;
  if (paramsOk) checked = context_.download.takeCheckedPackage(package);
  if (paramsOk && !checked.ok() && checked.refusal() != trust::Refusal::kUnreadable) {
    // Only a package that passes the checks runs with the installer's rights.
    LOGF(L"setup not started: package refused: %s (%s)",
         trust::refusalText(checked.refusal()), utility::toWide(checked.detail()).c_str());
    checked.release();
    telemetry::events::installFailedToStart(job.openid, trust::startRefusedCode(checked.refusal()));
  } else if (paramsOk && !checked.ok()) {
    // Missing (or held open by a writer): the start fails as it always has for a missing package.
    LOGF(L"setup not started: package unreadable (%s)",
         utility::toWide(checked.detail()).c_str());
    // A package that exists but could not be taken is reported as a sharing violation; a missing
    // one is reported as not found.
    const DWORD error = utility::ufile::exists(package) ? ERROR_SHARING_VIOLATION : ERROR_FILE_NOT_FOUND;
    telemetry::events::installFailedToStart(job.openid, error);
  } else if (paramsOk) {
    run = runSetup(checked, params, exitCode, job);
  } else {
    // A value that could change the elevated setup's command line: the setup is not started.
    LOGF(
         L"setup not started: the install folder, openid, language or google id could change its command line");
    telemetry::events::installFailedToStart(job.openid, install::kRefusedParametersError);
  }
  if (run == install::SetupRun::kStopped || worker_.stopRequested()) {
    runActive_ = false;
    return;
  }

  // Skipped when no channel openid was received.
  if (!channel.empty()) rewriteEmulatorConfig(folder, channel);

  const std::wstring dataFolder = folder.dataFolder();
  (void)utility::ufile::makeDir(dataFolder);  // logs its own failure; the writes below then fail
  if (!settings.launchH.empty())
    fetchToFile(settings.launchH, dataFolder + emulator::kLaunchImageLandscape);
  if (!settings.launchV.empty())
    fetchToFile(settings.launchV, dataFolder + emulator::kLaunchImagePortrait);
  // A name with path parts is refused. An empty name passes this check but gives no icon and no
  // shortcut.
  const bool plainShortcutName =
      settings.shortcutName.empty() || helper::disk::isPlainFileName(settings.shortcutName);
  if (!plainShortcutName)
    LOGF(L"shortcut refused, bad name = [%s]",
         settings.shortcutName.c_str());
  // The icon path is the data folder followed directly by the name and ".ico". The shortcut is
  // only made once this file exists.
  const std::wstring icon = dataFolder + settings.shortcutName + L".ico";
  if (plainShortcutName && !settings.shortcutName.empty() && !settings.shortcutUrl.empty())
    fetchToFile(settings.shortcutUrl, icon);
  if (worker_.stopRequested()) {
    runActive_ = false;
    return;
  }

  writeSettings(dataFolder, settings);

  if (plainShortcutName && !settings.shortcutName.empty() && utility::ufile::exists(icon)) {
    std::wstring args = install::shortcutArguments(settings.runApp);
    // The arguments are expected to be the run value plus eight characters. Any other length is
    // logged as a value left out, and the shortcut is still made with what shortcutArguments
    // returned.
    if (args.size() != settings.runApp.size() + 8)
      LOGF(L"shortcut arguments left out: [%s]",
           settings.runApp.c_str());
    helper::disk::createShortcut(settings.shortcutName, icon, folder.path(), folder.mainExe(), args);
  }

  // The result is judged on the UI thread, where the setup's own messages were recorded.
  // runActive_ is cleared before the observers are told, so a start asked for from
  // onInstallFinished is accepted.
  utility::post(owner_.key(), [this, run, exitCode, openid = job.openid] {
    uiThread_.check("DownloaderModel::_threadInsPlayer");
    runActive_ = false;
    context_.state = DownloadState::finished;
    bool ok = install::setupSucceeded(run, exitCode, setupReportedError_, setupReportedSuccess_);
    if (install::setupFailedSilently(run, exitCode, setupReportedError_, setupReportedSuccess_)) {
      telemetry::events::installWaitEndedOtherwise(openid);
    }
    context_.observers.onInstallFinished(ok);
  });
}

// ---- the running emulator ---------------------------------------------------------------------

int Installation::runPlayer(const InstallFolder& folder, const std::wstring& arguments) {
  LOG_FUNCTION("DownloaderModel::runPlayer");
  uiThread_.check("DownloaderModel::runPlayer");
  std::wstring args = arguments;
  if (!install::isSafeRunArguments(args)) {
    LOGF(L"runPlayer arguments dropped: quote or control character");
    args.clear();
  }
  unsigned major = 0, minor = 0;
  if (windowsVersion_) windowsVersion_(major, minor);
  const std::wstring exe = folder.mainExe();
  // The Windows version picks the path. Where startsWithShellToken holds, the emulator runs with
  // the shell's token; otherwise it takes the elevated, checked path.
  if (!install::startsWithShellToken(major, minor)) return runPlayerElevated(folder, exe, args);
  LOGF(L"runPlayer no amdin");
  return startEmulatorUnelevated(exe, args);
}

int Installation::startEmulatorUnelevated(const std::wstring& exe, const std::wstring& args) {
  LOG_FUNCTION("DownloaderModel::runPlayer");
  int rc = -1;
  std::wstring cmd;
  // rc stays -1 when the command line cannot be built, and the error is set for the log below.
  if (install::tokenCommandLine(exe, args, cmd))
    rc = utility::unelevated::startWithShellToken(cmd, shellPath_, shellName_);
  else
    SetLastError(ERROR_FILENAME_EXCED_RANGE);  // never cut: the emulator takes the whole text
  if (rc == -1) {
    LOGF(L"runPlayer no amdin error %d", static_cast<int>(GetLastError()));
    // Never with the installer's rights instead: the desktop shortcut starts it.
    LOGF(L"emulator not started: no start with the user's rights");
  }
  return rc;
}

int Installation::runPlayerElevated(const InstallFolder& folder, const std::wstring& exe, const std::wstring& args) {
  LOG_FUNCTION("DownloaderModel::runPlayer");
  // Windows 7 and older start the emulator through the shell, elevated: only a signed emulator of a
  // listed signer from a trusted folder, held against writers until the shell has started it.
  if (!context_.download.folderTrustedForRuns(folder.path())) {
    LOGF(L"emulator not started elevated: the install folder is not trusted");
    return -1;
  }
  // The file is checked against the download's signer list and signature check. Any refusal ends
  // the start here with -1.
  trust::CheckedFile checked =
      trust::checkFile(exe, std::string(), context_.download.packageSigners(), context_.download.signatureCheck());
  if (!checked.ok()) {
    LOGF(L"emulator not started: %s (%s)",
         trust::refusalText(checked.refusal()), utility::toWide(checked.detail()).c_str());
    return -1;
  }
  // Returns 0 when the shell start succeeds and -1 otherwise, the same results as the unelevated
  // path.
  return utility::process::shell(exe, args, true, false) ? 0 : -1;
}

void DownloaderModel::runPlayerWithPackage() { runPlayer(install::packageRunArguments(package_)); }

// Each start replaces the previous worker: the old one is stopped first, then a new one runs one
// check.
void EmulatorCheck::start() {
  LOG_FUNCTION("DownloaderModel::startCheckMainExe");
  // A previous check returns from its wait at the stop request.
  if (!worker_.stop(kThreadStopLimitMs, kThreadStopGraceMs))
    LOGF(L"previous check ended forcibly");
  if (!worker_.start() || !worker_.post([this] { run(); }))
    LOGF(L"check thread not started");
}

void EmulatorCheck::run() {
  LOG_FUNCTION("DownloaderModel::_threadCheckMainExe");
  // Counts the checks, so that only the first no-network result is reported at once.
  const int run = ++runs_;
  if (connectedQuery_ && !connectedQuery_()) {
    LOGF(L"no net!!");
    // Later runs wait a second before reporting. A stop during that wait ends the run with nothing
    // posted.
    if (run > 1 && waitForStop(kNoNetworkDelayMs)) return;
    utility::post(owner_.key(), [this] {
      observers_.onNoNetwork();
    });
    return;
  }
  const DWORD start = GetTickCount();
  utility::process::ProcessMap running;
  utility::process::getProcessRunningMac(running);
  bool found = false;
  if (running.count(emulator::kMainExe)) {
    LOGF(L"vuradaza.exe running");
    found = true;
  }
  if (running.count(emulator::kMultiPlayerExExe)) found = true;
  // A negative result takes at least kCheckMinimumMs; for example, a scan of 300 ms waits another
  // 700 ms. A stop during the wait posts nothing.
  if (!found) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed < kCheckMinimumMs && waitForStop(kCheckMinimumMs - elapsed)) return;
  }
  utility::post(owner_.key(), [this, found] {
    observers_.onMainExeRunning(found);
  });
}

// One process snapshot decides both names. Each name that is present is ended in the current
// session through endProcesses.
void Installation::killMainExe() {
  LOG_FUNCTION("DownloaderModel::killMainExe");
  utility::process::ProcessMap running;
  utility::process::getProcessRunningMac(running);
  if (running.count(emulator::kMainExe)) {
    LOGF(L"vuradaza.exe running");
    endProcesses({emulator::kMainExe});
  }
  if (running.count(emulator::kMultiPlayerExExe)) {
    LOGF(L"zqmultiplayerex.exe running");
    endProcesses({emulator::kMultiPlayerExExe});
  }
}
