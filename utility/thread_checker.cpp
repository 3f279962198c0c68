/*
 * Implements ThreadChecker with one atomic thread id per checker, plus process-wide state shared
 * by all checkers: a failure counter and a hook kept in a function-local static. check first asks
 * calledOnValidThread, and only on a failure counts it, logs it and calls the hook.
 */
#include "utility/thread_checker.h"

#include <utility>

#include "utility/log.h"

namespace utility {

namespace {

#if !defined(NDEBUG) || defined(ORVANE_THREAD_CHECKS)
constexpr bool kLogViolations = true;
#else
constexpr bool kLogViolations = false;
#endif

std::atomic<int> g_violations{0};

ThreadChecker::ViolationHook& hook() {
  static ThreadChecker::ViolationHook h;
  return h;
}

}  // namespace

ThreadChecker::ThreadChecker() : bound_(GetCurrentThreadId()) {}

ThreadChecker::ThreadChecker(Unbound) : bound_(0) {}

bool ThreadChecker::calledOnValidThread() const {
  const DWORD self = GetCurrentThreadId();
  // compare_exchange_strong writes self only while bound_ is 0. On failure it loads the current id
  // into expected, so the comparison that follows answers for an already bound checker.
  DWORD expected = 0;
  // The first check of an unbound checker binds it.
  if (bound_.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

bool ThreadChecker::check(const char* function) const {
  LOG_FUNCTION("utility::ThreadChecker::check");
  if (calledOnValidThread()) return true;
  ++g_violations;
  const DWORD bound = bound_.load();
  const DWORD caller = GetCurrentThreadId();
  const ViolationHook& h = hook();
  if (kLogViolations || h)
    LOGF(L"%S called on thread %lu, not on its owner's thread %lu",
         function ? function : "?", caller, bound);
  if (h) h(function, bound, caller);
  return false;
}

void ThreadChecker::setViolationHook(ViolationHook h) { hook() = std::move(h); }

int ThreadChecker::violationCount() { return g_violations.load(); }

bool ThreadChecker::logsViolations() { return kLogViolations; }

}  // namespace utility
