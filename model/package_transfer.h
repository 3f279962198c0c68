// What the query and download parts share: whether a worker's job is queued or running, and the
// package download's route.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "net/fetcher.h"
#include "net/http_downloader.h"

// Whether a worker's job is queued or running. The job holds the mark `mark()` gives; the flag
// clears when the job is destroyed, whether it ran or was dropped unrun. Any thread.
class JobFlag {
 public:
  bool busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
  }
  std::shared_ptr<JobFlag> mark() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = true;
    }
    return std::shared_ptr<JobFlag>(this, [](JobFlag* f) { f->clear(); });
  }
  // Waits up to ms for the flag to clear; true when it is clear.
  bool waitIdle(unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy_; });
  }

 private:
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool busy_ = false;
};

// Which address and transport carry the package download: the attempt that is moving bytes (its
// progress), and after a chain the winner (or, when none won, the last attempt that ran). Read by
// the download events and by the window's cancel report; written by the download thread only.
struct PackageRoute {
  bool spare = false;
  bool wininet = true;
};

// Chain index -> route, for a chain of [main, spare] on one transport.
inline PackageRoute routeOfAttempt(bool wininet, int index) { return PackageRoute{index == 1, wininet}; }
// The attempt a finished chain names: the winner, else the last that ran, else -1.
inline int attemptOfResult(const net::FallbackResult& r) {
  if (r.winner >= 0) return r.winner;
  for (int i = static_cast<int>(r.attempts.size()) - 1; i >= 0; --i)
    if (r.attempts[static_cast<size_t>(i)].ran) return i;
  return -1;
}
