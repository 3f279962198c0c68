// Runs tasks on the UI thread: posted tasks in posting order, repeating timers,
// and owners that withdraw their queued tasks when they go away.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>

#include "utility/runable.h"

namespace utility {

using OwnerKey = uintptr_t;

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

  // Any thread. Takes the task; false when the message could not be posted.
  bool post(OwnerKey owner, Runable* task);
  // UI thread only. Returns the timer id, 0 when the system refuses a timer.
  UINT schedule(UINT intervalMs, Runable* task);
  void cancel(UINT timerId);
  // Any thread. Queued tasks of this owner are destroyed unrun when they arrive.
  void dropOwner(OwnerKey owner);

  DWORD uiThreadId() const { return uiThread_; }
  HWND window() const { return hwnd_; }
  // Pending count of an owner (-1: dropped); for diagnostics and tests.
  int ownerCount(OwnerKey owner);

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void runPosted(OwnerKey owner, Runable* task);
  void runTimer(UINT id);

  CRITICAL_SECTION lock_;
  DWORD uiThread_;
  HWND hwnd_ = nullptr;
  std::map<UINT, Runable*> timers_;
  UINT lastTimerId_ = 0;
  Runable* runningTimerTask_ = nullptr;  // the timer task running now (UI thread)
  bool runningTimerCancelled_ = false;
  std::map<OwnerKey, int> owners_;
};

// Process-wide owner key for tasks that belong to no object.
extern const OwnerKey kGlobalOwner;

// Posts to the process-wide dispatcher.
bool post(Runable* task);
bool post(OwnerKey owner, Runable* task);
bool post(OwnerKey owner, std::function<void()> fn);

// A repeating task on the process-wide (or a given) dispatcher; cancelled by stop or destruction.
class TimerHandle {
 public:
  explicit TimerHandle(Dispatcher* dispatcher = nullptr) : dispatcher_(dispatcher) {}
  ~TimerHandle() { stop(); }
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;

  bool start(UINT intervalMs, Runable* task);
  void stop();
  UINT id() const { return id_; }

 private:
  Dispatcher* target() const;
  Dispatcher* dispatcher_;
  UINT id_ = 0;
};

// Held by objects that post tasks; dropping it withdraws their queued tasks.
class OwnerGuard {
 public:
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
