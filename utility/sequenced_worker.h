// One thread that runs queued tasks in order, can be woken, and stops within a bound.
//
// Usage (an owner with background work, e.g. a model thread):
//
//   class Owner {
//     utility::SequencedWorker worker_{"Owner"};      // the name appears in the worker's log lines
//    public:
//     Owner() { (void)worker_.start(); }
//     void refresh() { (void)worker_.post([this] { queryServer(); }); }       // any thread
//     ~Owner() { worker_.stop(1000); }                 // before the members the tasks use go away
//     // hand &worker_.cancelToken() to a transfer (a fetch chain, QXCurlDownloader::setCancelToken)
//     // or poll it in long loops
//   };
//
// Tasks run one at a time, in posting order, on the worker's thread. A periodic owner (a reporter that
// sends every N seconds) passes a `cycle` to start: it runs whenever no task is queued, and waits inside
// with waitForWake(ms), which returns early on wake() or a stop request.
//
// Stopping is bounded: stop(limit, grace)
//   1. requests the stop (stopRequested() turns true, waitForWake returns, tasks not yet started are
//      dropped and freed unrun, later posts are refused and their tasks freed);
//   2. waits up to `limit` ms for the thread to return;
//   3. raises the abort flag (a transfer in progress ends; loops that poll it return) and logs it, then
//      waits up to `grace` ms more;
//   4. only if the thread still runs: logs that and leaves it running (it is never ended forcibly). The
//      worker keeps the thread: start refuses until it has returned, and the destruction waits for
//      it. At process exit such a thread ends with the process (ExitProcess after the log's flush).
// After the thread returned by itself, the `atStop` function of start has run on it (a last drain).
// A stopped worker can be started again; start clears the stop request, the wake and the abort flag.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "utility/cancel_token.h"
#include "utility/task.h"
#include "utility/unique_resource.h"

namespace utility {

class SequencedWorker {
 public:
  using Task = utility::Task;
  static constexpr size_t kUnbounded = static_cast<size_t>(-1);
  static constexpr unsigned kDefaultLimitMs = 5000;
  static constexpr unsigned kDefaultGraceMs = 1000;

  explicit SequencedWorker(std::string name);
  // Stops with the default limit and grace.
  ~SequencedWorker();
  SequencedWorker(const SequencedWorker&) = delete;
  SequencedWorker& operator=(const SequencedWorker&) = delete;

  // Starts the thread. False while a thread is held (call stop first) or when none could be created.
  [[nodiscard]] bool start(Task cycle = nullptr, Task atStop = nullptr);
  // Any thread. Queues a task; false (the task is freed at once) after a stop request, when the worker
  // was never started, or when `maxPending` tasks are already waiting.
  [[nodiscard]] bool post(Task task, size_t maxPending = kUnbounded);
  // Any thread. Makes the current or the next waitForWake return at once.
  void wake();
  // Worker thread (from a cycle or a task): waits up to `ms` for wake() or a stop request; consumes the wake.
  // True when woken or stopping, false on time-out.
  bool waitForWake(unsigned ms);

  // Any thread. Sets the stop request and wakes the thread; does not wait.
  void requestStop();
  bool stopRequested() const { return stop_.load(); }
  // The worker's cancel token: cancelled by stop when the limit has passed (owners may also cancel
  // it themselves, raiseAbort); cleared by start. Owners hand it to what their tasks block on.
  CancelToken& cancelToken() { return abort_; }
  const CancelToken& cancelToken() const { return abort_; }
  const std::atomic<bool>* abortFlag() const { return abort_.flag(); }
  void raiseAbort() { abort_.cancel(); }
  bool aborted() const { return abort_.cancelled(); }

  // Owner's thread. Bounded stop as described above. True when the thread returned (or none was
  // running), false when it was left running.
  bool stop(unsigned limitMs = kDefaultLimitMs, unsigned graceMs = kDefaultGraceMs);
  // Waits up to limitMs for the thread to return; true when it has or none is held.
  [[nodiscard]] bool join(unsigned limitMs);

  bool isRunning() const;
  bool onWorkerThread() const { return threadId_.load() == GetCurrentThreadId(); }
  // Tasks queued and not yet started.
  size_t pendingCount() const;
  const std::string& name() const { return name_; }

 private:
  static unsigned __stdcall threadMain(void* self);
  void run();
  void dropQueued();

  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  bool woken_ = false;
  bool accepting_ = false;
  Task cycle_;
  Task atStop_;
  std::atomic<bool> stop_{false};
  CancelToken abort_;
  std::atomic<DWORD> threadId_{0};
  UniqueHandle thread_;
};

}  // namespace utility
