#include "ui/plain_main_window.h"

namespace {
constexpr int kWidth = 520;
constexpr int kHeight = 320;
constexpr int kCloseId = 1001;
constexpr int kBoxWidth = 360;
constexpr int kBoxHeight = 160;
constexpr int kBoxOkId = 1;
const wchar_t kErrorBoxClass[] = L"OrvaneInstallErrorBox";

// The stand-in install-error box: a text and a button; closing it destroys it and clears the
// owner's handle through the window data.
LRESULT CALLBACK errorBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      break;
    case WM_COMMAND:
      if (LOWORD(wp) == kBoxOkId) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      auto* slot = reinterpret_cast<HWND*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (slot && *slot == hwnd) *slot = nullptr;
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void PlainMainWindow::showInstallErrorBox() {
  if (!hwnd_) return;
  if (!installErrorBox_ || !IsWindow(installErrorBox_)) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &errorBoxProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kErrorBoxClass;
    RegisterClassExW(&wc);
    installErrorBox_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kErrorBoxClass, L"Orvane Installer",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, kBoxWidth, kBoxHeight, hwnd_,
                                       nullptr, instance, &installErrorBox_);
    if (!installErrorBox_) return;
    CreateWindowExW(0, L"STATIC", L"The installation failed.", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 24,
                    kBoxWidth - 20, 24, installErrorBox_, nullptr, instance, nullptr);
    CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, (kBoxWidth - 90) / 2,
                    kBoxHeight - 80, 90, 28, installErrorBox_, reinterpret_cast<HMENU>(kBoxOkId), instance, nullptr);
    RECT owner, box;
    GetWindowRect(hwnd_, &owner);
    GetWindowRect(installErrorBox_, &box);
    int x = owner.left + ((owner.right - owner.left) - (box.right - box.left)) / 2;
    int y = owner.top + ((owner.bottom - owner.top) - (box.bottom - box.top)) / 2;
    SetWindowPos(installErrorBox_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(installErrorBox_, SW_SHOW);
  SetForegroundWindow(installErrorBox_);
  ++installErrorBoxShows_;
}

bool PlainMainWindow::create(HINSTANCE instance, DWORD style, HICON icon) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &PlainMainWindow::windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  hwnd_ = CreateWindowExW(0, kClassName, L"", style, 0, 0, kWidth, kHeight, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  closeButton_ = CreateWindowExW(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, kWidth - 120,
                                 kHeight - 60, 100, 32, hwnd_, reinterpret_cast<HMENU>(kCloseId), instance, nullptr);
  if (icon) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  return true;
}

void PlainMainWindow::centre() {
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK PlainMainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<PlainMainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->hwnd_ == hwnd) return self->handle(msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT PlainMainWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wp) == kCloseId) {
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wp == VK_ESCAPE) {
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_NCHITTEST: {  // a popup without a caption: drag it by its body
      LRESULT hit = DefWindowProcW(hwnd_, msg, wp, lp);
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT rc;
      GetClientRect(hwnd_, &rc);
      FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      rc.top += 40;
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, L"Orvane Installer", -1, &rc, DT_CENTER | DT_SINGLELINE | DT_TOP);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_DESTROY:
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}
