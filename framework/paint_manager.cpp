/*
 * Drives one skinned window. It owns the control tree, lays it out lazily, paints it
 * double-buffered and caches fonts. It also routes mouse, keyboard, focus and child-window
 * notifications to controls. Every initialised manager sits in a process-wide list, which the
 * static translateMessage searches for the window a queued message belongs to. Hot, pushed and
 * focus are plain control pointers that forgetControl clears as controls leave. Because
 * notifications and filters can destroy the window, loops hold a copy of the shared alive flag and
 * stop once it reads false.
 */
#include "framework/paint_manager.h"

#include <windowsx.h>

#include <algorithm>

#include "framework/accessible.h"
#include "framework/render.h"
#include "framework/ui_resources.h"
#include "utility/unique_resource.h"

namespace framework {
namespace {

// Posted to the window by its first showing when the native child windows wait for it.
const UINT kMakeNativeWindows = WM_APP + 0x100;

// Created on first use and never freed, so a manager destroyed late can still remove itself from
// it.
std::vector<CPaintManagerUI*>& managers() {
  static std::vector<CPaintManagerUI*>* list = new std::vector<CPaintManagerUI*>();
  return *list;
}

bool focusable(CControlUI* c) { return c && c->isInteractive() && c->isEnabled() && c->isShown(); }

}  // namespace

CPaintManagerUI::CPaintManagerUI() : alive_(std::make_shared<bool>(true)) {
  defaultFont_.face = L"Tahoma";
  defaultFont_.size = 12;
}

// The flag turns false first, so a sendNotify or translateMessage loop still running on this
// manager stops at its next check.
CPaintManagerUI::~CPaintManagerUI() {
  *alive_ = false;
  auto& list = managers();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  root_.reset();  // controls forget themselves while the manager still exists
  fonts_.clear();
}

// Registration happens here rather than in the constructor: translateMessage finds a manager only
// after init. The client size starts from the window's current client rectangle.
void CPaintManagerUI::init(HWND hwnd) {
  hwnd_ = hwnd;
  rtl_ = UiResources::isRightToLeft();
  RECT rc;
  GetClientRect(hwnd, &rc);
  clientSize_ = SIZE{rc.right, rc.bottom};
  managers().push_back(this);
}

// Hot, pushed and focus are cleared before the old tree is freed, so none of them can point into
// it.
void CPaintManagerUI::attachRoot(CControlUI* root) {
  hot_ = pushed_ = focus_ = nullptr;
  root_.reset(root);
  if (root) root->setManager(this, nullptr);
  needUpdate();
}

CControlUI* CPaintManagerUI::findControl(const std::wstring& name) const {
  return root_ && !name.empty() ? root_->findControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::findControlAt(POINT pt) const { return root_ ? root_->findControlAt(pt) : nullptr; }

// The -1 entry is erased so index -1 falls back to defaultFont_. Cached fonts are dropped for -1
// and for every index without info of its own, because getFont built those from the old default.
// Indexes with their own info keep their fonts.
void CPaintManagerUI::setDefaultFont(const FontInfo& info) {
  defaultFont_ = info;
  fontInfo_.erase(-1);
  for (auto it = fonts_.begin(); it != fonts_.end();) {
    if (it->first.first == -1 || !fontInfo_.count(it->first.first)) it = fonts_.erase(it);
    else ++it;
  }
  needUpdate();
}

// Sizes are clamped to 1..200, so 0 becomes 1 and 500 becomes 200. Both cached variants of the
// index, plain and underlined, are dropped so the next getFont rebuilds them.
void CPaintManagerUI::setFont(int index, const FontInfo& info) {
  FontInfo f = info;
  f.size = std::max(1, std::min(f.size, 200));
  fontInfo_[index] = f;
  for (bool u : {false, true}) {
    auto it = fonts_.find({index, u});
    if (it != fonts_.end()) fonts_.erase(it);
  }
  needUpdate();
}

// Fonts are cached per (index, underline) pair and owned by the cache. A returned handle stays
// valid until setFont or setDefaultFont drops that entry, or until the manager goes. An index
// without info uses the default font. The negative height asks for a character height, scaled from
// 96-DPI pixels.
HFONT CPaintManagerUI::getFont(int index, bool underline) {
  auto key = std::make_pair(index, underline);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.get();
  auto info = fontInfo_.find(index);
  const FontInfo& f = info != fontInfo_.end() ? info->second : defaultFont_;
  LOGFONTW lf = {};
  lf.lfHeight = -UiResources::scaled(f.size);
  lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = (f.underline || underline) ? TRUE : FALSE;
  lf.lfItalic = f.italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // The zero-initialised LOGFONTW keeps its last character as the terminator when the face name is
  // too long.
  wcsncpy(lf.lfFaceName, f.face.c_str(), LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  fonts_[key].reset(font);
  return font;
}

int CPaintManagerUI::getTextWidth(const std::wstring& text, int index) {
  utility::WindowDc dc(hwnd_);
  return measureText(dc.get(), this, text, index);
}

void CPaintManagerUI::addNotifier(INotifyUI* n) {
  if (std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end()) notifiers_.push_back(n);
}
void CPaintManagerUI::removeNotifier(INotifyUI* n) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), n), notifiers_.end());
}
void CPaintManagerUI::addPreMessageFilter(IMessageFilterUI* f) {
  if (std::find(filters_.begin(), filters_.end(), f) == filters_.end()) filters_.push_back(f);
}
void CPaintManagerUI::removePreMessageFilter(IMessageFilterUI* f) {
  filters_.erase(std::remove(filters_.begin(), filters_.end(), f), filters_.end());
}

// The bound handler is fetched before any notifier runs and is called after all of them. Notifiers
// run over a copy of the list, so one may add or remove itself. If one destroys the manager, the
// remaining notifiers and the bound handler are skipped.
void CPaintManagerUI::sendNotify(CControlUI* control, const wchar_t* type, WPARAM wp, LPARAM lp) {
  TNotifyUI msg;
  msg.type = type;
  msg.sender = control;
  msg.wParam = wp;
  msg.lParam = lp;
  std::shared_ptr<bool> alive = alive_;
  std::function<void()> bound = control ? control->boundHandler(msg) : nullptr;
  std::vector<INotifyUI*> list = notifiers_;
  for (INotifyUI* n : list) {
    n->notify(msg);
    if (!*alive) return;  // the window went away inside the handler
  }
  if (bound) bound();
}

// Layout is deferred: the flag makes the next updateLayout, which paintTo runs, do a pass. The
// whole client area is invalidated without erasing.
void CPaintManagerUI::needUpdate() {
  needLayout_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CPaintManagerUI::invalidate(const RECT& rc) {
  if (hwnd_) InvalidateRect(hwnd_, &rc, FALSE);
}

// Each pass places the root over the whole client area. The native hosts are synced only after the
// root has placed everything.
void CPaintManagerUI::updateLayout() {
  if (!needLayout_ || !root_) return;
  needLayout_ = false;
  root_->setPos(RECT{0, 0, clientSize_.cx, clientSize_.cy});
  for (CControlUI* host : nativeHosts_) host->syncNativeWindow();
}

void CPaintManagerUI::addNativeHost(CControlUI* control) {
  if (std::find(nativeHosts_.begin(), nativeHosts_.end(), control) == nativeHosts_.end())
    nativeHosts_.push_back(control);
}

// The loop indexes rather than iterating, so a host added while the windows are made does not
// invalidate it and is visited as well. The forced layout pass then positions the new windows.
void CPaintManagerUI::createNativeWindows() {
  nativeWindowsAfterShow_ = false;  // from now on a control joining the window makes its own at once
  for (size_t i = 0; i < nativeHosts_.size(); ++i) nativeHosts_[i]->createNativeWindow();
  needUpdate();
  updateLayout();
}

void CPaintManagerUI::removeNativeHost(CControlUI* control) {
  nativeHosts_.erase(std::remove(nativeHosts_.begin(), nativeHosts_.end(), control), nativeHosts_.end());
}

// The cue is drawn last so the tree cannot paint over it.
void CPaintManagerUI::paintTo(HDC dc) {
  updateLayout();
  RECT rc = {0, 0, clientSize_.cx, clientSize_.cy};
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (root_) root_->doPaint(dc, rc);
  if (focusCue_ && focus_ && focus_->isShown()) focus_->paintFocusCue(dc);
}

// A pushed control holds the mouse capture, so the capture is released when it leaves.
void CPaintManagerUI::forgetControl(CControlUI* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) { pushed_ = nullptr; if (hwnd_ && GetCapture() == hwnd_) ReleaseCapture(); }
  if (focus_ == control) focus_ = nullptr;
}

void CPaintManagerUI::accessibleEvent(DWORD event, CControlUI* control) {
  // Nobody can be listening to a window that was never shown; set-up stays free of these calls.
  if (!hwnd_ || !control || !IsWindowVisible(hwnd_)) return;
  // Hide events still go out for controls that are no longer shown; every other event needs a
  // shown control.
  if (event != EVENT_OBJECT_HIDE && !control->isShown()) return;
  NotifyWinEvent(event, hwnd_, OBJID_CLIENT, accessibleChildId(control));
}

// Depth-first walk with an explicit stack over every container's items, hidden ones included; the
// first match wins.
CControlUI* CPaintManagerUI::findControlByAccessibleId(unsigned id) const {
  if (!root_) return nullptr;
  std::vector<CControlUI*> stack{root_.get()};
  while (!stack.empty()) {
    CControlUI* c = stack.back();
    stack.pop_back();
    if (c->accessibleId() == id) return c;
    if (auto* box = dynamic_cast<CContainerUI*>(c))
      for (int i = 0; i < box->getCount(); ++i) stack.push_back(box->getItemAt(i));
  }
  return nullptr;
}

// focus_ changes before KillFocus is sent, so the old control already sees the new focus. Either
// event's handler may move the focus again, which is why the accessibility event is sent only if
// focus_ still equals control.
void CPaintManagerUI::setFocus(CControlUI* control) {
  if (control == focus_) return;
  CControlUI* old = focus_;
  focus_ = control;
  // The cue is drawn outside the control's rectangle: the whole window is drawn again.
  if (focusCue_ && hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  if (old) {
    TEventUI e{UiEvent::KillFocus};
    old->doEvent(e);
    old->invalidate();
  }
  if (control) {
    TEventUI e{UiEvent::SetFocus};
    control->doEvent(e);
    control->invalidate();
  }
  // Leaving a native edit hands the keyboard back to the window; the edit then reports "killfocus".
  bool controlIsEdit = dynamic_cast<CEditUI*>(control) != nullptr;
  if (!controlIsEdit && hwnd_ && GetFocus() != hwnd_ && (GetFocus() == nullptr || IsChild(hwnd_, GetFocus())))
    ::SetFocus(hwnd_);
  if (control && focus_ == control) accessibleEvent(EVENT_OBJECT_FOCUS, control);
}

// Candidates are gathered after a layout pass and sorted into reading order. The index wraps: with
// three candidates and focus on the first, backward gives (0 + 2) % 3 = 2, the last. With no
// current candidate, forward starts at the first and backward at the last. Tabbing turns the focus
// cue on.
void CPaintManagerUI::moveFocus(bool backward) {
  if (!root_) return;
  updateLayout();
  std::vector<CControlUI*> all;
  root_->collect(all);
  std::vector<CControlUI*> order;
  for (CControlUI* c : all) if (focusable(c)) order.push_back(c);
  if (order.empty()) return;
  sortReadingOrder(order);
  auto it = std::find(order.begin(), order.end(), focus_);
  int n = static_cast<int>(order.size());
  int index;
  if (it == order.end()) index = backward ? n - 1 : 0;
  else index = (static_cast<int>(it - order.begin()) + (backward ? n - 1 : 1)) % n;
  focusCue_ = true;
  setFocus(order[index]);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

// Edits are only given the focus; every other focusable control gets activate().
bool CPaintManagerUI::activateControl(CControlUI* control) {
  if (!focusable(control)) return false;
  if (dynamic_cast<CEditUI*>(control)) { setFocus(control); return true; }
  control->activate();
  return true;
}

// caption.right is an inset from the right edge, and caption.bottom a distance from the top.
// Example: width 400 and caption {0,0,100,30} give {0,0,300,30}, which right-to-left mirrors to
// {100,0,400,30}.
bool CPaintManagerUI::isCaptionPoint(POINT pt) const {
  RECT cap = {caption.left, caption.top, clientSize_.cx - caption.right, caption.bottom};
  if (rtl_) cap = RECT{clientSize_.cx - cap.right, cap.top, clientSize_.cx - cap.left, cap.bottom};
  return PtInRect(&cap, pt) != 0;
}

// fromEdit is true for keys sent to a child window such as a native edit. Space acts only on the
// window itself. Enter presses a focused non-edit control, or else the default button. Escape
// presses the control named "closebtn". Keys left unused return false, so normal translation goes
// on.
bool CPaintManagerUI::handleKey(const MSG* msg) {
  if (msg->message != WM_KEYDOWN) return false;
  std::shared_ptr<bool> alive = alive_;
  bool fromEdit = msg->hwnd != hwnd_;
  switch (msg->wParam) {
    case VK_TAB:
      moveFocus(GetKeyState(VK_SHIFT) < 0);
      return true;
    case VK_SPACE:
      if (fromEdit || !focusable(focus_)) return false;
      showCueAfterKey();
      activateControl(focus_);
      return true;
    case VK_RETURN: {
      if (!fromEdit && focusable(focus_) && !dynamic_cast<CEditUI*>(focus_)) {
        showCueAfterKey();
        activateControl(focus_);
        return true;
      }
      CControlUI* def = findControl(defaultButton);
      if (focusable(def)) { activateControl(def); return true; }
      return false;
    }
    case VK_ESCAPE: {
      CControlUI* close = findControl(L"closebtn");
      if (focusable(close)) { activateControl(close); return true; }
      return false;
    }
    default:
      return false;
  }
}

void CPaintManagerUI::showCueAfterKey() {
  if (focusCue_) return;
  focusCue_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

// The list is copied, and each entry is checked again against the live list because a filter may
// destroy managers. The first manager whose window is the target, or its ancestor, decides alone.
// A filter that sets handled ends the search; otherwise that manager's key handling gets the
// message.
bool CPaintManagerUI::translateMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return false;
  std::vector<CPaintManagerUI*> list = managers();
  for (CPaintManagerUI* m : list) {
    if (std::find(managers().begin(), managers().end(), m) == managers().end()) continue;
    if (m->hwnd_ != msg->hwnd && !IsChild(m->hwnd_, msg->hwnd)) continue;
    std::shared_ptr<bool> alive = m->alive_;
    std::vector<IMessageFilterUI*> filters = m->filters_;
    for (IMessageFilterUI* f : filters) {
      bool handled = false;
      f->messageHandler(msg->message, msg->wParam, msg->lParam, handled);
      if (handled) return true;
      if (!*alive) return false;
    }
    return m->handleKey(msg);
  }
  return false;
}

// While dragging, the window moves by the screen-space change since the last move, and the start
// point is reset, so each step applies only the new delta. Otherwise leave-tracking is requested
// once until WM_MOUSELEAVE clears it. The pushed control receives every move, and a disabled
// control never becomes hot.
void CPaintManagerUI::onMouseMove(POINT pt) {
  if (dragging_) {
    POINT screen = pt;
    ClientToScreen(hwnd_, &screen);
    int x = dragWindow_.left + screen.x - dragStart_.x, y = dragWindow_.top + screen.y - dragStart_.y;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(hwnd_, &dragWindow_);
    dragStart_ = POINT{screen.x, screen.y};
    return;
  }
  if (!tracking_) {
    TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, hwnd_, 0};
    tracking_ = TrackMouseEvent(&tme) != FALSE;
  }
  if (pushed_) {
    TEventUI e{UiEvent::MouseMove, pt};
    pushed_->doEvent(e);
    return;
  }
  CControlUI* c = findControlAt(pt);
  if (c && !c->isEnabled()) c = nullptr;
  if (c != hot_) {
    if (hot_) { TEventUI e{UiEvent::MouseLeave, pt}; hot_->doEvent(e); }
    hot_ = c;
    if (hot_) { TEventUI e{UiEvent::MouseEnter, pt}; hot_->doEvent(e); }
  }
}

// Layout runs first so the hit test uses current positions. A press on the caption that misses
// every interactive control starts a captured window drag. Otherwise an enabled interactive
// control becomes pushed, takes the capture and the focus, then gets ButtonDown.
void CPaintManagerUI::onButtonDown(POINT pt) {
  updateLayout();
  if (focusCue_) {  // the mouse took over: the cue goes until the next key
    focusCue_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  if (root_) {  // a press anywhere closes an open list
    std::vector<CControlUI*> all;
    root_->collect(all);
    for (CControlUI* c : all) if (auto* combo = dynamic_cast<CComboUI*>(c)) combo->closeDropDown();
  }
  CControlUI* c = findControlAt(pt);
  if (isCaptionPoint(pt) && !(c && c->isInteractive())) {
    dragging_ = true;
    dragStart_ = pt;
    ClientToScreen(hwnd_, &dragStart_);
    GetWindowRect(hwnd_, &dragWindow_);
    SetCapture(hwnd_);
    return;
  }
  if (!c || !c->isInteractive() || !c->isEnabled()) return;
  pushed_ = c;
  SetCapture(hwnd_);
  setFocus(c);
  TEventUI e{UiEvent::ButtonDown, pt};
  c->doEvent(e);
}

// pushed_ is cleared and the capture released before ButtonUp is sent, so the manager's state is
// already settled when the control reacts.
void CPaintManagerUI::onButtonUp(POINT pt) {
  if (dragging_) {
    dragging_ = false;
    ReleaseCapture();
    return;
  }
  CControlUI* c = pushed_;
  if (!c) return;
  pushed_ = nullptr;
  if (GetCapture() == hwnd_) ReleaseCapture();
  TEventUI e{UiEvent::ButtonUp, pt};
  c->doEvent(e);  // may end in a notification that destroys the window: nothing follows
}

// The old shadow is discarded first, so any failure leaves the window with none.
bool CPaintManagerUI::createShadow() {
  shadow_.reset();
  if (shadowImage.empty() || !hwnd_) return false;
  auto shadow = std::make_unique<CShadowWindow>();
  if (!shadow->create(hwnd_, shadowImage, shadowSize)) return false;
  shadow_ = std::move(shadow);
  return true;
}

// Acts only when both corner sizes are positive. The region is rebuilt only when the window size
// or corner size changed. If SetWindowRgn fails, rgn keeps the handle and the cached sizes stay,
// so the next WM_SIZE tries again.
void CPaintManagerUI::applyRegion() {
  if (roundCorner.cx <= 0 || roundCorner.cy <= 0) return;
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  const SIZE window = {rc.right - rc.left, rc.bottom - rc.top};
  if (window.cx == regionWindow_.cx && window.cy == regionWindow_.cy && roundCorner.cx == regionCorner_.cx &&
      roundCorner.cy == regionCorner_.cy)
    return;  // the same region is in place
  utility::UniqueRegion rgn(CreateRoundRectRgn(0, 0, window.cx + 1, window.cy + 1, roundCorner.cx, roundCorner.cy));
  // The window owns the region once it takes it.
  if (SetWindowRgn(hwnd_, rgn.get(), TRUE)) {
    (void)rgn.release();
    regionWindow_ = window;
    regionCorner_ = roundCorner;
  }
}

// True means the message is handled here and `result` holds its return value. False lets the
// caller's default handling run, which WM_SIZE, WM_WINDOWPOSCHANGED and others still get after
// their work here.
bool CPaintManagerUI::messageHandler(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_SIZE: {
      clientSize_ = SIZE{LOWORD(lp), HIWORD(lp)};
      needUpdate();
      applyRegion();
      return false;
    }
    case WM_WINDOWPOSCHANGED: {  // moved, sized, shown, hidden or raised: the shadow follows
      if (shadow_) shadow_->sync();
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (nativeWindowsAfterShow_ && pos && (pos->flags & SWP_SHOWWINDOW))
        PostMessageW(hwnd_, kMakeNativeWindows, 0, 0);  // a second one finds the windows made
      if (dialog && pos && (pos->flags & SWP_SHOWWINDOW))
        NotifyWinEvent(EVENT_SYSTEM_DIALOGSTART, hwnd_, OBJID_WINDOW, CHILDID_SELF);
      else if (dialog && pos && (pos->flags & SWP_HIDEWINDOW))
        NotifyWinEvent(EVENT_SYSTEM_DIALOGEND, hwnd_, OBJID_WINDOW, CHILDID_SELF);
      return false;
    }
    case kMakeNativeWindows:
      if (nativeWindowsAfterShow_) createNativeWindows();
      return true;
    case WM_GETOBJECT:
      return answerGetObject(this, wp, lp, result);
    case WM_DESTROY:
      shadow_.reset();
      return false;
    // Returning 1 reports the background as erased; WM_PAINT then covers the whole client area
    // itself.
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      utility::PaintDc dc(hwnd_);
      // Double buffering: the whole client area is drawn into a bitmap, then copied.
      utility::UniqueMemoryDc mem(CreateCompatibleDC(dc.get()));
      // Each side is at least 1 pixel, so an empty client area still gets a bitmap.
      utility::UniqueBitmap bmp(
          CreateCompatibleBitmap(dc.get(), std::max(1L, clientSize_.cx), std::max(1L, clientSize_.cy)));
      {
        utility::SelectScope buffer(mem.get(), bmp.get());
        paintTo(mem.get());
        BitBlt(dc.get(), 0, 0, clientSize_.cx, clientSize_.cy, mem.get(), 0, 0, SRCCOPY);
      }
      return true;
    }
    case WM_PRINTCLIENT:
      paintTo(reinterpret_cast<HDC>(wp));
      return true;
    // Only positive sizes override the system's minimum tracking size.
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      if (minInfo.cx > 0) mmi->ptMinTrackSize.x = minInfo.cx;
      if (minInfo.cy > 0) mmi->ptMinTrackSize.y = minInfo.cy;
      return false;
    }
    case WM_MOUSEMOVE:
      onMouseMove(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return true;
    case WM_MOUSELEAVE:
      tracking_ = false;
      // hot_ is cleared before MouseLeave is sent, so the handler already sees no hot control.
      if (hot_ && !pushed_) { TEventUI e{UiEvent::MouseLeave}; CControlUI* h = hot_; hot_ = nullptr; h->doEvent(e); }
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      onButtonDown(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return true;
    case WM_LBUTTONUP:
      onButtonUp(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return true;
    case WM_CAPTURECHANGED:
      // lParam names the window gaining the capture. When another window takes it, a drag stops,
      // and the pushed control gets ButtonUp at a point far outside any control.
      if (reinterpret_cast<HWND>(lp) != hwnd_) {
        dragging_ = false;
        if (pushed_) {  // capture taken away: the press ends without a click
          CControlUI* c = pushed_;
          pushed_ = nullptr;
          TEventUI e{UiEvent::ButtonUp, POINT{-100000, -100000}};
          c->doEvent(e);
        }
      }
      return false;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // Only children whose user data is set, the value WM_COMMAND reads as their control, get the
      // white background.
      if (GetWindowLongPtrW(reinterpret_cast<HWND>(lp), GWLP_USERDATA)) {
        SetBkColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
        result = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        return true;
      }
      return false;
    // Child notifications reach the control stored in the child's user data. Edits get change,
    // focus and kill-focus codes, and combos get their list choice. An edit gaining focus natively
    // becomes the focused control unless it already is.
    case WM_COMMAND: {
      HWND child = reinterpret_cast<HWND>(lp);
      if (!child) return false;
      auto* control = reinterpret_cast<CControlUI*>(GetWindowLongPtrW(child, GWLP_USERDATA));
      if (!control || !root_) return false;
      // Only controls of this tree are believed.
      std::vector<CControlUI*> all;
      root_->collect(all);
      if (std::find(all.begin(), all.end(), control) == all.end()) return false;
      if (auto* edit = dynamic_cast<CEditUI*>(control)) {
        if (HIWORD(wp) == EN_CHANGE) edit->onEditChanged();
        else if (HIWORD(wp) == EN_SETFOCUS) { if (focus_ != edit) setFocus(edit); }
        else if (HIWORD(wp) == EN_KILLFOCUS) edit->onEditKillFocus();
        return true;
      }
      if (auto* combo = dynamic_cast<CComboUI*>(control)) {
        if (HIWORD(wp) == LBN_SELCHANGE) combo->onListChoice();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace framework
