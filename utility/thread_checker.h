// Checks that an object's thread-bound members are called on the thread the object belongs to.
//
//   class Model {
//     utility::ThreadChecker uiThread_;                       // bound to the creating thread
//    public:
//     void setFolder(...) { uiThread_.check("Model::setFolder"); ... }
//   };
//
// A checker binds to the thread that creates it, or, once detached (or made unbound), to the first
// thread that checks. `calledOnValidThread` gives the answer in every build. `check` is the
// diagnostic form: a call from another thread is counted, reported to the process's violation hook
// (tests install one) and, in checked builds (NDEBUG not defined, or ORVANE_THREAD_CHECKS defined when
// the library is built) or while a hook is installed, logged as one line naming the function and both
// threads. It never throws and never refuses the call: the caller keeps its behaviour.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>

namespace utility {

class ThreadChecker {
 public:
  struct Unbound {};
  // Bound to the calling thread.
  ThreadChecker();
  // Bound to the first thread that checks.
  explicit ThreadChecker(Unbound);

  // True on the bound thread; an unbound checker binds to the calling thread and answers true. Any thread.
  bool calledOnValidThread() const;
  // calledOnValidThread, reporting a call from another thread as described above. Any thread.
  bool check(const char* function) const;
  // The next check binds again (an object handed to another thread before its use there). Any thread.
  void detach() { bound_.store(0); }
  // Binds to the calling thread now.
  void rebindToCurrentThread() { bound_.store(GetCurrentThreadId()); }
  // The bound thread's id; 0 while unbound.
  DWORD boundThread() const { return bound_.load(); }

  // Called for every failed check (function, bound thread, calling thread); nullptr removes it. Set
  // while no check runs (test set-up and tear-down).
  using ViolationHook = std::function<void(const char* function, DWORD bound, DWORD caller)>;
  static void setViolationHook(ViolationHook hook);
  // Failed checks of this process so far.
  static int violationCount();
  // Whether failed checks are logged without a hook (the library's build).
  static bool logsViolations();

 private:
  mutable std::atomic<DWORD> bound_;
};

}  // namespace utility
