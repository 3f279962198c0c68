#include "utility/worker_thread.h"

#include <process.h>

#include "utility/log.h"

namespace utility {

WorkerThread::~WorkerThread() {
  if (stop(0)) return;
  // Still running at the destruction: what it uses is left to it; the process end takes it.
  (void)stopEvent_.release();
  task_ = nullptr;
}

unsigned __stdcall WorkerThread::threadMain(void* self) {
  static_cast<WorkerThread*>(self)->task_->run();
  return 0;
}

bool WorkerThread::start(Runable* task) {
  if (!task) return false;
  if (thread_) {
    if (!stopRequested_ || WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0) return false;
    (void)stop(0);  // the thread left running by an earlier stop has returned since
  }
  stopRequested_ = false;
  stopEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  task_ = task;
  uintptr_t h = _beginthreadex(nullptr, 0, &WorkerThread::threadMain, this, 0, nullptr);
  if (h == 0) {
    task_ = nullptr;
    stopEvent_.reset();
    return false;
  }
  thread_.reset(reinterpret_cast<HANDLE>(h));
  return true;
}

void WorkerThread::requestStop() {
  stopRequested_ = true;
  if (stopEvent_) SetEvent(stopEvent_.get());
}

bool WorkerThread::isRunning() const {
  return thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

bool WorkerThread::join(unsigned limitMs) {
  return !thread_ || WaitForSingleObject(thread_.get(), limitMs) == WAIT_OBJECT_0;
}

bool WorkerThread::stop(unsigned limitMs) {
  if (thread_) {
    if (WaitForSingleObject(thread_.get(), limitMs) != WAIT_OBJECT_0) {
      LOGF("utility::WorkerThread::stop", __LINE__, L"thread still running %u ms after the stop: left running",
           limitMs);
      stopRequested_ = true;  // it keeps seeing the stop
      return false;
    }
    thread_.reset();
  }
  if (task_) {
    task_->release();
    task_ = nullptr;
  }
  stopEvent_.reset();
  stopRequested_ = false;
  return true;
}

}  // namespace utility
