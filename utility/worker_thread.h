// A stoppable thread that runs one task; stopping it is always bounded.
#pragma once
#include <windows.h>

#include <atomic>

#include "utility/runable.h"
#include "utility/unique_resource.h"

namespace utility {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // False (the task stays with the caller) while a previous thread has not been stopped or still runs.
  [[nodiscard]] bool start(Runable* task);
  void requestStop();
  bool isStopRequested() const { return stopRequested_.load(); }
  // Waits up to limitMs for the thread and releases the task; true when it ended. A thread that
  // has not ended is logged and left running (never ended forcibly): it keeps its task, its stop
  // event and this object (start refuses until it has returned), and it ends with the process at
  // the latest.
  bool stop(unsigned limitMs);
  // Waits up to limitMs for the thread to end; true when it has ended or none is held.
  [[nodiscard]] bool join(unsigned limitMs);

  HANDLE stopEvent() const { return stopEvent_.get(); }
  bool isRunning() const;

 private:
  static unsigned __stdcall threadMain(void* self);

  Runable* task_ = nullptr;
  UniqueHandle thread_;
  UniqueHandle stopEvent_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace utility
