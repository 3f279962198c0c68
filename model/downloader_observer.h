// What the model tells the window. Every notification arrives on the UI thread: the model's workers
// post it to the UI dispatcher under the model's owner key, so an observer never runs on a worker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class DownloaderObserver {
 public:
  // The download's progress from the WinINet attempts: percent and bytes received of total.
  virtual void onDownloadSizes(int percent, int64_t received, int64_t total) = 0;
  // The download's progress from the curl attempts.
  virtual void onDownloadPercent(int percent) = 0;
  virtual void onDownloadFinished() = 0;
  virtual void onDownloadFailed(int64_t downloaded) = 0;
  virtual void onInstallFinished(bool success) = 0;
  // Whether the chosen folder needs the installation (false: a current installation is there).
  virtual void onInstallNeeded(bool needed) = 0;
  // The running-emulator check's answer.
  virtual void onMainExeRunning(bool running) = 0;
  // The running-emulator check found no connection.
  virtual void onNoNetwork() = 0;

 protected:
  ~DownloaderObserver() = default;
};

// The model's observers (UI thread only). It is itself an observer: a notification given to it reaches
// every observer in the order they were added. An observer removed while a notification is handed
// out (a window closed by it) gets nothing more of it.
class DownloaderObserverList final : public DownloaderObserver {
 public:
  // Adding an observer twice keeps one entry.
  void add(DownloaderObserver* observer);
  void remove(DownloaderObserver* observer);
  size_t size() const { return observers_.size(); }
  bool contains(const DownloaderObserver* observer) const;

  void onDownloadSizes(int percent, int64_t received, int64_t total) override;
  void onDownloadPercent(int percent) override;
  void onDownloadFinished() override;
  void onDownloadFailed(int64_t downloaded) override;
  void onInstallFinished(bool success) override;
  void onInstallNeeded(bool needed) override;
  void onMainExeRunning(bool running) override;
  void onNoNetwork() override;

 private:
  template <typename Call>
  void each(Call call);

  std::vector<DownloaderObserver*> observers_;
};
