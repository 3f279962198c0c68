/*
 * Implements the skinned message box and the helpers its layout shares: parent locking, the
 * description height rule, button fitting, icon choice and language texts. open() creates the
 * window, disables the parent through a ParentLock, then sets icon, title, text and buttons, fits
 * the button row and shows the box centred. Two process-wide tables are shared by all boxes: lock
 * counts per parent, and the set of open texts that keeps a second box with the same text from
 * opening. Buttons, closebtn and WM_CLOSE all go through answer(), and the object deletes itself
 * in onFinalMessage.
 */
#include "ui/message_box.h"

#include <algorithm>
#include <map>
#include <set>

#include "config/language_resources.h"
#include "framework/markup.h"
#include "framework/render.h"
#include "framework/ui_resources.h"
#include "utility/log.h"
#include "utility/unique_resource.h"
#include "utility/codec.h"

namespace msg {
namespace {

// How many boxes hold each parent disabled; a function-local static, so it exists on first use and
// is shared by all boxes.
std::map<HWND, int>& lockCounts() {
  static std::map<HWND, int> counts;
  return counts;
}

// Texts of the boxes that currently own their key; isOpen() looks here, so the same message is not
// shown twice at once.
std::set<std::wstring>& openKeys() {
  static std::set<std::wstring> keys;
  return keys;
}

// Image attributes of the highlighted and the plain selection button, in the order normal, hover,
// pushed, as CSelectionUI assigns them.
const wchar_t kSureImages[3][64] = {
    L"file='common9\\btn_sure_normal.png' corner='6,6,6,6'",
    L"file='common9\\btn_sure_hover.png' corner='6,6,6,6'",
    L"file='common9\\btn_sure_pushed.png' corner='6,6,6,6'",
};
const wchar_t kCancelImages[3][64] = {
    L"file='common9\\btn_cancel_normal.png' corner='6,6,6,6'",
    L"file='common9\\btn_cancel_hover.png' corner='6,6,6,6'",
    L"file='common9\\btn_cancel_pushed.png' corner='6,6,6,6'",
};

}  // namespace

// ---------------------------------------------------------------- ParentLock
void ParentLock::acquire(HWND parent) {
  // A lock holds at most one parent: a second acquire, or a null parent, leaves the counts
  // untouched.
  if (parent_ || !parent) return;
  parent_ = parent;
  // operator[] creates the entry at 0, so the first box over a parent makes its count 1.
  ++lockCounts()[parent];
  EnableWindow(parent, FALSE);
}

void ParentLock::release() {
  if (!parent_) return;
  HWND parent = parent_;
  parent_ = nullptr;
  auto it = lockCounts().find(parent);
  // Another box still holds the parent, so it stays disabled; with two boxes, the first release
  // goes 2 to 1 and returns here, the second goes 1 to 0 and falls through.
  if (it != lockCounts().end() && --it->second > 0) return;
  // The entry is erased at zero, so holders() reports 0 and the map does not keep closed parents.
  if (it != lockCounts().end()) lockCounts().erase(it);
  // A closing action may already have destroyed the parent, so it is enabled only while it is
  // still a window.
  if (IsWindow(parent)) EnableWindow(parent, TRUE);
}

int ParentLock::holders(HWND parent) {
  auto it = lockCounts().find(parent);
  return it == lockCounts().end() ? 0 : it->second;
}

// ---------------------------------------------------------------- height rule
int descriptionLines(int textWidth, int lineWidth) {
  // Non-positive widths give no extra lines, which also keeps the divisions below away from zero.
  if (textWidth <= 0 || lineWidth <= 0) return 0;
  long long w = textWidth;
  // Worked through: a width of 900 against 360 gives 900 / 360 = 2, 2 x 30 = 60, and (900 + 60 +
  // 30) / 360 = 2 lines; long long keeps the multiplication from overflowing int for very wide
  // texts.
  long long lines = (w + w / lineWidth * 30 + 30) / lineWidth;
  return static_cast<int>(std::min<long long>(lines, kMaxDescriptionLines));
}

Growth growthForLines(int lines, int rootBase) {
  Growth g;
  if (lines <= 0) return g;
  // For 2 lines with the message box base 172: extra 60, the window grows by 40, and the root
  // height is 232.
  g.extra = lines * 20 + 20;
  g.windowGrowth = g.extra - 20;
  g.rootHeight = g.extra + rootBase;
  return g;
}

int descriptionLinesFor(int textWidth, int lineWidth, int wrappedHeight, int roomWithout) {
  int lines = descriptionLines(textWidth, lineWidth);
  // The count is an estimate: a text whose words wrap badly (long words, another script) may need
  // more lines than it gives. It then gets as many as the wrapped text needs, so nothing is cut.
  int room = lines > 0 ? framework::UiResources::scaled(lines * 20 + 20) : roomWithout;
  // When the wrapped text is taller than the estimate's room, the count rises from the estimate
  // until lines x 20 + 20 (scaled) covers it; at scale 1, an estimate of 1 with 75 pixels wrapped
  // tries 40, then 60, then 80, and gives 3.
  if (wrappedHeight > room) {
    int needed = lines;
    while (needed < kMaxDescriptionLines && framework::UiResources::scaled(needed * 20 + 20) < wrappedHeight) ++needed;
    lines = std::max(lines, needed);
  }
  return lines;
}

int layOutDescription(framework::WindowImplBase& box, bool enlargedRule) {
  framework::CControlUI* label = box.findControl(L"descriptlabel");
  // Without the description label or a created window there is nothing to lay out, and 0 lines are
  // reported.
  if (!label || !box.getHWND()) return 0;
  framework::CControlUI* row = label->getParent();
  // A label placed directly in rootLayout has no row of its own to auto-size, so its own fixed
  // height is the room without lines.
  if (row == box.findControl(L"rootLayout")) row = nullptr;
  const bool enlarged = enlargedRule && framework::UiResources::isEnlarged();
  // The label asks for its lines on the grid; without lines, for one line, which the row's own
  // height holds already.
  label->setHeightRule([label, row, enlarged](int, int wrapped) {
    // The rule runs at layout time, so the text is measured then; with no paint manager the width
    // is 0 and only the wrapped height can add lines.
    framework::CPaintManagerUI* pm = label->getManager();
    int width = pm ? pm->getTextWidth(label->getText(), enlarged ? 3 : 1) : 0;
    int roomWithout = row ? row->getFixedHeight() : label->getFixedHeight();
    int lines = descriptionLinesFor(width, enlarged ? kEnlargedLineWidth : kLineWidth, wrapped, roomWithout);
    return framework::UiResources::scaled(lines * 20 + 20);
  });
  // The row follows the label's height instead of keeping its fixed one.
  if (row) row->setAutoHeight(true);
  framework::CPaintManagerUI& pm = box.paintManager();
  // This first pass gives the label the real width that the growth below is measured at.
  pm.updateLayout();
  const RECT& pos = label->getPos();
  // A label that has no width yet cannot be measured, so the window keeps its size.
  if (pos.right <= pos.left) return 0;
  // The window grows by what the description needs beyond its first line.
  const int oneLine = framework::UiResources::scaled(20);
  // The growth is the label's height at its laid-out width less one scaled line, never negative.
  const int growth = std::max(0, label->heightForWidth(pos.right - pos.left) - oneLine);
  RECT rc;
  GetWindowRect(box.getHWND(), &rc);
  // The base is the skin's initial height when it has one, so calling setText again grows from the
  // same base instead of adding to an already grown window.
  const int height = (pm.initSize.cy > 0 ? static_cast<int>(pm.initSize.cy) : static_cast<int>(rc.bottom - rc.top)) + growth;
  if (height != rc.bottom - rc.top)
    SetWindowPos(box.getHWND(), nullptr, 0, 0, rc.right - rc.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A second pass lays the controls out in the resized window.
  pm.updateLayout();
  // Reports the growth in whole lines; max guards the division when one scaled line rounds to 0.
  return growth / std::max(1, oneLine);
}

void fitButtonsOf(framework::WindowImplBase& box, const std::wstring& rowName) {
  auto* row = dynamic_cast<framework::CContainerUI*>(box.findControl(rowName));
  if (!row) return;
  // The steps FittingRowLayout tries in order, from the wider 12/6 padding pair to the narrower
  // 8/4 pair; the third field is passed on as given.
  std::vector<framework::FittingRowLayout::Step> steps = {
      {RECT{12, 0, 12, 0}, RECT{6, 0, 6, 0}, -1},
      {RECT{8, 0, 8, 0}, RECT{4, 0, 4, 0}, 0},
  };
  row->setLayout(std::make_unique<framework::FittingRowLayout>(std::move(steps), RECT{4, 0, 4, 0}, 8));
  // Laid out at once, so open() centres the box at its final size.
  box.paintManager().updateLayout();
}

std::wstring iconForKind(int kind, bool enlarged) {
  // Only the notice icon has an enlarged image; the success icon uses the same file in both modes.
  if (kind == 1 || kind == 2) return enlarged ? L"commonEnalarge/msg_noice48.png" : L"common/msg_noice48.png";
  if (kind == 3) return L"common/msg_ok48.png";
  return std::wstring();
}

std::wstring text(const std::wstring& id) { return config::LanguageTable::instance().text(id); }

std::wstring filledText(const std::wstring& id, const std::vector<std::wstring>& outsideArgs) {
  std::vector<std::wstring> escaped;
  escaped.reserve(outsideArgs.size());
  // Each outside argument is escaped before filling, so a path with markup characters shows as
  // written, while the table text itself keeps its markup.
  for (const std::wstring& a : outsideArgs) escaped.push_back(framework::escapeMarkup(a));
  return config::fillText(text(id), escaped);
}

// ---------------------------------------------------------------- CSelectionUI
CSelectionUI::CSelectionUI(const std::wstring& text, Action action, bool highlighted)
    : action_(std::move(action)), highlighted_(highlighted) {
  // Literal text: a language text is never taken for an "@id" reference.
  setAttribute(L"height", L"32");
  setAttribute(L"valign", L"vcenter");
  setAttribute(L"align", L"center");
  setAttribute(L"textpadding", L"20,0,20,0");
  setAttribute(L"padding", L"10,0,10,0");
  setAttribute(L"autocalcwidth", L"true");
  setAttribute(L"font", L"1");
  // Highlighted buttons get the sure images and white text, the others get the cancel images and
  // dark text.
  const auto& images = highlighted ? kSureImages : kCancelImages;
  setAttribute(L"normalimage", images[0]);
  setAttribute(L"hotimage", images[1]);
  setAttribute(L"pushedimage", images[2]);
  setAttribute(L"textcolor", highlighted ? L"#FFFFFFFF" : L"#FF333740");
  text_ = text;
}

// ---------------------------------------------------------------- MessageBoxWindow
MessageBoxWindow::MessageBoxWindow(HWND parent, std::wstring layout) : parent_(parent), layout_(std::move(layout)) {
  // closebtn goes through onClose to answer(closeAction_), the same path as a button.
  addNotify(L"click", L"closebtn", [this](framework::TNotifyUI& m) { onClose(m); });
}

MessageBoxWindow::~MessageBoxWindow() {
  // The key is removed only when this box owns it, so the entry of another box with the same text
  // stays.
  if (keyed_) openKeys().erase(key_);
}

bool MessageBoxWindow::isOpen(const std::wstring& key) { return openKeys().count(key) > 0; }

MessageBoxWindow* MessageBoxWindow::open(HWND parent, const std::wstring& layout, int iconKind,
                                         const std::wstring& title, const std::wstring& text,
                                         const std::vector<Button>& buttons, Action closeAction) {
  LOG_FUNCTION("MessageBoxWindow::open");
  // The text is the key: while a box with this text is open, no second one is made.
  if (isOpen(text)) return nullptr;
  auto* box = new MessageBoxWindow(parent, layout);
  bool finalRan = false;
  // finalRan_ points at this local so that a failed create can tell whether onFinalMessage has
  // already deleted the box; it is cleared after a successful create, so the pointer never
  // outlives this call.
  box->finalRan_ = &finalRan;
  HWND hwnd = box->create(parent, L"", kStyle, kExStyle);
  if (!hwnd) {
    // A window that failed in WM_CREATE has had its final message, which deleted the object.
    if (!finalRan) delete box;
    LOGF(L"message box not shown: %s", text.c_str());
    return nullptr;
  }
  box->finalRan_ = nullptr;
  // The parent is locked only after the window exists, so a failed creation never leaves it
  // disabled.
  box->lock_.acquire(parent);
  box->setIcon(iconForKind(iconKind, framework::UiResources::isEnlarged()));
  box->setTitle(title);
  box->setText(text);
  // Buttons keep the given order, which decides their names and the default button.
  for (const Button& b : buttons) box->addButton(b.text, b.action, b.highlighted);
  box->setCloseAction(std::move(closeAction));
  // The row is fitted after every button is in, so all of them are measured, and before centring,
  // so the final size is used.
  fitButtonsOf(*box, L"bottombar");
  box->centerWindow();
  box->showWindow(true, true);
  return box;
}

void MessageBoxWindow::setIcon(const std::wstring& path) {
  framework::CControlUI* icon = findControl(L"msgiconimage");
  framework::CControlUI* label = findControl(L"descriptlabel");
  // An empty path hides the icon and widens the description to 340 pixels, against 300 beside the
  // icon.
  if (path.empty()) {
    if (icon) icon->setVisible(false);
    if (label) label->setAttribute(L"width", L"340");
    return;
  }
  if (icon) {
    icon->setBkImage(path);
    icon->setVisible(true);
  }
  // Beside the 48-pixel icon the description is narrower.
  if (label) {
    label->setAttribute(L"padding", L"16,0,48,0");
    label->setAttribute(L"width", L"300");
  }
}

void MessageBoxWindow::setTitle(const std::wstring& title) {
  if (framework::CControlUI* label = findControl(L"titlelabel")) label->setText(title);
}

void MessageBoxWindow::setText(const std::wstring& text) {
  // A new text moves the key: the old one is dropped only if this box owned it, and keyed_ is true
  // only when no other box held the new text.
  if (keyed_) openKeys().erase(key_);
  key_ = text;
  keyed_ = openKeys().insert(key_).second;
  framework::CControlUI* label = findControl(L"descriptlabel");
  if (!label) return;
  label->setAttribute(L"align", L"center");
  label->setAttribute(L"valign", L"vcenter");
  label->setAttribute(L"multiline", L"true");
  label->setAttribute(L"showhtml", L"true");
  label->setText(text);
  // Laid out after the text is set, so the height rule measures the new text, with the enlarged
  // rule on.
  layOutDescription(*this, true);
}

void MessageBoxWindow::setCloseAction(Action action) { closeAction_ = std::move(action); }

void MessageBoxWindow::add(CSelectionUI* button) {
  auto* bar = dynamic_cast<framework::CContainerUI*>(findControl(L"bottombar"));
  // Without a bottom bar nothing takes ownership of the button, so it is deleted here.
  if (!bar) {
    delete button;
    return;
  }
  // Buttons are named selection0, selection1 and so on, in the order they are added.
  button->setName(L"selection" + utility::decimalText(buttons_++));
  bar->add(std::unique_ptr<CSelectionUI>(button));
  Action action = button->action();
  // The action is captured by value, so the click does not depend on the button object once the
  // box closes.
  button->setOnClick([this, action] { answer(action); });
  // Enter presses the highlighted button (the first one), or the only one.
  framework::CPaintManagerUI& pm = paintManager();
  // The first highlighted button becomes the default and later ones do not replace it; a single
  // plain button is the default, but a second plain button clears a plain default, so Enter then
  // presses nothing.
  if (button->isHighlighted()) {
    auto* current = dynamic_cast<CSelectionUI*>(findControl(pm.defaultButton));
    if (!current || !current->isHighlighted()) pm.defaultButton = button->getName();
  } else if (pm.defaultButton.empty() && buttons_ == 1) {
    pm.defaultButton = button->getName();
  } else if (auto* current = dynamic_cast<CSelectionUI*>(findControl(pm.defaultButton))) {
    if (!current->isHighlighted()) pm.defaultButton.clear();
  }
}

void MessageBoxWindow::addButton(const std::wstring& text, Action action, bool highlighted) {
  add(new CSelectionUI(text, std::move(action), highlighted));
}

void MessageBoxWindow::addRemoteButton(const std::wstring& text, Action action, bool highlighted) {
  add(new CSelectionUIRemote(text, std::move(action), highlighted));
}

// The action may close the parent (and with it this box) or open another box over the same
// parent: the box lets the parent go, hides, asks for its own close, and runs the action last.
void MessageBoxWindow::answer(Action action) {
  // Set first, so the WM_CLOSE that close() leads to is not taken as a system close and answered a
  // second time.
  answered_ = true;
  lock_.release();
  showWindow(false);
  close();
  if (action) action();  // nothing of the box may be touched from here on
}

void MessageBoxWindow::onClose(framework::TNotifyUI&) { answer(closeAction_); }

LRESULT MessageBoxWindow::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE && !answered_) {
    // Closed by the system (Alt+F4, the system menu): the same as the close button.
    answer(closeAction_);
    return 0;
  }
  // However the box goes, the parent is enabled before the box, so that it gets the activation.
  if (msg == WM_CLOSE || msg == WM_DESTROY) lock_.release();
  return WindowImplBase::handleMessage(msg, wParam, lParam);
}

void MessageBoxWindow::onFinalMessage(HWND) {
  // Tells a waiting open() that the object is already gone.
  if (finalRan_) *finalRan_ = true;
  delete this;
}

MessageBoxWindow* showMessageBox(HWND parent, const std::wstring& text, const std::wstring& title, Button button) {
  // With an empty close action, closebtn only closes the box.
  return MessageBoxWindow::open(parent, MessageBoxWindow::kLayout, 0, title, text, {std::move(button)}, Action());
}

MessageBoxWindow* showMessageBox(HWND parent, const std::wstring& text, const std::wstring& title, Button first,
                                 Button second, Action closeAction) {
  return MessageBoxWindow::open(parent, MessageBoxWindow::kLayout, 0, title, text,
                                {std::move(first), std::move(second)}, std::move(closeAction));
}

MessageBoxWindow* showIncompatibleSystemBox(HWND mainWindow, Action endInstaller) {
  // The button and closebtn run the same endInstaller.
  return MessageBoxWindow::open(mainWindow, MessageBoxWindow::kLayout, 0, text(L"MsgBox_error"), text(L"MsgBox_xp"),
                                {Button{text(L"sure"), endInstaller, true}}, endInstaller);
}

}  // namespace msg
