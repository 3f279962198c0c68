// A model observer that runs the functions a test sets; a notification without one does nothing, or
// goes on to `next` when a test stands between the model and another observer (a window).
#pragma once
#include <cstdint>
#include <functional>

#include "model/downloader_observer.h"

namespace testsupport {

// Each override runs its function when set, else forwards to `next` when set, else does nothing; a
// set function stops the forwarding, so a test that wants to observe and still pass a notification
// on must call `next` itself.
struct FunctionObserver : DownloaderObserver {
  std::function<void(int percent, int64_t received, int64_t total)> downloadSizes;
  // Separate from downloadSizes: setting one does not catch the other notification.
  std::function<void(int percent)> downloadPercent;
  std::function<void()> downloadFinished;
  std::function<void(int64_t downloaded)> downloadFailed;
  std::function<void(bool success)> installFinished;
  std::function<void(bool needed)> installNeeded;
  std::function<void(bool running)> mainExeRunning;
  std::function<void()> noNetwork;
  // Never deleted here; it must stay alive as long as notifications can reach this observer.
  DownloaderObserver* next = nullptr;

  void onDownloadSizes(int percent, int64_t received, int64_t total) override {
    if (downloadSizes) downloadSizes(percent, received, total);
    else if (next) next->onDownloadSizes(percent, received, total);
  }
  void onDownloadPercent(int percent) override {
    if (downloadPercent) downloadPercent(percent);
    else if (next) next->onDownloadPercent(percent);
  }
  void onDownloadFinished() override {
    if (downloadFinished) downloadFinished();
    else if (next) next->onDownloadFinished();
  }
  void onDownloadFailed(int64_t downloaded) override {
    // The byte count is handed on unchanged to whichever handler takes the call.
    if (downloadFailed) downloadFailed(downloaded);
    else if (next) next->onDownloadFailed(downloaded);
  }
  void onInstallFinished(bool success) override {
    if (installFinished) installFinished(success);
    else if (next) next->onInstallFinished(success);
  }
  void onInstallNeeded(bool needed) override {
    if (installNeeded) installNeeded(needed);
    else if (next) next->onInstallNeeded(needed);
  }
  void onMainExeRunning(bool running) override {
    if (mainExeRunning) mainExeRunning(running);
    else if (next) next->onMainExeRunning(running);
  }
  void onNoNetwork() override {
    if (noNetwork) noNetwork();
    else if (next) next->onNoNetwork();
  }
};

}  // namespace testsupport
