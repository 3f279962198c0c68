// The start-up benchmark's yardstick: the least a Win32 program does before its main window is visible.
// It registers one window class, creates one top-level window of the installer's size and style
// (680 x 460, a popup centred on the work area), shows it and runs a message loop until it is closed.
// It is built like the installer (size flags, static runtime, stripped, the installer's manifest), so
// that the difference between the two start-up times is the installer's own work.
#include <windows.h>

namespace {

const wchar_t kClassName[] = L"orvane_bare_window";
constexpr int kWidth = 680;
constexpr int kHeight = 460;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPWSTR /*commandLine*/, int /*show*/) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) return 1;

  RECT work = {0, 0, kWidth, kHeight};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = work.left + (work.right - work.left - kWidth) / 2;
  int y = work.top + (work.bottom - work.top - kHeight) / 2;
  // The installer's main window style: a popup that clips its siblings and children.
  HWND hwnd = CreateWindowExW(0, kClassName, L"Bare window", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y,
                              kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
