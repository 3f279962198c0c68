/*
 * Runs a window thread's message queue for a fixed time or until a condition holds, giving the
 * framework's filter first pick of each message.
 */
#include "support/message_pump.h"

#include <windows.h>

#include "framework/window_impl_base.h"

namespace testsupport {

void pump(unsigned ms) {
  DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message the framework's filter takes is not translated or dispatched again.
      if (framework::translateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (static_cast<int>(end - GetTickCount()) > 0);
}

bool pumpWindowsUntil(const std::function<bool()>& pred, unsigned limitMs) {
  DWORD end = GetTickCount() + limitMs;
  while (!pred()) {
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    pump(10);
  }
  return true;
}

}  // namespace testsupport
