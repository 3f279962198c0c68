/*
 * Implements the base of skinned windows. create registers the class on first use and passes this
 * through CreateWindowExW; windowProc binds the object to the HWND at WM_NCCREATE through
 * GWLP_USERDATA and forwards messages to handleMessage. At WM_CREATE the layout is built from the
 * skin file into the paint manager, which afterwards sees each message before DefWindowProc.
 * Control notifications go to the CNotifyPump map first and then to the title-bar button defaults.
 * The binding is cleared at WM_NCDESTROY before onFinalMessage, which may delete the object.
 */
#include "framework/window_impl_base.h"

#include "framework/ui_resources.h"
#include "utility/log.h"

namespace framework {

void CNotifyPump::addNotify(const std::wstring& type, const std::wstring& controlName, Handler handler) {
  entries_.push_back(Entry{type, controlName, std::move(handler)});
}

bool CNotifyPump::dispatchNotify(TNotifyUI& msg) {
  std::wstring name = msg.sender ? msg.sender->getName() : std::wstring();
  for (const Entry& e : entries_) {
    // Entries are tried in the order they were added. The first one whose type matches, and whose
    // name is empty or equals the sender's name, runs; no later entry is tried.
    if (e.type != msg.type || (!e.name.empty() && e.name != name)) continue;
    Handler h = e.handler;  // the handler may change the map or end the window
    h(msg);
    // Returns right after the call without reading entries_ again, because the handler may have
    // changed it.
    return true;
  }
  return false;
}

WindowImplBase::WindowImplBase() = default;

// Detaches the object before destroying the window, so messages sent during DestroyWindow find no
// object and go to DefWindowProc.
WindowImplBase::~WindowImplBase() {
  if (hwnd_ && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    HWND h = hwnd_;
    hwnd_ = nullptr;
    DestroyWindow(h);
  }
}

HWND WindowImplBase::create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
  LOG_FUNCTION("WindowImplBase::create");
  std::wstring cls = getWindowClassName();
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  HINSTANCE inst = UiResources::instance();
  // The class is registered once per instance and name. An existing registration is reused as it
  // is, including its window procedure and style.
  if (!GetClassInfoExW(inst, cls.c_str(), &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof(wc);
    wc.style = getClassStyle();
    wc.lpfnWndProc = &WindowImplBase::windowProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassExW(&wc)) {
      LOGF(L"register class %s failed, error = %d", cls.c_str(),
           static_cast<int>(GetLastError()));
      return nullptr;
    }
  }
  // this travels in lpCreateParams to windowProc, which sets hwnd_ at WM_NCCREATE before
  // CreateWindowExW returns. A -1 from onCreate makes creation fail, and null is returned.
  HWND h = CreateWindowExW(exStyle, cls.c_str(), title ? title : L"", style, x, y, cx, cy, parent, nullptr, inst, this);
  if (!h) {
    LOGF(L"create window %s failed, error = %d", cls.c_str(),
         static_cast<int>(GetLastError()));
    // hwnd_ may have been set at WM_NCCREATE before creation failed.
    hwnd_ = nullptr;
  }
  return h;
}

LRESULT CALLBACK WindowImplBase::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WindowImplBase* self = nullptr;
  if (msg == WM_NCCREATE) {
    // Nothing is stored before WM_NCCREATE, so messages arriving earlier find a null pointer and
    // go to DefWindowProc.
    self = static_cast<WindowImplBase*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<WindowImplBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // WM_NCDESTROY is the last message. After the handler runs, the pointer and hwnd_ are cleared
  // before onFinalMessage, so nothing reaches the object once it may have been deleted.
  if (msg == WM_NCDESTROY) {
    LRESULT r = self->handleMessage(msg, wp, lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->onFinalMessage(hwnd);  // may delete the object
    return r;
  }
  return self->handleMessage(msg, wp, lp);
}

LRESULT WindowImplBase::onCreate() {
  LOG_FUNCTION("WindowImplBase::onCreate");
  // Runs inside WM_CREATE. The paint manager is tied to the window and the layout is built with
  // this object as the builder callback; a failed build returns -1, which makes window creation
  // fail.
  pm_.init(hwnd_);
  CControlUI* root = CDialogBuilder::create(getSkinFile(), this, &pm_);
  if (!root) {
    LOGF(L"window %s not created: layout %s cannot be built",
         getWindowClassName().c_str(), getSkinFile().c_str());
    return -1;
  }
  pm_.attachRoot(root);
  pm_.addNotifier(this);
  pm_.addPreMessageFilter(this);
  // The skin's initial size is applied only when both sides are positive; left and top stay where
  // they are.
  if (pm_.initSize.cx > 0 && pm_.initSize.cy > 0)
    SetWindowPos(hwnd_, nullptr, 0, 0, pm_.initSize.cx, pm_.initSize.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  LRESULT ignored;
  // A WM_SIZE carrying the current client size is fed to the paint manager directly, so the root
  // has its bounds before the first layout.
  pm_.messageHandler(WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom), ignored);
  pm_.updateLayout();
  if (!pm_.shadowImage.empty()) (void)pm_.createShadow();  // a missing shadow is logged and left out
  initWindow();
  return 0;
}

LRESULT WindowImplBase::handleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      return onCreate();
    case WM_DESTROY:
      // Notifier and filter are removed at WM_DESTROY; the message still goes on to the paint
      // manager below.
      pm_.removeNotifier(this);
      pm_.removePreMessageFilter(this);
      break;
    default:
      break;
  }
  LRESULT result = 0;
  // Once the paint manager has a paint window, it gets the message first. DefWindowProc handles
  // the message when there is no paint window or the manager does not take it.
  if (pm_.getPaintWindow() && pm_.messageHandler(msg, wp, lp, result)) return result;
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void WindowImplBase::notify(TNotifyUI& msg) {
  if (dispatchNotify(msg)) return;
  if (msg.type != L"click" || !msg.sender) return;
  const std::wstring& name = msg.sender->getName();
  // Defaults apply only to clicks that no map entry handled. The minimise, maximise and restore
  // buttons go through WM_SYSCOMMAND so the system carries them out.
  if (name == L"closebtn") close();
  else if (name == L"minbtn") SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  else if (name == L"maxbtn") SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  else if (name == L"restorebtn") SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::messageHandler(UINT, WPARAM, LPARAM, bool& handled) {
  // The default pre-message filter consumes nothing.
  handled = false;
  return 0;
}

void WindowImplBase::showWindow(bool show, bool takeFocus) {
  if (!hwnd_) return;
  ShowWindow(hwnd_, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void WindowImplBase::centerWindow() {
  if (!hwnd_) return;
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  RECT center = area;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &center);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  // Centres on the owner's rectangle when the owner is visible and not minimised, otherwise on the
  // work area, and then clamps into the work area. For example, a 400-wide window on an owner
  // spanning 0..300 gets x = -50, which is moved to area.left.
  int x = (center.left + center.right - w) / 2, y = (center.top + center.bottom - h) / 2;
  if (x < area.left) x = area.left; else if (x + w > area.right) x = area.right - w;
  if (y < area.top) y = area.top; else if (y + h > area.bottom) y = area.bottom - h;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowImplBase::close() {
  // Posted rather than sent, so a handler can call close and return before the window goes.
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void WindowImplBase::resizeClient(int cx, int cy) {
  if (!hwnd_) return;
  // cx and cy are 96-DPI sizes: at scale 1.5, 400 becomes 600.
  SetWindowPos(hwnd_, nullptr, 0, 0, UiResources::scaled(cx), UiResources::scaled(cy),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool translateMessage(const MSG* msg) { return CPaintManagerUI::translateMessage(msg); }

}  // namespace framework
