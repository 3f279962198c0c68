#include "utility/sequenced_worker.h"

#include <process.h>

#include <chrono>
#include <memory>

#include "utility/log.h"

namespace utility {
namespace {

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool waitThread(HANDLE thread, unsigned ms) { return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }

}  // namespace

SequencedWorker::SequencedWorker(std::string name) : name_(std::move(name)) {}

SequencedWorker::~SequencedWorker() {
  LOG_FUNCTION("utility::SequencedWorker::~SequencedWorker");
  if (stop(kDefaultLimitMs, kDefaultGraceMs)) return;
  // The thread still uses this object: its members cannot go before it has returned.
  LOGF(L"%s: waiting for the thread left running",
       widen(name_).c_str());
  if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
}

bool SequencedWorker::start(Task cycle, Task atStop) {
  LOG_FUNCTION("utility::SequencedWorker::start");
  if (thread_) {
    // Held after a stop that left it running: a new thread only once it has returned.
    if (!stopRequested() || !waitThread(thread_.get(), 0)) return false;
    thread_.reset();
    threadId_ = 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    abort_.reset();
    woken_ = false;
    accepting_ = true;
    cycle_ = std::move(cycle);
    atStop_ = std::move(atStop);
  }
  uintptr_t h = _beginthreadex(nullptr, 0, &SequencedWorker::threadMain, this, 0, nullptr);
  if (h == 0) {
    LOGF(L"%s: thread not started, errno = %d", widen(name_).c_str(),
         errno);
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    cycle_ = nullptr;
    atStop_ = nullptr;
    return false;
  }
  thread_.reset(reinterpret_cast<HANDLE>(h));
  return true;
}

unsigned __stdcall SequencedWorker::threadMain(void* self) {
  static_cast<SequencedWorker*>(self)->run();
  return 0;
}

void SequencedWorker::run() {
  threadId_ = GetCurrentThreadId();
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cycle_) cv_.wait(lock, [&] { return !queue_.empty() || stop_.load(); });
      if (stop_) break;
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (task)
      task();
    else
      cycle_();
  }
  dropQueued();
  if (atStop_) atStop_();
}

bool SequencedWorker::post(Task task, size_t maxPending) {
  if (!task) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (accepting_ && !stop_ && queue_.size() < maxPending) {
      queue_.push_back(std::move(task));
      cv_.notify_all();
      return true;
    }
  }
  return false;  // `task` is destroyed here, outside the lock
}

void SequencedWorker::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

bool SequencedWorker::waitForWake(unsigned ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool signalled =
      cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return woken_ || stop_.load(); });
  woken_ = false;
  return signalled;
}

void SequencedWorker::requestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  accepting_ = false;
  cv_.notify_all();
}

void SequencedWorker::dropQueued() {
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }
  // Freed outside the lock: a task's captures may post again (and be refused).
}

bool SequencedWorker::isRunning() const { return thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT; }

bool SequencedWorker::join(unsigned limitMs) { return !thread_ || waitThread(thread_.get(), limitMs); }

size_t SequencedWorker::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool SequencedWorker::stop(unsigned limitMs, unsigned graceMs) {
  LOG_FUNCTION("utility::SequencedWorker::stop");
  requestStop();
  if (onWorkerThread()) {
    // A task cannot wait for its own thread; the owner's stop does the rest.
    LOGF(L"%s: stop called on the worker's own thread, only requested",
         widen(name_).c_str());
    return false;
  }
  bool returned = true;
  if (thread_ && !waitThread(thread_.get(), limitMs)) {
    abort_.cancel();
    LOGF(L"%s still busy %u ms after the stop request: abort raised",
         widen(name_).c_str(), limitMs);
    if (!waitThread(thread_.get(), graceMs)) {
      // Never ended forcibly: whatever its task holds (locks, files, the heap's lock) would stay
      // held. It keeps this worker until it returns.
      LOGF(L"%s did not end %u ms after the abort: left running",
           widen(name_).c_str(), graceMs);
      return false;
    }
  }
  thread_.reset();
  threadId_ = 0;
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The ended thread held the lock: its state cannot be touched any more.
    LOGF(L"%s: ended while holding its lock, queue left as is",
         widen(name_).c_str());
    return returned;
  }
  std::deque<Task> dropped;
  dropped.swap(queue_);
  Task cycle = std::move(cycle_), atStop = std::move(atStop_);
  cycle_ = nullptr;
  atStop_ = nullptr;
  lock.unlock();
  return returned;
}

}  // namespace utility
