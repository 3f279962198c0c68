/*
 * Keeps the model's observers as non-owning pointers in a vector and passes each notification on
 * to them. Each forwarding override wraps its arguments in a lambda for each(), which walks a
 * snapshot of the vector in insertion order. Because of that snapshot, add and remove may be
 * called from inside a notification.
 */
#include "model/downloader_observer.h"

#include <algorithm>

void DownloaderObserverList::add(DownloaderObserver* observer) {
  // A null pointer, or one already listed, is ignored.
  if (observer && !contains(observer)) observers_.push_back(observer);
}

void DownloaderObserverList::remove(DownloaderObserver* observer) {
  // Erase-remove drops the matching entry; an unlisted pointer leaves the vector as it was.
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

bool DownloaderObserverList::contains(const DownloaderObserver* observer) const {
  return std::find(observers_.begin(), observers_.end(), observer) != observers_.end();
}

template <typename Call>
void DownloaderObserverList::each(Call call) {
  // A copy: an observer may add or remove observers (itself included) from its notification.
  const std::vector<DownloaderObserver*> now = observers_;
  for (DownloaderObserver* observer : now)
    if (contains(observer)) call(*observer);
}

void DownloaderObserverList::onDownloadSizes(int percent, int64_t received, int64_t total) {
  each([&](DownloaderObserver& o) { o.onDownloadSizes(percent, received, total); });
}
void DownloaderObserverList::onDownloadPercent(int percent) {
  each([&](DownloaderObserver& o) { o.onDownloadPercent(percent); });
}
void DownloaderObserverList::onDownloadFinished() {
  each([](DownloaderObserver& o) { o.onDownloadFinished(); });
}
void DownloaderObserverList::onDownloadFailed(int64_t downloaded) {
  each([&](DownloaderObserver& o) { o.onDownloadFailed(downloaded); });
}
void DownloaderObserverList::onInstallFinished(bool success) {
  each([&](DownloaderObserver& o) { o.onInstallFinished(success); });
}
void DownloaderObserverList::onInstallNeeded(bool needed) {
  each([&](DownloaderObserver& o) { o.onInstallNeeded(needed); });
}
void DownloaderObserverList::onMainExeRunning(bool running) {
  each([&](DownloaderObserver& o) { o.onMainExeRunning(running); });
}
void DownloaderObserverList::onNoNetwork() {
  each([](DownloaderObserver& o) { o.onNoNetwork(); });
}
