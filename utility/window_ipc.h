// A hidden window through which other processes post messages to this one.
#pragma once
#include <windows.h>

#include <string>

namespace utility {

// Messages posted to the installer's channel window: by a second start of the installer (show the
// window) and by the emulator's setup (its result; wParam carries the setup's signed error code).
enum : UINT {
  IPC_MSG_SHOW_MAIN = 11123,
  IPC_MSG_INSTALL_ERROR = 11124,
  IPC_MSG_INSTALL_SUCCESS = 11125,
};

class IWindowIPCHandle {
 public:
  virtual ~IWindowIPCHandle() = default;
  virtual int onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM lParam) = 0;
};

class WindowIPC {
 public:
  WindowIPC() = default;
  // The window stays; it stops calling this object and its handler.
  ~WindowIPC();
  WindowIPC(const WindowIPC&) = delete;
  WindowIPC& operator=(const WindowIPC&) = delete;

  // Receiving side: registers the class and creates the hidden window.
  [[nodiscard]] bool create(const std::wstring& className, IWindowIPCHandle* handler);
  // Sending side: finds a top-level window; an empty string matches any.
  [[nodiscard]] bool open(const std::wstring& className, const std::wstring& windowName);
  [[nodiscard]] bool open(const std::wstring& className) { return open(className, std::wstring()); }
  [[nodiscard]] bool post(UINT message, WPARAM wParam, LPARAM lParam) const;

  HWND window() const { return hwnd_; }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;
  IWindowIPCHandle* handler_ = nullptr;
};

}  // namespace utility
