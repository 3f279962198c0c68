/*
 * Wraps three shell services for the main window: the folder browser, the taskbar button's
 * progress, and the thread's execution state that holds off sleep. The folder browser's callback
 * preselects the starting folder. TaskbarProgress creates its ITaskbarList3 on the first clear,
 * normal or error call and tries only once. After a failed attempt, every later call returns at
 * once, and the object it did create is released in the destructor.
 */
#include "ui/shell_ui.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "utility/log.h"

namespace mainwin {

namespace {

// Once the dialog has initialised, this selects the folder whose path the caller passed as lParam.
// TRUE in wParam tells the dialog that the value is a path string, not an item list. A null data
// sends nothing.
int CALLBACK browseCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED && data) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

// The class and interface ids, named here so that no GUID library is linked.
const CLSID kTaskbarListClass = {0x56FDF344, 0xFD6D, 0x11d0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
const IID kTaskbarList3 = {0xea1afb91, 0x9e28, 0x4b86, {0x90, 0xe9, 0x9e, 0x9f, 0x8a, 0x5e, 0xef, 0xaf}};

}  // namespace

// The `initial` string is only borrowed: its buffer reaches the callback through lParam while
// SHBrowseForFolderW runs.
std::wstring browseForFolder(HWND owner, const std::wstring& title, const std::wstring& initial) {
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = kFolderBrowserFlags;
  info.lpfn = &browseCallback;
  info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
  PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&info);
  // A null item list means the dialog was cancelled.
  if (!items) return std::wstring();
  wchar_t path[MAX_PATH + 1] = {};
  std::wstring result;
  // A chosen virtual folder with no file-system path leaves result empty, the same answer as a
  // cancel.
  if (SHGetPathFromIDListW(items, path)) result = path;
  // The shell allocates the item list with the COM task allocator, so it is freed here whether or
  // not a path was found.
  CoTaskMemFree(items);
  return result;
}

TaskbarProgress::~TaskbarProgress() {
  if (list_) list_->Release();
}

// Reports whether list_ is usable. tried_ limits creation to one attempt per object, so a failure
// is neither retried nor logged again.
bool TaskbarProgress::ready() {
  LOG_FUNCTION("TaskbarProgress::ready");
  if (list_) return true;
  if (tried_) return false;
  tried_ = true;
  void* p = nullptr;
  HRESULT hr = CoCreateInstance(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &p);
  if (FAILED(hr) || !p) {
    LOGF(L"no taskbar list, hr = 0x%08x", static_cast<unsigned>(hr));
    return false;
  }
  list_ = static_cast<ITaskbarList3*>(p);
  // HrInit must succeed before any other call on the interface. On failure the object is dropped,
  // and tried_ keeps it dropped.
  if (FAILED(list_->HrInit())) {
    list_->Release();
    list_ = nullptr;
    return false;
  }
  return true;
}

// The taskbar's answers change nothing in the installer: a failed update only leaves the button as it was.
void TaskbarProgress::clear(HWND window) {
  if (ready()) (void)list_->SetProgressState(window, TBPF_NOPROGRESS);
}

// value is a percentage against a fixed total of 100, so 40 shows the bar two-fifths full.
void TaskbarProgress::normal(HWND window, int value) {
  if (!ready()) return;
  (void)list_->SetProgressState(window, TBPF_NORMAL);
  (void)list_->SetProgressValue(window, static_cast<ULONGLONG>(value), 100);
}

void TaskbarProgress::error(HWND window, int value) {
  if (!ready()) return;
  (void)list_->SetProgressState(window, TBPF_ERROR);
  (void)list_->SetProgressValue(window, static_cast<ULONGLONG>(value), 100);
}

void keepMachineAwake(bool busy) {
  // ES_CONTINUOUS alone clears an earlier system-required request. Together with
  // ES_SYSTEM_REQUIRED, the request stays in force until it is cleared. A zero return means the
  // call failed.
  EXECUTION_STATE previous = SetThreadExecutionState(busy ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
  if (previous == 0) LOGF(L"execution state not set (%d)", busy ? 1 : 0);
}

}  // namespace mainwin
