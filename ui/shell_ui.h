// Thin wrappers over the shell services the main window uses: the folder browser, the taskbar
// button's progress and the system's sleep control.
#pragma once
#include <windows.h>

#include <string>

struct ITaskbarList3;

namespace mainwin {

// Flags of the folder browser: file-system folders only, an edit box, the new dialog style.
constexpr UINT kFolderBrowserFlags = 0x51;

// The system folder browser owned by `owner`, titled `title`, with `initial` selected when it opens.
// The chosen folder's file-system path (at most MAX_PATH characters), empty when cancelled.
std::wstring browseForFolder(HWND owner, const std::wstring& title, const std::wstring& initial);

// The taskbar button of a window: no progress, a normal bar at `value` percent, or the error state.
// COM must be initialised on the calling thread; a system without the interface shows nothing.
class TaskbarProgress {
 public:
  TaskbarProgress() = default;
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;
  void clear(HWND window);
  void normal(HWND window, int value);
  void error(HWND window, int value);

 private:
  bool ready();
  ::ITaskbarList3* list_ = nullptr;
  bool tried_ = false;
};

// Keeps the machine from sleeping while `busy` (SetThreadExecutionState); false gives it back.
void keepMachineAwake(bool busy);

}  // namespace mainwin
