// The installation and the running emulator, two parts of the model. `Installation` runs the setup
// and the emulator's configuration as one job at a time on its own worker (the package checked on a
// held handle, the setup waited for, the channel id, the launch images, data.ini, the shortcut) and
// starts and ends the emulator; `EmulatorCheck` looks for the running emulator on a worker of its own.
// Each posts its results to the UI thread under its own owner key.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "model/download_state.h"
#include "model/downloader_observer.h"
#include "model/install_folder.h"
#include "model/installer_steps.h"
#include "model/launch_settings.h"
#include "model/package_download.h"
#include "model/package_trust.h"
#include "model/version_query.h"
#include "utility/dispatcher.h"
#include "utility/sequenced_worker.h"
#include "utility/thread_checker.h"

class Installation {
 public:
  // What an installation takes from the model when its job starts (UI thread): copies.
  struct Job {
    InstallFolder folder;
    std::wstring openid;
    std::wstring uiLanguage;
    std::wstring googleId;
  };
  // The model's parts this one reads and tells; they outlive it.
  struct Context {
    VersionQuery& query;          // the launch settings and the channel id
    PackageDownload& download;    // the package folder and the held, checked package
    DownloaderObserverList& observers;
    std::atomic<DownloadState>& state;
    std::function<Job()> job;     // UI thread
  };

  explicit Installation(Context context);
  ~Installation() { stop(); }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // UI thread. Marks the model as installing and starts the job; the result arrives as
  // onInstallFinished. One run at a time.
  void start();
  // Any thread: the stop request, and the abort that ends the job's fetches and the setup's wait.
  void requestStop();
  // Stops the worker (bounded); true when it ended.
  bool stop();
  // The setup's window messages (11124 failure, 11125 success); UI thread.
  void noteSetupMessage(unsigned message);
  bool installing() const { return installing_; }
  DWORD startTick() const { return startTick_.load(); }

  // The downloaded setup package for a folder: its package folder + the setup file name.
  std::wstring packageFileFor(const InstallFolder& folder) const;
  void setPackageFileForTests(const std::wstring& path) { packageFileForTests_ = path; }

  // ---- the emulator (UI thread) ----------------------------------------------------------------
  // Starts the emulator of `folder` with the argument text; 0 when it was started.
  int runPlayer(const InstallFolder& folder, const std::wstring& arguments);
  int startEmulatorUnelevated(const std::wstring& exe, const std::wstring& args);
  // Ends the running emulator and its multi-instance program (synchronous).
  void killMainExe();

  // ---- seams --------------------------------------------------------------------------------------
  void setWindowsVersion(std::function<void(unsigned& major, unsigned& minor)> query) {
    windowsVersion_ = std::move(query);
  }
  void setSetupWaitLimit(DWORD ms) { setupWaitLimitMs_ = ms; }
  void setProcessEndingProgram(const std::wstring& path) { processEndingProgram_ = path; }
  void setShellNames(const std::wstring& path, const std::wstring& name) {
    shellPath_ = path;
    shellName_ = name;
  }

 private:
  void run(const Job& job);
  install::SetupRun runSetup(trust::CheckedFile& package, const std::wstring& params, DWORD& exitCode,
                             const Job& job);
  void endProcesses(const std::vector<std::wstring>& names);
  bool fetchToFile(const std::wstring& url, const std::wstring& target);
  void rewriteEmulatorConfig(const InstallFolder& folder, const std::wstring& channelOpenId);
  void writeSettings(const std::wstring& dataFolder, const LaunchSettings& settings);
  int runPlayerElevated(const InstallFolder& folder, const std::wstring& exe, const std::wstring& args);

  Context context_;
  std::atomic<DWORD> startTick_{0};
  bool installing_ = false;
  bool setupReportedError_ = false;    // uiThread_
  bool setupReportedSuccess_ = false;  // uiThread_
  std::atomic<bool> runActive_{false};  // from start until its result is handed on
  std::wstring packageFileForTests_;
  std::function<void(unsigned& major, unsigned& minor)> windowsVersion_;
  DWORD setupWaitLimitMs_ = 600000;
  std::wstring processEndingProgram_;
  std::wstring shellPath_;
  std::wstring shellName_;
  utility::ThreadChecker uiThread_;
  utility::OwnerGuard owner_;
  // The worker's cancel token ends the job's fetches and the setup's wait.
  utility::SequencedWorker worker_{"install"};
};

class EmulatorCheck {
 public:
  explicit EmulatorCheck(DownloaderObserverList& observers) : observers_(observers) {}
  ~EmulatorCheck() { stop(); }
  EmulatorCheck(const EmulatorCheck&) = delete;
  EmulatorCheck& operator=(const EmulatorCheck&) = delete;

  // UI thread. Stops a previous check (waiting for it) and starts a new one.
  void start();
  void requestStop() { worker_.requestStop(); }
  // Stops the worker (bounded); true when it ended.
  bool stop();
  // Whether the system reports an internet connection.
  void setConnectedQuery(std::function<bool()> query) { connectedQuery_ = std::move(query); }

 private:
  void run();
  // Waits up to ms on the worker's thread; true when the worker is stopping.
  bool waitForStop(DWORD ms);

  DownloaderObserverList& observers_;
  std::function<bool()> connectedQuery_;
  std::atomic<int> runs_{0};
  utility::OwnerGuard owner_;
  utility::SequencedWorker worker_{"check"};
};
