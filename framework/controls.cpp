/*
 * Implements the skinned controls: a base control that reads its settings from skin attributes,
 * keeps a layout rectangle and a mirrored drawing rectangle, paints itself in fixed layers and
 * reports changes to its manager as accessible events and notifications. Containers own their
 * children through unique_ptr, hand their inner rectangle to a LayoutManager and pass the manager
 * and themselves down to each child in setManager. A tab layout lays out, paints, hit-tests and
 * collects only its selected page. Buttons turn a press released inside into activate, which
 * options and combos override to toggle a selection or open a list. Edits and combos host native
 * EDIT and LISTBOX windows and keep their text, font, visibility and enabled state matched to the
 * control.
 */
#include "framework/controls.h"

#include <algorithm>

#include "framework/paint_manager.h"
#include "framework/render.h"
#include "framework/ui_resources.h"
#include "utility/unique_resource.h"

namespace framework {
namespace {

// Converts a size written in the skin to device pixels with the current UI scale; every
// pixel-valued attribute below passes through it.
int sc(int px) { return UiResources::scaled(px); }
RECT scRect(const RECT& rc) { return scaleRect(rc, UiResources::scale()); }

// Replaces only the bits of one axis. Example: current is kAlignLeft|kAlignTop, vertical false,
// value "right": the horizontal bits are cleared and kAlignRight added, so kAlignTop stays.
// "center" picks its bit by axis; an unknown word returns current unchanged.
unsigned parseAlign(const std::wstring& value, unsigned current, bool vertical) {
  unsigned mask = vertical ? (kAlignTop | kAlignVCenter | kAlignBottom) : (kAlignLeft | kAlignCenter | kAlignRight);
  unsigned bit = 0;
  if (value == L"left") bit = kAlignLeft;
  else if (value == L"center") bit = vertical ? kAlignVCenter : kAlignCenter;
  else if (value == L"right") bit = kAlignRight;
  else if (value == L"top") bit = kAlignTop;
  else if (value == L"vcenter") bit = kAlignVCenter;
  else if (value == L"bottom") bit = kAlignBottom;
  if (!bit) return current;
  return (current & ~mask) | bit;
}

}  // namespace

// ---------------------------------------------------------------- CControlUI
namespace {
// Ids start at 1 and rise by one for each control made; the counter has no lock, so it relies on
// controls being made on one thread.
unsigned nextAccessibleId() {
  static unsigned next = 0;  // controls are made on the UI thread only
  return ++next;
}
}  // namespace

// Each control takes its accessible id at construction and keeps it for its whole life.
CControlUI::CControlUI() : accessibleId_(nextAccessibleId()) {}
CControlUI::~CControlUI() {
  // The same report to the manager is made when a control is hidden or disabled.
  if (manager_) manager_->forgetControl(this);
}

// Returns false only for a name no branch knows; subclasses try their own names first and end
// here. A known name returns true even when its value fails to parse.
bool CControlUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"name") name_ = value;
  else if (name == L"text") setText(value);
  else if (name == L"pos") {
    // The position is always taken, but width and height only when the extent is positive. Example
    // at scale 1: "10,20,110,50" gives fixedXY_ (10,20), width 100, height 30, while "10,20,0,0"
    // moves the control without changing its size.
    RECT rc = scRect(parseRect(value));
    fixedXY_ = POINT{rc.left, rc.top};
    if (rc.right > rc.left) fixedWidth_ = rc.right - rc.left;
    if (rc.bottom > rc.top) fixedHeight_ = rc.bottom - rc.top;
    needUpdate();
  } else if (name == L"float") { float_ = parseBool(value); needUpdate(); }
  else if (name == L"width") setFixedWidth(sc(parseInt(value, 0, 0, kMaxPixel)));
  else if (name == L"height") setFixedHeight(sc(parseInt(value, 0, 0, kMaxPixel)));
  else if (name == L"padding") { padding_ = scRect(parseRect(value)); needUpdate(); }
  else if (name == L"visible") setVisible(parseBool(value));
  else if (name == L"enabled") setEnabled(parseBool(value));
  else if (name == L"mouse") mouseEnabled_ = parseBool(value);
  else if (name == L"font") setFont(parseInt(value, -1, -1, 99));
  else if (name == L"bkcolor") { DWORD c; if (parseColor(value, c)) setBkColor(c); }
  else if (name == L"textcolor") { DWORD c; if (parseColor(value, c)) setTextColor(c); }
  else if (name == L"disabledtextcolor") { DWORD c; if (parseColor(value, c)) disabledTextColor_ = c; }
  else if (name == L"bordercolor") { DWORD c; if (parseColor(value, c)) borderColor_ = c; }
  else if (name == L"bordersize") borderSize_ = sc(parseInt(value, 0, 0, 100));
  else if (name == L"bkimage") setBkImage(value);
  else if (name == L"align") { textAlign_ = parseAlign(value, textAlign_, false); invalidate(); }
  else if (name == L"valign") { textAlign_ = parseAlign(value, textAlign_, true); invalidate(); }
  else if (name == L"multiline") { multiline_ = parseBool(value); invalidate(); }
  else if (name == L"showhtml") { showHtml_ = parseBool(value); invalidate(); }
  else if (name == L"textpadding") { textPadding_ = scRect(parseRect(value)); invalidate(); }
  else if (name == L"autocalcwidth") { autoWidth_ = parseBool(value); needUpdate(); }
  else if (name == L"autocalcheight") setAutoHeight(parseBool(value));
  else if (name == L"accname") accName_ = value;
  else if (name == L"tooltip") tooltip_ = value;
  else if (name == L"labelledby") labelledBy_ = value;
  else return false;
  return true;
}

void CControlUI::setText(const std::wstring& text) {
  // The text is compared after resolveText, so setting the same source twice causes no repaint and
  // no name-change event.
  std::wstring t = UiResources::resolveText(text);
  if (t == text_) return;
  text_ = t;
  // Only a control whose width follows its text needs a new layout; others just repaint.
  if (autoWidth_) needUpdate();
  invalidate();
  if (manager_) manager_->accessibleEvent(EVENT_OBJECT_NAMECHANGE, this);
}

bool CControlUI::isShown() const {
  // Walks to the root: the control is shown only if it and every ancestor are visible and each
  // parent's showsChild accepts the link below it, so a parent can hide a child whose own flag is
  // set.
  for (const CControlUI* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
    if (c->parent_ && !c->parent_->showsChild(c)) return false;
  }
  return true;
}

void CControlUI::setVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Hiding reports the control to the manager before the layout request and the hide event.
  if (!visible && manager_) manager_->forgetControl(this);
  needUpdate();
  if (manager_) manager_->accessibleEvent(visible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, this);
}

void CControlUI::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Hover and press are cleared so a control that is enabled again does not come back drawn hot or
  // pushed.
  if (!enabled) { hot_ = pushed_ = false; if (manager_) manager_->forgetControl(this); }
  invalidate();
  if (manager_) manager_->accessibleEvent(EVENT_OBJECT_STATECHANGE, this);
}

bool CControlUI::isFocused() const { return manager_ && manager_->getFocus() == this; }

// Clamped into 0..kMaxPixel: -5 becomes 0, kMaxPixel+1 becomes kMaxPixel.
void CControlUI::setFixedWidth(int w) { fixedWidth_ = std::max(0, std::min(w, kMaxPixel)); needUpdate(); }
void CControlUI::setFixedHeight(int h) { fixedHeight_ = std::max(0, std::min(h, kMaxPixel)); needUpdate(); }

void CControlUI::setAutoWidth(bool on) { if (autoWidth_ != on) { autoWidth_ = on; needUpdate(); } }
void CControlUI::setAutoHeight(bool on) { if (autoHeight_ != on) { autoHeight_ = on; needUpdate(); } }
// Wrapping changes the text's height, so both a new layout and a repaint are asked for.
void CControlUI::setMultiline(bool on) { if (multiline_ != on) { multiline_ = on; needUpdate(); invalidate(); } }
void CControlUI::setTextPadding(const RECT& rc) {
  if (EqualRect(&rc, &textPadding_)) return;
  textPadding_ = rc;
  needUpdate();
  invalidate();
}

int CControlUI::heightForWidth(int width) {
  int natural = naturalHeightForWidth(width);
  // A height rule gets the width and the natural height, and its result replaces the natural one.
  return heightRule_ ? heightRule_(width, natural) : natural;
}

void CControlUI::setBkImage(const std::wstring& imageDesc) { bkImageText_ = imageDesc; invalidate(); }

void CControlUI::setPos(const RECT& logical) {
  rcLogical_ = logical;
  rcItem_ = logical;
  if (manager_ && manager_->isRightToLeft()) {
    int w = manager_->clientWidth();
    rcItem_.left = w - logical.right;
    rcItem_.right = w - logical.left;
  }
}

SIZE CControlUI::estimateSize(SIZE available) {
  // A fixed size of 0 means none is set on that axis.
  SIZE s = {fixedWidth_, fixedHeight_};
  // Auto width replaces cx with the measured text width plus left and right text padding.
  if (autoWidth_ && manager_) s.cx = manager_->getTextWidth(text_, font_) + textPadding_.left + textPadding_.right;
  if (autoHeight_) {
    // The height is measured at the control's own width if known, else at the available width.
    // Example: no fixed width, available 200, gives cy at least heightForWidth(200).
    int w = s.cx > 0 ? static_cast<int>(s.cx) : static_cast<int>(available.cx);
    if (w > 0) s.cy = std::max<LONG>(s.cy, heightForWidth(w));
  }
  return s;
}

// Only records the links; the container override passes them down to every child.
void CControlUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

CControlUI* CControlUI::findControl(const std::wstring& name) { return name_ == name ? this : nullptr; }

CControlUI* CControlUI::findControlAt(POINT pt) {
  // Checks this control's own flags only; ancestors are checked by the containers that call it.
  if (!visible_ || !mouseEnabled_) return nullptr;
  return PtInRect(&rcItem_, pt) ? this : nullptr;
}

void CControlUI::collect(std::vector<CControlUI*>& out) { out.push_back(this); }

void CControlUI::doPaint(HDC dc, const RECT& paint) {
  RECT tmp;
  if (!IntersectRect(&tmp, &paint, &rcItem_)) return;
  // Layers are drawn in this order, each over the ones before it.
  paintBkColor(dc);
  paintBkImage(dc);
  paintStatusImage(dc);
  paintText(dc);
  paintBorder(dc);
  // A skin without a focus colour gets the system's dotted frame inside the control; the coloured
  // frame is drawn by the manager over the whole tree (paintFocusCue).
  if (manager_ && !manager_->focusColor && manager_->showFocusCue() && isFocused()) {
    // The dotted frame sits 2 pixels inside the control; the DC's text and background colours are
    // set to black and white just before drawing it.
    RECT cue = rcItem_;
    InflateRect(&cue, -2, -2);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &cue);
  }
}

void CControlUI::paintFocusCue(HDC dc) {
  if (!manager_ || !manager_->focusColor) return;
  // A frame in the skin's focus colour just outside the control, so that it never hides the
  // control's own picture; the window is repainted whole while the cue shows.
  RECT cue = rcItem_;
  // Gap and frame width are scaled like every other skin size.
  int gap = sc(kFocusCueGap);
  InflateRect(&cue, gap, gap);
  frameColor(dc, cue, manager_->focusColor, sc(kFocusCueWidth));
}

// A colour or size of 0 stands for unset in each of these, so nothing is drawn.
void CControlUI::paintBkColor(HDC dc) { if (bkColor_) fillColor(dc, rcItem_, bkColor_); }
void CControlUI::paintBkImage(HDC dc) { if (!bkImageText_.empty()) drawImage(dc, bkImageText_); }
void CControlUI::paintBorder(HDC dc) { if (borderSize_ > 0 && borderColor_) frameColor(dc, rcItem_, borderColor_, borderSize_); }

DWORD CControlUI::currentTextColor() const {
  // Falls back from the control's own colour to the manager's default, then to a fixed constant
  // when the control has no manager.
  if (!enabled_) return disabledTextColor_ ? disabledTextColor_ : (manager_ ? manager_->defaultDisabledColor : 0xFFA7A6AA);
  return textColor_ ? textColor_ : (manager_ ? manager_->defaultTextColor : 0xFF000000);
}

void CControlUI::paintText(HDC dc) {
  if (text_.empty() || !manager_) return;
  RECT rc = rcItem_;
  bool rtl = manager_->isRightToLeft();
  // rcItem_ is mirrored on a right-to-left window, so the left padding goes on the right side:
  // padding left 8, right 2 gives rc.left += 2, rc.right -= 8.
  rc.left += rtl ? textPadding_.right : textPadding_.left;
  rc.right -= rtl ? textPadding_.left : textPadding_.right;
  rc.top += textPadding_.top;
  rc.bottom -= textPadding_.bottom;
  TextStyle style;
  style.align = textAlign_;
  if (rtl) {  // alignments swap sides
    // Only left and right swap; centered text stays as it is.
    if (style.align & kAlignLeft) style.align = (style.align & ~kAlignLeft) | kAlignRight;
    else if (style.align & kAlignRight) style.align = (style.align & ~kAlignRight) | kAlignLeft;
  }
  style.multiline = multiline_;
  style.markup = showHtml_;
  style.rtl = rtl;
  style.font = font_;
  style.color = currentTextColor();
  drawText(dc, manager_, rc, text_, style);
}

bool CControlUI::drawImage(HDC dc, const std::wstring& imageDesc) { return drawImageSpec(dc, rcItem_, imageDesc); }

void CControlUI::doEvent(TEventUI& event) {
  // The base control only tracks hover and does not repaint; buttons override this with repaints.
  if (event.type == UiEvent::MouseEnter) hot_ = true;
  else if (event.type == UiEvent::MouseLeave) hot_ = false;
}

// Base controls have nothing to activate; buttons, options and combos override this.
void CControlUI::activate() {}

void CControlUI::notify(const wchar_t* type, WPARAM wp, LPARAM lp) {
  // A control without a manager sends no notification.
  if (manager_) manager_->sendNotify(this, type, wp, lp);
}

void CControlUI::invalidate() { if (manager_) manager_->invalidate(rcItem_); }
void CControlUI::needUpdate() { if (manager_) manager_->needUpdate(); }

// ---------------------------------------------------------------- containers
CContainerUI::~CContainerUI() { removeAll(); }

bool CContainerUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  // Insets and child padding are scaled; each of these asks for a new layout.
  if (name == L"inset") { inset_ = scRect(parseRect(value)); needUpdate(); }
  else if (name == L"childpadding") { childPadding_ = sc(parseInt(value, 0, 0, kMaxPixel)); needUpdate(); }
  else if (name == L"childalign") { childAlign_ = parseAlign(value, 0, false); needUpdate(); }
  else if (name == L"childvalign") { childAlign_ = parseAlign(value, 0, true); needUpdate(); }
  else return CControlUI::setAttribute(name, value);
  return true;
}

CControlUI* CContainerUI::addAt(std::unique_ptr<CControlUI> control, int index) {
  if (!control || index < 0 || index > getCount()) return nullptr;  // the control goes
  // The pointer is taken before the move, since the unique_ptr is empty afterwards.
  CControlUI* raw = control.get();
  items_.insert(items_.begin() + index, std::move(control));
  // The child is linked after insertion so its parent_ is this container; a child container passes
  // the manager on to its own children.
  raw->setManager(manager_, this);
  needUpdate();
  return raw;
}

bool CContainerUI::remove(CControlUI* control) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [control](const std::unique_ptr<CControlUI>& c) { return c.get() == control; });
  if (it == items_.end()) return false;
  // The child is taken out of items_ before it is destroyed, so while its destructor runs
  // (reporting to the manager, emptying its own children) this container no longer lists it.
  std::unique_ptr<CControlUI> gone = std::move(*it);
  items_.erase(it);
  gone.reset();
  needUpdate();
  return true;
}

void CContainerUI::removeAll() {
  // Swapping first leaves items_ empty while the children are destroyed, so anything reached from
  // their destructors sees no children here.
  std::vector<std::unique_ptr<CControlUI>> items;
  items.swap(items_);
  items.clear();
  needUpdate();
}

CControlUI* CContainerUI::getItemAt(int index) const {
  // Out of range returns null rather than failing.
  return index >= 0 && index < getCount() ? items_[index].get() : nullptr;
}

int CContainerUI::getItemIndex(CControlUI* control) const {
  for (int i = 0; i < getCount(); ++i) if (items_[i].get() == control) return i;
  return -1;
}

void CContainerUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::setManager(manager, parent);
  for (auto& c : items_) c->setManager(manager, this);
}

void CContainerUI::setPos(const RECT& logical) {
  CControlUI::setPos(logical);
  // The inner rectangle is the layout rectangle less the inset, clamped so it never inverts: width
  // 20 with inset 15 on each side gives left 15, right 5, clamped to 15.
  RECT inner = {logical.left + inset_.left, logical.top + inset_.top, logical.right - inset_.right, logical.bottom - inset_.bottom};
  if (inner.right < inner.left) inner.right = inner.left;
  if (inner.bottom < inner.top) inner.bottom = inner.top;
  layoutChildren(inner);
}

// setLayout refuses null, so a layout once set is never replaced by nothing.
void CContainerUI::layoutChildren(const RECT& inner) { layout_->layout(*this, inner); }

void CContainerUI::setLayout(std::unique_ptr<LayoutManager> layout) {
  if (!layout) return;
  layout_ = std::move(layout);
  needUpdate();
}

int CContainerUI::naturalHeightForWidth(int width) {
  // The inner width is clamped at zero; the vertical insets are added back to the layout's height.
  int inner = std::max(0, static_cast<int>(width - inset_.left - inset_.right));
  return layout_->heightForWidth(*this, inner) + inset_.top + inset_.bottom;
}

CControlUI* CContainerUI::findControl(const std::wstring& name) {
  // Depth-first, this control first, returning the first match in child order.
  if (name_ == name) return this;
  for (auto& c : items_)
    if (CControlUI* found = c->findControl(name)) return found;
  return nullptr;
}

CControlUI* CContainerUI::findControlAt(POINT pt) {
  // A container that is not mouse-enabled still passes hits to its children but is never returned
  // itself.
  if (!visible_ || !PtInRect(&rcItem_, pt)) return nullptr;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)  // later children lie on top
    if (CControlUI* found = (*it)->findControlAt(pt)) return found;
  return mouseEnabled_ ? this : nullptr;
}

void CContainerUI::collect(std::vector<CControlUI*>& out) {
  // Pre-order over every child, shown or not.
  out.push_back(this);
  for (auto& c : items_) c->collect(out);
}

void CContainerUI::doPaint(HDC dc, const RECT& paint) {
  RECT clip;
  if (!IntersectRect(&clip, &paint, &rcItem_)) return;
  // Each layer and child is drawn only within the part of the paint rectangle that this container
  // covers.
  CControlUI::doPaint(dc, clip);
  for (auto& owned : items_) {
    CControlUI* c = owned.get();
    if (!c->isVisible()) continue;
    // Each child's clip change and any objects it selects are undone by RestoreDC, so nothing
    // carries over to the next sibling.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    c->doPaint(dc, clip);
    RestoreDC(dc, saved);
  }
}

bool CTabLayoutUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  // The index is taken before the pages may exist; layoutChildren, getItemAt and the hit test all
  // accept an index that names no page.
  if (name == L"selectedid") { curSel_ = parseInt(value, 0, 0, 1000); needUpdate(); return true; }
  return CContainerUI::setAttribute(name, value);
}

bool CTabLayoutUI::selectItem(int index) {
  // Selecting the page already selected returns true without events or notification.
  if (index < 0 || index >= getCount()) return false;
  int old = curSel_;
  if (index == old) return true;
  curSel_ = index;
  if (manager_) {
    // If focus lies anywhere inside the old page, it is cleared, so keyboard focus never stays in
    // a page that has been collapsed.
    if (CControlUI* focus = manager_->getFocus())
      for (CControlUI* c = focus; c; c = c->getParent())
        if (c == getItemAt(old)) { manager_->setFocus(nullptr); break; }
  }
  needUpdate();
  invalidate();
  if (manager_) {
    if (CControlUI* page = getItemAt(old)) manager_->accessibleEvent(EVENT_OBJECT_HIDE, page);
    if (CControlUI* page = getItemAt(index)) manager_->accessibleEvent(EVENT_OBJECT_SHOW, page);
  }
  // The new index travels in wParam and the old one in lParam.
  notify(L"tabselect", static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

void CTabLayoutUI::layoutChildren(const RECT& inner) {
  for (int i = 0; i < getCount(); ++i) {
    CControlUI* c = items_[i].get();
    // Unselected pages get an empty rectangle at the inner corner, so their children are laid out
    // empty and an edit on them hides its native window.
    if (i != curSel_) { c->setPos(RECT{inner.left, inner.top, inner.left, inner.top}); continue; }
    RECT rc = inner;
    const RECT& p = c->getPadding();
    // Only the selected page gets its own padding taken off the inner rectangle.
    rc.left += p.left; rc.top += p.top; rc.right -= p.right; rc.bottom -= p.bottom;
    c->setPos(rc);
  }
}

CControlUI* CTabLayoutUI::findControlAt(POINT pt) {
  // Only the selected page is hit-tested; pages behind it never receive the mouse.
  if (!visible_ || !PtInRect(&rcItem_, pt)) return nullptr;
  if (CControlUI* page = getItemAt(curSel_))
    if (CControlUI* found = page->findControlAt(pt)) return found;
  return mouseEnabled_ ? this : nullptr;
}

void CTabLayoutUI::doPaint(HDC dc, const RECT& paint) {
  RECT clip;
  if (!IntersectRect(&clip, &paint, &rcItem_)) return;
  CControlUI::doPaint(dc, clip);
  if (CControlUI* page = getItemAt(curSel_)) {
    if (!page->isVisible()) return;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    page->doPaint(dc, clip);
    RestoreDC(dc, saved);
  }
}

void CTabLayoutUI::collect(std::vector<CControlUI*>& out) {
  // Anything that walks the tree through collect sees only the selected page's subtree.
  out.push_back(this);
  if (CControlUI* page = getItemAt(curSel_)) page->collect(out);
}

// ---------------------------------------------------------------- Label, Button, Option
SIZE CLabelUI::estimateSize(SIZE available) { return CControlUI::estimateSize(available); }

int CLabelUI::naturalHeightForWidth(int width) {
  // An empty text, a missing manager or a width no larger than the horizontal padding measures as
  // 0.
  if (text_.empty() || !manager_) return 0;
  int room = width - textPadding_.left - textPadding_.right;
  if (room <= 0) return 0;
  // Measured by drawing, as paintText draws it, into a one-pixel bitmap.
  utility::WindowDc screen(manager_->getPaintWindow());
  utility::UniqueMemoryDc mem(CreateCompatibleDC(screen.get()));
  utility::UniqueBitmap bmp(CreateCompatibleBitmap(screen.get(), 1, 1));
  utility::SelectScope target(mem.get(), bmp.get());
  TextStyle style;
  // Vertical alignment is forced to top so the height drawText returns starts from the rectangle's
  // top; 100000 stands in as unlimited height.
  style.align = (textAlign_ & ~(kAlignVCenter | kAlignBottom)) | kAlignTop;
  style.multiline = multiline_;
  style.markup = showHtml_;
  style.rtl = manager_->isRightToLeft();
  style.font = font_;
  int h = drawText(mem.get(), manager_, RECT{0, 0, room, 100000}, text_, style);
  return h + textPadding_.top + textPadding_.bottom;
}

bool CButtonUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  DWORD c;
  // Any known name repaints the button, even a colour that failed to parse.
  if (name == L"normalimage") normalImage_ = value;
  else if (name == L"hotimage") hotImage_ = value;
  else if (name == L"pushedimage") pushedImage_ = value;
  else if (name == L"disabledimage") disabledImage_ = value;
  else if (name == L"focusedimage") focusedImage_ = value;
  else if (name == L"hottextcolor") { if (parseColor(value, c)) hotTextColor_ = c; }
  else if (name == L"pushedtextcolor") { if (parseColor(value, c)) pushedTextColor_ = c; }
  else return CLabelUI::setAttribute(name, value);
  invalidate();
  return true;
}

int CButtonUI::naturalHeightForWidth(int width) {
  // A button is never shorter than its fixed height, whatever its text needs.
  return std::max(fixedHeight_, CLabelUI::naturalHeightForWidth(width));
}

void CButtonUI::doEvent(TEventUI& event) {
  switch (event.type) {
    case UiEvent::MouseEnter: hot_ = true; invalidate(); break;
    case UiEvent::MouseLeave: hot_ = false; invalidate(); break;
    case UiEvent::ButtonDown: pushed_ = true; invalidate(); break;
    case UiEvent::MouseMove: {
      // Moving off the button while pressed clears hot, and the pushed picture needs both pushed
      // and hot, so it shows released until the pointer comes back.
      bool inside = PtInRect(&rcItem_, event.pt) != 0;
      if (hot_ != inside) { hot_ = inside; invalidate(); }
      break;
    }
    case UiEvent::ButtonUp: {
      // Only a press that began on this button and ends inside it counts.
      bool inside = pushed_ && PtInRect(&rcItem_, event.pt) != 0;
      pushed_ = false;
      invalidate();
      if (inside && enabled_) activate();  // a press released elsewhere does not click
      break;
    }
    default: break;
  }
}

void CButtonUI::activate() {
  // Checked here too so that a click reached by another path than the mouse cannot act on a hidden
  // or disabled button.
  if (!enabled_ || !isShown()) return;
  notify(L"click");
}

std::function<void()> CButtonUI::boundHandler(const TNotifyUI& msg) const {
  // A copy of the click handler is returned only for "click" notifications.
  if (msg.type != L"click" || !onClick_) return nullptr;
  return onClick_;
}

void CButtonUI::paintStatusImage(HDC dc) {
  // Pictures are tried in priority order; a failed drawImage falls through to the next. The
  // focused picture is drawn over the normal one only when no earlier state picture was drawn.
  if (!enabled_ && !disabledImage_.empty() && drawImage(dc, disabledImage_)) return;
  if (pushed_ && hot_ && !pushedImage_.empty() && drawImage(dc, pushedImage_)) return;
  if (hot_ && !hotImage_.empty() && drawImage(dc, hotImage_)) return;
  if (!normalImage_.empty()) drawImage(dc, normalImage_);
  if (isFocused() && !focusedImage_.empty()) drawImage(dc, focusedImage_);
}

void CButtonUI::paintText(HDC dc) {
  DWORD saved = textColor_;
  // textColor_ is swapped for the call so currentTextColor picks the hot or pushed colour, then
  // restored so the stored colour never changes.
  if (enabled_ && pushed_ && hot_ && pushedTextColor_) textColor_ = pushedTextColor_;
  else if (enabled_ && hot_ && hotTextColor_) textColor_ = hotTextColor_;
  CLabelUI::paintText(dc);
  textColor_ = saved;
}

bool COptionUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  // The attribute selects without a notification.
  if (name == L"selected") selected(parseBool(value), false);
  else if (name == L"group") group_ = value;
  else if (name == L"selectedimage") selectedImage_ = value;
  else if (name == L"selectedhotimage") selectedHotImage_ = value;
  else return CButtonUI::setAttribute(name, value);
  invalidate();
  return true;
}

void COptionUI::selected(bool selected, bool notifyChange) {
  if (selected_ == selected) return;
  selected_ = selected;
  // Selecting an option in a group clears every other selected option of that group found by
  // collect from the root; clearing does not re-enter this loop because it passes false.
  if (selected && !group_.empty() && manager_ && manager_->getRoot()) {
    std::vector<CControlUI*> all;
    manager_->getRoot()->collect(all);
    for (CControlUI* c : all) {
      auto* o = dynamic_cast<COptionUI*>(c);
      if (o && o != this && o->group_ == group_ && o->selected_) o->selected(false, notifyChange);
    }
  }
  invalidate();
  if (manager_) manager_->accessibleEvent(EVENT_OBJECT_STATECHANGE, this);
  if (notifyChange) notify(L"selectchanged");
}

void COptionUI::activate() {
  if (!enabled_ || !isShown()) return;
  if (!group_.empty()) {
    // A grouped option only turns on, so clicking the selected one keeps it selected; an ungrouped
    // option toggles. Both then send "click".
    if (!selected_) selected(true);
  } else {
    selected(!selected_);
  }
  notify(L"click");
}

std::function<void()> COptionUI::boundHandler(const TNotifyUI& msg) const {
  if (msg.type == L"selectchanged" && onToggle_) {
    std::function<void(bool)> handler = onToggle_;
    // The state is captured when the handler is built, not when it runs.
    bool now = selected_;
    return [handler, now] { handler(now); };
  }
  return CButtonUI::boundHandler(msg);
}

void COptionUI::paintStatusImage(HDC dc) {
  // Selected pictures come first; without one, or if it fails to draw, the button's pictures
  // apply.
  if (selected_) {
    if (hot_ && !selectedHotImage_.empty() && drawImage(dc, selectedHotImage_)) return;
    if (!selectedImage_.empty() && drawImage(dc, selectedImage_)) return;
  }
  CButtonUI::paintStatusImage(dc);
}

// ---------------------------------------------------------------- Progress
bool CProgressUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"min") setMinValue(parseInt(value, 0, -1000000, 1000000));
  else if (name == L"max") setMaxValue(parseInt(value, 100, -1000000, 1000000));
  else if (name == L"value") setValue(parseInt(value, 0, -1000000, 1000000));
  else if (name == L"foreimage") { foreImage_ = value; invalidate(); }
  else if (name == L"forecolor") { DWORD c; if (parseColor(value, c)) { foreColor_ = c; invalidate(); } }
  else return CLabelUI::setAttribute(name, value);
  return true;
}

int CProgressUI::percent() const {
  int range = max_ - min_;
  // The product is formed in 64 bits. Example: min 0, max 200, value 50 gives 25; an empty range
  // gives 0.
  return range > 0 ? static_cast<int>(static_cast<long long>(value_ - min_) * 100 / range) : 0;
}

void CProgressUI::setValue(int value) {
  int before = percent();
  // The value is clamped into min..max.
  value_ = std::max(min_, std::min(value, max_));
  invalidate();
  // Screen readers hear whole percents only, not every step of the bar.
  if (manager_ && percent() != before) manager_->accessibleEvent(EVENT_OBJECT_VALUECHANGE, this);
}
// Raising the minimum above the maximum pulls the maximum up; both setters then re-clamp the
// current value.
void CProgressUI::setMinValue(int v) { min_ = v; if (max_ < min_) max_ = min_; setValue(value_); }
void CProgressUI::setMaxValue(int v) { max_ = std::max(v, min_); setValue(value_); }

RECT CProgressUI::filledRect() const {
  RECT rc = rcItem_;
  int range = max_ - min_;
  // The filled width is proportional: width 200, range 0..100, value 30 gives 60 pixels, taken
  // from the right end on a right-to-left window.
  int w = range > 0 ? static_cast<int>(static_cast<long long>(rc.right - rc.left) * (value_ - min_) / range) : 0;
  if (manager_ && manager_->isRightToLeft()) rc.left = rc.right - w;
  else rc.right = rc.left + w;
  return rc;
}

void CProgressUI::paintStatusImage(HDC dc) {
  RECT fill = filledRect();
  if (fill.right <= fill.left) return;
  if (foreColor_) fillColor(dc, fill, foreColor_);
  if (!foreImage_.empty()) {
    int saved = SaveDC(dc);
    // drawImage covers the whole control, so the clip limits the foreground picture to the filled
    // part.
    IntersectClipRect(dc, fill.left, fill.top, fill.right, fill.bottom);
    drawImage(dc, foreImage_);
    RestoreDC(dc, saved);
  }
}

// ---------------------------------------------------------------- Edit
CEditUI::~CEditUI() {
  // The control leaves the manager's native-host list before its window is destroyed.
  if (manager_) manager_->removeNativeHost(this);
  if (edit_ && IsWindow(edit_)) DestroyWindow(edit_);
}

bool CEditUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  // With no native edit yet, the limit is applied in createEdit.
  if (name == L"maxchar") { maxChars_ = parseInt(value, 260, 1, 32767); if (edit_) SendMessageW(edit_, EM_LIMITTEXT, maxChars_, 0); return true; }
  return CLabelUI::setAttribute(name, value);
}

void CEditUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
  CLabelUI::setManager(manager, parent);
  // The native edit is made once and only when the manager already has a window; a manager that
  // wants native windows after showing gets the control as a host and calls createNativeWindow
  // later.
  if (!manager || !manager->getPaintWindow() || edit_) return;
  if (manager->nativeWindowsAfterShow())
    manager->addNativeHost(this);  // made by createNativeWindow once the window has shown
  else
    createEdit();
}

void CEditUI::createNativeWindow() {
  if (!edit_ && manager_ && manager_->getPaintWindow()) createEdit();
}

void CEditUI::createEdit() {
  // The path edit reads left to right in every language.
  edit_ = CreateWindowExW(0, L"EDIT", text_.c_str(), WS_CHILD | ES_AUTOHSCROLL | ES_LEFT, 0, 0, 0, 0,
                          manager_->getPaintWindow(), nullptr, UiResources::instance(), nullptr);
  if (!edit_) return;
  // The edit's user data holds this control's pointer.
  SetWindowLongPtrW(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  editFont_ = manager_->getFont(font_);
  SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(editFont_), TRUE);
  manager_->addNativeHost(this);
  SendMessageW(edit_, EM_LIMITTEXT, maxChars_, 0);
  // A control disabled before its edit existed passes that state on here.
  if (!enabled_) EnableWindow(edit_, FALSE);
}

void CEditUI::setText(const std::wstring& text) {
  std::wstring t = UiResources::resolveText(text);
  // There is no early return or name-change event here, unlike the base setText.
  text_ = t;
  if (edit_) {
    // 32768 wide characters hold the largest maxchar, 32767, plus the terminator.
    wchar_t buf[32768];
    GetWindowTextW(edit_, buf, 32768);
    // The native edit is written only when its text differs from the new one.
    if (t != buf) SetWindowTextW(edit_, t.c_str());
  }
  invalidate();
}

void CEditUI::onEditChanged() {
  // Pulls the native text into text_ and reports a value change only when it actually changed.
  if (!edit_) return;
  wchar_t buf[32768];
  GetWindowTextW(edit_, buf, 32768);
  if (text_ == buf) return;
  text_ = buf;
  if (manager_) manager_->accessibleEvent(EVENT_OBJECT_VALUECHANGE, this);
}

std::function<void()> CEditUI::boundHandler(const TNotifyUI& msg) const {
  if (msg.type != L"killfocus" || !onKillFocus_) return nullptr;
  std::function<void(const std::wstring&)> handler = onKillFocus_;
  // The text is captured when the handler is built.
  std::wstring text = text_;
  return [handler, text] { handler(text); };
}

void CEditUI::onEditKillFocus() {
  // The text is synced first so the killfocus handler sees what the user typed last.
  onEditChanged();
  if (manager_ && manager_->getFocus() == this) manager_->setFocus(nullptr);
  notify(L"killfocus");
}

void CEditUI::setPos(const RECT& logical) {
  CLabelUI::setPos(logical);
  if (!edit_) return;
  // The native edit covers the control's drawn rectangle less its text padding, and is hidden when
  // the control is not shown or that area is empty.
  RECT rc = rcItem_;
  rc.left += textPadding_.left; rc.right -= textPadding_.right;
  rc.top += textPadding_.top; rc.bottom -= textPadding_.bottom;
  bool show = isShown() && rc.right > rc.left && rc.bottom > rc.top;
  // Tab pages that are not selected get an empty rectangle.
  SetWindowPos(edit_, nullptr, rc.left, rc.top, std::max(0L, rc.right - rc.left), std::max(0L, rc.bottom - rc.top),
               SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void CEditUI::syncNativeWindow() {
  if (!edit_ || !manager_) return;
  // Hides the edit when an ancestor stops showing it, which this control's own setVisible does not
  // see.
  if (!isShown() && IsWindowVisible(edit_)) ShowWindow(edit_, SW_HIDE);
  // The window's fonts may be replaced after the edit was made (a language's face).
  HFONT font = manager_->getFont(font_);
  if (font && font != editFont_) {
    editFont_ = font;
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

void CEditUI::setVisible(bool visible) {
  CLabelUI::setVisible(visible);
  // Showing again is left to setPos after the next layout.
  if (edit_ && !visible) ShowWindow(edit_, SW_HIDE);
}

void CEditUI::setEnabled(bool enabled) {
  CLabelUI::setEnabled(enabled);
  if (edit_) EnableWindow(edit_, enabled ? TRUE : FALSE);
}

void CEditUI::doEvent(TEventUI& event) {
  // Focus given to the control is handed on to the native edit.
  if (event.type == UiEvent::SetFocus && edit_ && GetFocus() != edit_) SetFocus(edit_);
  CLabelUI::doEvent(event);
}

// ---------------------------------------------------------------- Combo
CComboUI::~CComboUI() { closeDropDown(); }

bool CComboUI::setAttribute(const std::wstring& name, const std::wstring& value) {
  // Split on every bar: "a||b" gives "a", "", "b"; "a|" gives "a", ""; an empty value gives one
  // empty item.
  if (name == L"items") {  // "a|b|c"
    removeAllItems();
    size_t start = 0;
    while (start <= value.size()) {
      size_t bar = value.find(L'|', start);
      addItem(value.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
      if (bar == std::wstring::npos) break;
      start = bar + 1;
    }
    return true;
  }
  // Selection from the skin sends no notification; -1 clears it.
  if (name == L"selectedid") { selectItem(parseInt(value, -1, -1, 100000), false); return true; }
  return CButtonUI::setAttribute(name, value);
}

std::function<void()> CComboUI::boundHandler(const TNotifyUI& msg) const {
  if (msg.type == L"itemselect" && onSelect_) {
    std::function<void(int)> handler = onSelect_;
    int index = static_cast<int>(msg.wParam);
    return [handler, index] { handler(index); };
  }
  return CButtonUI::boundHandler(msg);
}

void CComboUI::addItem(const std::wstring& text) { items_.push_back(UiResources::resolveText(text)); }
// Clears the selection index but leaves the shown text as it is.
void CComboUI::removeAllItems() { items_.clear(); curSel_ = -1; invalidate(); }
std::wstring CComboUI::getItemText(int index) const {
  return index >= 0 && index < getCount() ? items_[index] : std::wstring();
}

bool CComboUI::selectItem(int index, bool notifyChange) {
  // -1 is allowed and empties the text.
  if (index < -1 || index >= getCount()) return false;
  int old = curSel_;
  if (index == old) return true;
  curSel_ = index;
  // text_ is set directly, so there is no layout request or name-change event; a value-change
  // event is sent instead.
  text_ = getItemText(index);
  invalidate();
  if (manager_) manager_->accessibleEvent(EVENT_OBJECT_VALUECHANGE, this);
  if (notifyChange) notify(L"itemselect", static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

void CComboUI::activate() {
  // Refuses to open a second list while one is open.
  if (!enabled_ || !isShown() || !manager_ || list_) return;
  HWND owner = manager_->getPaintWindow();
  RECT rc = rcItem_;
  POINT pt = {rc.left, rc.bottom};
  ClientToScreen(owner, &pt);
  int itemH = UiResources::scaled(22);
  // Shows 1 to 8 rows plus 4 pixels: at scale 1, 3 items give 22*3+4 = 70 and 20 items give 8
  // rows, 180.
  int h = itemH * std::max(1, std::min(getCount(), 8)) + 4;
  // The list opens under the control in screen coordinates with the control's width.
  list_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"LISTBOX", L"",
                          WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, pt.x, pt.y,
                          rc.right - rc.left, h, owner, nullptr, UiResources::instance(), nullptr);
  if (!list_) return;
  SetWindowLongPtrW(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(manager_->getFont(font_)), FALSE);
  SendMessageW(list_, LB_SETITEMHEIGHT, 0, itemH);
  for (const auto& item : items_) SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  SendMessageW(list_, LB_SETCURSEL, curSel_, 0);
  // Shown without activation so the owner window keeps its activation.
  ShowWindow(list_, SW_SHOWNOACTIVATE);
}

void CComboUI::closeDropDown() {
  if (list_) {
    HWND l = list_;
    // list_ is cleared before DestroyWindow so anything reached during destruction sees no open
    // list.
    list_ = nullptr;
    if (IsWindow(l)) DestroyWindow(l);
  }
}

void CComboUI::onListChoice() {
  if (!list_) return;
  // The choice is read before the list is destroyed; no selection reads as negative and changes
  // nothing.
  int index = static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));
  closeDropDown();
  if (index >= 0) selectItem(index, true);
}

void CComboUI::paintText(HDC dc) {
  CButtonUI::paintText(dc);
  // A small arrow at the far end shows that the control opens a list.
  RECT rc = rcItem_;
  // The arrow's centre sits three arrow units in from the far end (12 pixels at scale 1), mirrored
  // to the left on a right-to-left window; it is 2 units wide and 1 unit high.
  int s = UiResources::scaled(4);
  bool rtl = manager_ && manager_->isRightToLeft();
  int cx = rtl ? rc.left + 3 * s : rc.right - 3 * s, cy = (rc.top + rc.bottom) / 2;
  POINT tri[3] = {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s / 2}};
  utility::UniqueBrush b(CreateSolidBrush(RGB(0x60, 0x60, 0x60)));
  utility::SelectScope brush(dc, b.get());
  // The null pen draws the triangle with no outline; both selections are undone when the scopes
  // end.
  utility::SelectScope pen(dc, GetStockObject(NULL_PEN));
  Polygon(dc, tri, 3);
}

}  // namespace framework
