#include "utility/process.h"

namespace utility {

HANDLE createNamedMutex(const std::wstring& name, bool takeOwnership, bool failIfExists) {
  HANDLE h = CreateMutexW(nullptr, takeOwnership ? TRUE : FALSE, name.c_str());
  if (h && failIfExists && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

void bringToFront(HWND hwnd) {
  if (!hwnd) return;
  if (IsIconic(hwnd)) {
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    return;
  }
  if (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) {
    ShowWindow(hwnd, SW_SHOW);
    return;
  }
  SetForegroundWindow(hwnd);
  BringWindowToTop(hwnd);
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

namespace usystem {

unsigned majorVersion() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof(plain);
    if (!GetVersionExW(&plain)) return 0;
    return plain.dwMajorVersion;
  }
  return info.dwMajorVersion;
}

bool isVistaOrLater() { return majorVersion() > 5; }

bool is64BitSystem() {
  SYSTEM_INFO si = {};
  using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  auto fn = kernel ? reinterpret_cast<NativeInfoFn>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")))
                   : nullptr;
  if (fn)
    fn(&si);
  else
    GetSystemInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

}  // namespace usystem
}  // namespace utility
