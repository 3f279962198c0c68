// Runs tasks on the UI thread: posted tasks in posting order, repeating timers,
// and owners that withdraw their queued tasks when they go away.
//
// Owner keys come from newOwnerKey() (an OwnerGuard takes one), never from an object's address: a key is
// never handed out twice. Every posted task is also stamped with its owner's generation, which dropOwner
// advances, so a task queued before a drop never runs, even when the same key posts again afterwards.
//
// schedule, cancel and the timers are UI-thread-only. Checked builds (NDEBUG not defined, or
// ORVANE_THREAD_CHECKS defined) log a call from another thread and refuse it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "utility/task.h"

namespace utility {

using OwnerKey = uintptr_t;

// Process-wide owner key for tasks that belong to no object.
inline constexpr OwnerKey kGlobalOwner = 1;
// A key no other owner has had in this process (never 0 or kGlobalOwner). Any thread.
OwnerKey newOwnerKey();

#if !defined(NDEBUG) || defined(ORVANE_THREAD_CHECKS)
#define ORVANE_UI_THREAD_CHECKS 1
#else
#define ORVANE_UI_THREAD_CHECKS 0
#endif
// Whether the UI-thread checks are compiled into this translation unit's build.
constexpr bool kUiThreadChecks = ORVANE_UI_THREAD_CHECKS != 0;

class Dispatcher {
 public:
  static constexpr UINT kRunTaskMessage = 8888;

  // Creates the process-wide dispatcher on the calling thread (the UI thread).
  static Dispatcher* create();
  static Dispatcher* instance();

  // A dispatcher of its own, bound to the calling thread (tests use these).
  Dispatcher();
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Any thread. Takes the task; false when the message could not be posted (the task is then freed:
  // posting is fire-and-forget, so the result may be ignored).
  bool post(OwnerKey owner, Task task);
  // UI thread only. Returns the timer id, 0 when the system refuses a timer (or, in checked builds,
  // when called from another thread; the task is then freed).
  [[nodiscard]] UINT schedule(UINT intervalMs, Task task);
  // UI thread only. An unknown id does nothing.
  void cancel(UINT timerId);
  // Any thread. Queued tasks of this owner are destroyed unrun when they arrive.
  void dropOwner(OwnerKey owner);

  DWORD uiThreadId() const { return uiThread_; }
  HWND window() const { return hwnd_; }
  // Pending count of an owner (-1: dropped); for diagnostics and tests.
  int ownerCount(OwnerKey owner);
  // Calls made off the UI thread that the checks caught (checked builds only).
  int threadViolations() const { return threadViolations_.load(); }

 private:
  struct Owner {
    int count = 0;             // tasks of the current generation still queued; -1 after a drop
    unsigned generation = 0;   // advanced by every drop
  };
  class StampedTask;

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void runPosted(OwnerKey owner, StampedTask* task);
  void runTimer(UINT id);
  // True on the UI thread; in checked builds a call from elsewhere is logged and counted.
  bool onUiThread(const char* function);

  CRITICAL_SECTION lock_;
  DWORD uiThread_;
  HWND hwnd_ = nullptr;
  // Shared with a running timer's call, so that a task cancelling its own timer is freed when it returns.
  std::map<UINT, std::shared_ptr<Task>> timers_;
  UINT lastTimerId_ = 0;
  std::map<OwnerKey, Owner> owners_;
  std::atomic<int> threadViolations_{0};
};

// Posts to the process-wide dispatcher (fire-and-forget, as Dispatcher::post).
bool post(Task task);
bool post(OwnerKey owner, Task task);

// A repeating task on the process-wide (or a given) dispatcher; cancelled by stop or destruction.
class TimerHandle {
 public:
  explicit TimerHandle(Dispatcher* dispatcher = nullptr) : dispatcher_(dispatcher) {}
  ~TimerHandle() { stop(); }
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;

  [[nodiscard]] bool start(UINT intervalMs, Task task);
  void stop();
  UINT id() const { return id_; }

 private:
  Dispatcher* target() const;
  Dispatcher* dispatcher_;
  UINT id_ = 0;
};

// Held by objects that post tasks; dropping it withdraws their queued tasks. The default constructor takes
// a fresh key from newOwnerKey().
class OwnerGuard {
 public:
  explicit OwnerGuard(Dispatcher* dispatcher = nullptr) : key_(newOwnerKey()), dispatcher_(dispatcher) {}
  explicit OwnerGuard(OwnerKey key, Dispatcher* dispatcher = nullptr) : key_(key), dispatcher_(dispatcher) {}
  ~OwnerGuard() { release(); }
  OwnerGuard(const OwnerGuard&) = delete;
  OwnerGuard& operator=(const OwnerGuard&) = delete;

  OwnerKey key() const { return key_; }
  void release();

 private:
  OwnerKey key_;
  Dispatcher* dispatcher_;
};

}  // namespace utility
