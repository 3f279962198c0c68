// A stoppable thread that runs one task; stopping it is always bounded.
#pragma once
#include <windows.h>

#include <atomic>

#include "utility/runable.h"

namespace utility {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False (the task stays with the caller) while a previous thread has not been stopped.
  bool start(Runable* task);
  void requestStop();
  bool isStopRequested() const { return stopRequested_.load(); }
  // Waits up to limitMs for the thread, then ends it forcibly; releases the task.
  void stop(unsigned limitMs);
  // Waits up to limitMs for the thread to end; true when it has ended or none is held.
  bool join(unsigned limitMs);

  HANDLE stopEvent() const { return stopEvent_; }
  bool isRunning() const;

 private:
  static unsigned __stdcall threadMain(void* self);

  Runable* task_ = nullptr;
  HANDLE thread_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace utility
