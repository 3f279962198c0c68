// The installer's state and logic without the window. The session (DownloadImpl) owns the one model of
// a run and hands references to it down; the window observes it (DownloaderObserver).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/language_tables.h"
#include "model/documents.h"
#include "model/download_state.h"
#include "model/downloader_observer.h"
#include "model/game_package.h"
#include "model/package_transfer.h"
#include "model/package_trust.h"
#include "model/installation.h"
#include "model/package_download.h"
#include "model/version_query.h"
#include "model/identity.h"
#include "model/install_folder.h"
#include "model/installer_steps.h"
#include "model/launch_settings.h"
#include "model/local_package.h"
#include "telemetry/event_sinks.h"
#include "telemetry/google_analytics.h"
#include "utility/dispatcher.h"
#include "utility/folder_security.h"
#include "utility/sequenced_worker.h"
#include "utility/thread_checker.h"
#include "utility/unique_resource.h"

namespace utility {
class CHttpDownloader;
}

extern const wchar_t kSingleInstanceName[];

class DownloaderModel {
 public:
  // The program's session makes one; tests make their own.
  DownloaderModel();
  ~DownloaderModel();
  DownloaderModel(const DownloaderModel&) = delete;
  DownloaderModel& operator=(const DownloaderModel&) = delete;

  // Identity, languages, analytics ids, install path, game package of the command line, reporter.
  void init(const wchar_t* commandLine);
  // init with an explicit executable path (tests).
  void initFrom(const std::wstring& exePath, const wchar_t* commandLine);
  // True when another installer runs (it has been told to show itself).
  [[nodiscard]] bool popupExistPwnd();
  // True when every worker ended; false when one was left running (then the model must stay: the
  // process ends with it).
  bool shutdown();

  // The start-up choice of the install folder (installfolder::chooseAtStartup). UI thread.
  void _calcInstallPath();
  // After a package switch: recompute the install path and take over the version-4 record.
  void resetPackagePaths();

  // ---- state -------------------------------------------------------------------------
  const std::wstring& openid() const { return openid_; }
  const std::wstring& package() const { return package_; }
  const std::wstring& googleId() const { return googleId_; }
  const std::wstring& uiLanguage() const { return uiLanguage_; }
  const std::wstring& uiLocale() const { return uiLocale_; }
  void setUiLocale(const std::wstring& locale);
  const std::wstring& fontFile() const { return profile_.fontFile; }
  const config::FontProfile& languageProfile() const { return profile_; }
  HINSTANCE instanceHandle() const { return instanceHandle_; }
  void setInstanceHandle(HINSTANCE h) { instanceHandle_ = h; }

  // The install folder is chosen on the UI thread and read there; a worker gets a copy when its job
  // starts (the download's and the installation's), so a later choice never changes a running job.
  const std::wstring& installPath() const { return folder_.path(); }
  // Stores a path; the existing-player flag follows whether path + "\vms\" exists. Raises
  // onInstallNeeded for the new folder (checkInstallNeeded). UI thread.
  void setInstallPath(const std::wstring& path);
  // Whether the chosen folder needs the installation: an installation there ("vms\" and the
  // emulator's program) whose product version is at least the version document's "ver" does not.
  // Logs the comparison and raises onInstallNeeded with the answer. UI thread.
  void checkInstallNeeded();
  const std::wstring& registryInstallPath() const { return startup_.registryPath; }
  const std::wstring& startupInstallPath() const { return startup_.recommended; }
  bool startupDriveIsSsd() const { return startup_.recommendedIsSsd; }
  bool existingPlayer() const { return folder_.existingPlayer(); }

  // ---- version information, package document, channel and customer information -------------
  // The version query's snapshot (model/version_query.h), read by any thread as copies.
  std::wstring version() const;
  std::wstring downloadUrl() const;
  std::wstring spareUrl() const;
  std::wstring versionShown() const;
  // "md5" of the edition entry that gave the package addresses; empty when that entry had none.
  std::string packageMd5() const;
  // Version 4 package record, kept by the version query for the 32-bit switch.
  void setVersion4Record(const std::wstring& version, const std::wstring& url, const std::wstring& spare,
                         const std::string& md5 = std::string());
  bool versionReady() const { return query_.ready(); }
  documents::LaunchSettings launchSettings() const;
  std::wstring channelOpenid() const;
  std::wstring installErrorText() const;
  std::wstring customerLink() const;

  // Starts the version query (VersionQuery) with this model's identity.
  void startVersionQuery();
  // The parse step: runs on the UI thread with the version answer.
  void parseVersionAnswer(const std::string& answer);

  // ---- package download (PackageDownload, model/package_download.h) ------------------------
  void startDownloadPlayer(bool resume) { download_.start(resume); }
  int downloadPercent() const { return download_.percent(); }
  // The package download's route (model/package_transfer.h); any thread.
  PackageRoute downloadRoute() const { return download_.route(); }
  void setDownloadRouteForTests(PackageRoute route) { download_.setRoute(route); }
  bool downloading() const { return download_.downloading(); }
  // True once the download worker's last job has ended (or none ran).
  bool downloadIdle() const { return download_.idle(); }
  // True once the version query's job has ended (or none ran).
  bool queryIdle() const { return query_.idle(); }

  std::vector<GamePackage> gamePackages() const;
  DownloadState downloadState() const { return downloadState_.load(); }
  // Tick count when the setup process was started (0 before).
  DWORD installStartTick() const { return installation_.startTick(); }

  // ---- installation and the running emulator (Installation, EmulatorCheck: installation.h) -------
  // Marks the model as installing (DownloadState::installing) and starts the setup and configuration on the
  // install worker with copies of the folder and the identity; the result arrives as onInstallFinished.
  void startInstall() { installation_.start(); }
  // Starts the installed emulator with the argument text; 0 when it was started. UI thread.
  int runPlayer(const std::wstring& arguments) { return installation_.runPlayer(folder_, arguments); }
  // The emulator started with the desktop shell's token (never elevated); 0 started, -1 not (logged).
  // runPlayer's start from Windows 8 on and the game packages' final launch.
  int startEmulatorUnelevated(const std::wstring& exe, const std::wstring& args) {
    return installation_.startEmulatorUnelevated(exe, args);
  }
  // runPlayer with "downloadpackage=P|package=P" for the model's package P, else with nothing.
  void runPlayerWithPackage();
  // Stops a previous check (waiting for it) and starts a new one on the check worker.
  void startCheckMainExe() { check_.start(); }
  // Ends the running emulator and its multi-instance program (UI thread, synchronous).
  void killMainExe() { installation_.killMainExe(); }
  // The setup's window messages (11124 failure, 11125 success), recorded by the channel handler on
  // the UI thread; the install result counts them.
  void noteSetupMessage(unsigned message) { installation_.noteSetupMessage(message); }
  bool installing() const { return installation_.installing(); }

  // Launch settings and channel openid of the package document and channel query, written and
  // read together under one lock.
  void setLaunchSettings(const LaunchSettings& settings);
  void setChannelOpenId(const std::wstring& id);
  std::wstring channelOpenId() const;
  // The downloaded setup package: install folder + the configuration's setup file name.
  std::wstring packageFile() const;
  void setPackageFileForTests(const std::wstring& path) { installation_.setPackageFileForTests(path); }

  // ---- the package's checks (PackageDownload, model/package_run.cpp) ------------------------
  // Where the package is downloaded to and run from: the install folder, or the staging folder.
  std::wstring packageFolder() const { return download_.packageFolderFor(folder_); }
  // Whether programs of `folder` may run with the installer's rights: the install folder this run
  // made protected (still without a reparse point on its path), or a folder that passes the checks.
  bool folderTrustedForRuns(const std::wstring& folder) const { return download_.folderTrustedForRuns(folder); }
  bool installFolderTrustedForRuns() const { return folderTrustedForRuns(folder_.path()); }
  // The check of `path` kept from the download, or a fresh one when none is kept for that path.
  trust::CheckedFile takeCheckedPackage(const std::wstring& path) { return download_.takeCheckedPackage(path); }
  // The signers the checks accept (the compiled profile's packageSigners; tests replace them).
  void setPackageSignersForTests(std::vector<std::string> signers) { download_.setPackageSigners(std::move(signers)); }
  const std::vector<std::string>& packageSigners() const { return download_.packageSigners(); }
  // The install folder's trust (utility::foldersec::checkPath in the program; tests replace it, as
  // Wine reports every folder as owned by the user).
  void setFolderCheckForTests(std::function<utility::foldersec::PathCheck(const std::wstring&)> check) {
    download_.setFolderCheck(std::move(check));
  }
  // Replaces the signature check (tests of the transfers that serve generated, unsigned bodies).
  void setSignatureCheckForTests(trust::SignatureCheck check) { download_.setSignatureCheck(std::move(check)); }

  // ---- language bundle -------------------------------------------------------------------
  // Parses a string bundle ("StringBundle" root, "String" children with an "id" attribute) into
  // the string table; a later entry replaces an earlier one with the same id. False (table kept)
  // when the text is not XML or has no root element.
  bool loadLanguage(const std::wstring& text);
  const std::map<std::wstring, std::wstring>& languageStrings() const { return languageStrings_; }

  // ---- analytics -----------------------------------------------------------------------
  void sendAnalyticsEvent(const std::wstring& name, const std::wstring& label);
  void sendAnalyticsEventDirect(const std::wstring& name, const std::wstring& label);
  vbox::GoogleAnalytics& analytics() { return analytics_; }

  // ---- seams -----------------------------------------------------------------------------
  void setInstallPathSources(InstallPathSources sources) { sources_ = std::move(sources); }
  // The system's UI language id (GetUserDefaultUILanguage in the program).
  void setSystemUiLanguage(std::function<unsigned short()> query) { systemUiLanguage_ = std::move(query); }
  // Whether init starts the event reporter (the program does; most tests do not).
  void setStartsReporter(bool starts) { startsReporter_ = starts; }
  // The PC identity sent as the channel query's `m` (the analytics client's in the program).
  void setPcIdSource(std::function<std::wstring()> source) { pcIdSource_ = std::move(source); }
  // Whether the system reports an internet connection (InternetGetConnectedState in the program).
  void setConnectedQuery(std::function<bool()> query) {
    check_.setConnectedQuery(query);
    download_.setConnectedQuery(std::move(query));
  }
  // The folder searched for a package beside the installer (the installer's own folder when empty).
  void setInstallerFolder(const std::wstring& folder) { download_.setInstallerFolder(folder); }
  // The signature check of a package beside the installer (localpkg::checkPackageSignature when empty).
  void setPackageSignatureCheck(localpkg::SignatureCheck check) {
    download_.setPackageSignatureCheck(std::move(check));
  }
  // Where the query's and the download's events go in place of the process's reporter and
  // analytics client (tests).
  void setEventSinks(const telemetry::EventSinks& sinks) {
    sinks_ = sinks;
    customSinks_ = true;
  }
  // Milliseconds of the retry timer and of the grace sleep without a connection.
  void setDownloadTimings(unsigned retryMs, unsigned offlineGraceMs) { download_.setTimings(retryMs, offlineGraceMs); }
  // The Windows version runPlayer decides by (GetVersionExW in the program).
  void setWindowsVersion(std::function<void(unsigned& major, unsigned& minor)> query) {
    installation_.setWindowsVersion(std::move(query));
  }
  // How long the setup is waited for (600 000 ms in the program).
  void setSetupWaitLimit(DWORD ms) { installation_.setSetupWaitLimit(ms); }
  // The program that ends processes (the system's taskkill.exe in the program).
  void setProcessEndingProgram(const std::wstring& path) { installation_.setProcessEndingProgram(path); }
  // The desktop shell whose token starts the emulator: its full path and its executable name.
  void setShellNames(const std::wstring& path, const std::wstring& name) { installation_.setShellNames(path, name); }

  // ---- observers (UI thread) ---------------------------------------------------------------
  // The window adds itself once it is built and removes itself at its tear-down.
  void addObserver(DownloaderObserver* observer) {
    uiThread_.check("DownloaderModel::addObserver");
    observers_.add(observer);
  }
  void removeObserver(DownloaderObserver* observer) {
    uiThread_.check("DownloaderModel::removeObserver");
    observers_.remove(observer);
  }
  size_t observerCount() const { return observers_.size(); }
  // Hands a notification to every observer: the model's tasks on the UI thread call it, and tests
  // raise a notification through it as the model would.
  DownloaderObserver& observers() { return observers_; }

  // How many models this process has made (a session makes exactly one).
  static unsigned constructedCount();

 private:
  void applyFileName(const std::wstring& baseName);
  void applyCommandLine(const wchar_t* commandLine);
  // What the version query takes from this model when it starts.
  VersionQuery::Job queryJob();
  // The query's failure event (model/download_events.cpp).
  void reportVersionQueryFailed();
  telemetry::EventSinks eventSinks() const;
  telemetry::EventSinks sinks_;
  bool customSinks_ = false;
  // Cancels every transfer of the query and download workers (any thread).
  void cancelTransfers();
  // Stops the query and download workers (bounded); true when both ended.
  bool stopTransferWorkers();

  VersionQuery query_;
  std::function<std::wstring()> pcIdSource_;

  // Requests the stop of the install and check workers and waits (bounded) for each.
  bool stopInstallThreads();

  std::wstring package_;
  utility::UniqueHandle instanceMutex_;
  InstallFolder folder_;                 // uiThread_; workers take copies
  installfolder::StartupChoice startup_;  // uiThread_
  std::wstring openid_ = L"100";
  std::wstring uiLanguage_;
  std::wstring uiLocale_;
  std::wstring googleId_;
  std::map<std::wstring, std::wstring> languageStrings_;
  vbox::GoogleAnalytics analytics_;
  std::atomic<DownloadState> downloadState_{DownloadState::idle};
  DownloaderObserverList observers_;
  HINSTANCE instanceHandle_ = nullptr;
  config::FontProfile profile_;

  InstallPathSources sources_;
  std::function<unsigned short()> systemUiLanguage_;
  bool startsReporter_ = true;
  // The parts after what they refer to (the query, the observers, the download state).
  PackageDownload download_;
  Installation installation_;
  EmulatorCheck check_;
  // The thread the model was made on (the UI thread): the install folder's writes, the install-needed
  // check and the observer list are checked against it (the installation checks its own).
  utility::ThreadChecker uiThread_;
};
