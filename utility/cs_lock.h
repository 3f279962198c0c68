// Holds a critical section for the lifetime of a scope.
#pragma once
#include <windows.h>

namespace utility {

class CsLock {
 public:
  explicit CsLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CsLock() { LeaveCriticalSection(cs_); }
  CsLock(const CsLock&) = delete;
  CsLock& operator=(const CsLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

}  // namespace utility
