/*
 * Lets other processes post messages to this one through a hidden popup window. On the receiving
 * side, create registers the class with windowProc and passes `this` as the creation parameter.
 * windowProc stores that pointer in the window's user data on WM_NCCREATE, and later forwards
 * WM_COPYDATA and messages above WM_USER to the handler. On the sending side, open only looks up
 * an existing window and post queues messages to it. The destructor unhooks the window so it no
 * longer reaches a destroyed object.
 */
#include "utility/window_ipc.h"

#include "utility/log.h"

namespace utility {

LRESULT CALLBACK WindowIPC::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* self = static_cast<WindowIPC*>(cs->lpCreateParams);
    if (self) {
      // hwnd_ is set here as well as after creation, so the pointer check in later messages
      // already holds during creation.
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  // WM_USER itself is not forwarded. The handler's return value is discarded and 0 is always
  // returned for these messages.
  if (msg > WM_USER || msg == WM_COPYDATA) {
    auto* self = reinterpret_cast<WindowIPC*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // handler_ is set only after CreateWindowExW returns, so messages sent during creation are
    // dropped. The hwnd_ comparison ignores user data that points to an object now bound to
    // another window.
    if (self && self->hwnd_ == hwnd && self->handler_) self->handler_->onHandleWindowIPC(msg, wp, lp);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

WindowIPC::~WindowIPC() {
  // Only a receiving object, which has a handler, clears the user data, and only while the data
  // still points to it. An object from open() never touches the window it found.
  if (hwnd_ && handler_ && GetWindowLongPtrW(hwnd_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

bool WindowIPC::create(const std::wstring& className, IWindowIPCHandle* handler) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &WindowIPC::windowProc;
  wc.hInstance = inst;
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);  // an already registered class is fine
  HWND hwnd = CreateWindowExW(0, className.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst, this);
  if (!hwnd) return false;
  hwnd_ = hwnd;
  handler_ = handler;
  return true;
}

bool WindowIPC::open(const std::wstring& className, const std::wstring& windowName) {
  LOG_FUNCTION("utility::WindowIPC::open");
  // The error is cleared first, so a null result with a zero error means nothing was reported.
  // Only errors other than 0 and ERROR_FILE_NOT_FOUND are logged.
  SetLastError(0);
  hwnd_ = FindWindowW(className.empty() ? nullptr : className.c_str(),
                      windowName.empty() ? nullptr : windowName.c_str());
  if (!hwnd_) {
    DWORD err = GetLastError();
    if (err != 0 && err != ERROR_FILE_NOT_FOUND)
      LOGF_AT(340, L"className:%s, windowName:%s, error:%d", className.c_str(),
           windowName.c_str(), static_cast<int>(err));
    return false;
  }
  return true;
}

bool WindowIPC::post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (!hwnd_) return false;
  // PostMessageW does not wait: true means queued, not handled.
  return PostMessageW(hwnd_, message, wParam, lParam) != 0;
}

}  // namespace utility
