/*
 * Implements a plain Win32 main window for the downloader. create() registers the class, builds
 * Close, Install, a hidden Retry button and a status line, then attaches the DownloaderModel,
 * whose download callbacks write their progress into the status line. Messages reach handle()
 * through windowProc, which finds the object in the user data stored at WM_NCCREATE. Install and
 * Retry start the model's download, Close and Escape post WM_CLOSE, and WM_DESTROY clears the
 * model's callbacks and ends the message loop. showInstallErrorBox() opens one owned error window,
 * or shows it again, and its procedure clears the owner's handle when it is destroyed.
 */
#include "ui/plain_main_window.h"

#include "model/downloader_model.h"
#include "utility/log.h"

namespace {
// The window size, used both for creation and for placing the child controls.
constexpr int kWidth = 520;
constexpr int kHeight = 320;
constexpr int kBoxWidth = 360;
constexpr int kBoxHeight = 160;
constexpr int kBoxOkId = 1;
const wchar_t kErrorBoxClass[] = L"OrvaneInstallErrorBox";

// The stand-in install-error box: a text and a button; closing it destroys it and clears the
// owner's handle through the window data.
LRESULT CALLBACK errorBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      // The creation data is the address of the owner's handle field, kept so that WM_DESTROY can
      // clear it.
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
      // The slot is cleared only while it still holds this window.
      if (slot && *slot == hwnd) *slot = nullptr;
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}


std::wstring megabytes(int64_t bytes) {
  wchar_t text[32];
  // One decimal of mebibytes: 3670016 bytes shows as "3.5 MB".
  swprintf(text, 32, L"%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return text;
}
}  // namespace

void PlainMainWindow::showInstallErrorBox() {
  if (!hwnd_) return;
  // An existing box is reused; a gone one is made again, and RegisterClassExW then fails because
  // the class already exists, so the first registration stays in use.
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
    // Centred over the owner: an owner 520 wide at left 100 with a 360-wide box gives x = 100 +
    // 160 / 2 = 180.
    int x = owner.left + ((owner.right - owner.left) - (box.right - box.left)) / 2;
    int y = owner.top + ((owner.bottom - owner.top) - (box.bottom - box.top)) / 2;
    SetWindowPos(installErrorBox_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(installErrorBox_, SW_SHOW);
  SetForegroundWindow(installErrorBox_);
  // Counts every show, including showing an existing box again.
  ++installErrorBoxShows_;
}


bool PlainMainWindow::create(HINSTANCE instance, DWORD style, HICON icon, DownloaderModel* model) {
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
  // this is passed as creation data so that windowProc can bind the handle to the object.
  hwnd_ = CreateWindowExW(0, kClassName, L"", style, 0, 0, kWidth, kHeight, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  closeButton_ = CreateWindowExW(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, kWidth - 120,
                                 kHeight - 60, 100, 32, hwnd_, reinterpret_cast<HMENU>(kCloseId), instance, nullptr);
  installButton_ = CreateWindowExW(0, L"BUTTON", L"Install", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 20, kHeight - 60,
                                   100, 32, hwnd_, reinterpret_cast<HMENU>(kInstallId), instance, nullptr);
  // Retry has no WS_VISIBLE; only a failed download shows it.
  retryButton_ = CreateWindowExW(0, L"BUTTON", L"Retry", WS_CHILD | BS_PUSHBUTTON, 130, kHeight - 60, 100, 32, hwnd_,
                                 reinterpret_cast<HMENU>(kRetryId), instance, nullptr);
  status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 20, kHeight / 2, kWidth - 40, 24,
                            hwnd_, nullptr, instance, nullptr);
  // The process's model is used when none is given.
  attach(model ? model : DownloaderModel::instance());
  if (icon) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  return true;
}

void PlainMainWindow::attach(DownloaderModel* model) {
  model_ = model;
  // The slots run on the UI thread (posted by the model); the window outlives none of them unseen:
  // they are cleared when the window is destroyed.
  model->onDownloadSizes = [this](int percent, int64_t received, int64_t total) {
    // For example, 42 %, 1572864 of 3145728 bytes shows "Downloading 42%  (1.5 MB of 3.0 MB)".
    setStatus(L"Downloading " + std::to_wstring(percent) + L"%  (" + megabytes(received) + L" of " +
              megabytes(total) + L")");
  };
  model->onDownloadPercent = [this](int percent) { setStatus(L"Downloading " + std::to_wstring(percent) + L"%"); };
  model->onDownloadFinished = [this] { setStatus(L"Download complete"); };
  model->onDownloadFailed = [this](int64_t downloaded) {
    // The kept size appears only when some bytes arrived.
    setStatus(L"Download failed" + (downloaded > 0 ? L" (" + megabytes(downloaded) + L" kept)" : std::wstring()));
    // Install stays disabled from startDownload, so Retry is the way to start again.
    ShowWindow(retryButton_, SW_SHOW);
  };
}

void PlainMainWindow::setStatus(const std::wstring& text) {
  if (status_) SetWindowTextW(status_, text.c_str());
}

void PlainMainWindow::startDownload() {
  if (!model_) return;
  LOGF("PlainMainWindow::startDownload", __LINE__, L"install requested");
  // Retry is hidden and Install disabled, so neither can start another download until a failure
  // shows Retry.
  ShowWindow(retryButton_, SW_HIDE);
  EnableWindow(installButton_, FALSE);
  setStatus(L"Preparing the download");
  model_->startDownloadPlayer(true);
}

void PlainMainWindow::centre() {
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // Centred on the primary screen's metrics.
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK PlainMainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages sent before WM_NCCREATE find no user data and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<PlainMainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // hwnd_ is set only when CreateWindowExW returns and is cleared at WM_DESTROY, so messages
  // during creation and after destruction go to DefWindowProcW, not handle().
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
      if (LOWORD(wp) == kInstallId || LOWORD(wp) == kRetryId) {
        startDownload();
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
      // The default hit test runs first, so borders and system parts keep their results and only
      // the client area drags the window.
      LRESULT hit = DefWindowProcW(hwnd_, msg, wp, lp);
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT rc;
      GetClientRect(hwnd_, &rc);
      FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      // The title is drawn 40 pixels below the top of the frame.
      rc.top += 40;
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, L"Orvane Installer", -1, &rc, DT_CENTER | DT_SINGLELINE | DT_TOP);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_DESTROY:
      // The callbacks are cleared so that model events arriving after the window is gone reach
      // nothing that touches it.
      if (model_) {
        model_->onDownloadSizes = nullptr;
        model_->onDownloadPercent = nullptr;
        model_->onDownloadFinished = nullptr;
        model_->onDownloadFailed = nullptr;
        model_ = nullptr;
      }
      hwnd_ = nullptr;
      // Ends the thread's message loop, so closing this window ends the program's loop.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}
