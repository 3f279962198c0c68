// The skinned boxes' common parts and the generic message box: a text, a title and buttons added
// at run time. Every box lives on the UI thread and deletes itself when its window is gone.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/window_impl_base.h"

namespace msg {

using Action = std::function<void()>;

// ---- parent locking ---------------------------------------------------------------------------
// A box disables its parent while it is open. Several boxes may be open over one parent: the parent
// is enabled again when the last of them lets go.
class ParentLock {
 public:
  ParentLock() = default;
  ~ParentLock() { release(); }
  ParentLock(const ParentLock&) = delete;
  ParentLock& operator=(const ParentLock&) = delete;
  void acquire(HWND parent);
  // Enables the parent when no other box holds it; a second call does nothing.
  void release();
  bool held() const { return parent_ != nullptr; }
  // How many boxes hold `parent` disabled.
  static int holders(HWND parent);

 private:
  HWND parent_ = nullptr;
};

// ---- the height rule -------------------------------------------------------------------------------
// The line width of a description: 360 pixels, 540 when the framework runs enlarged.
constexpr int kLineWidth = 360;
constexpr int kEnlargedLineWidth = 540;
// rootLayout's height without the description: the message box, the error boxes.
constexpr int kMessageBoxRootBase = 172;
constexpr int kErrorBoxRootBase = 174;
// A very long outside text would grow the box beyond any screen: the lines counted stop here.
constexpr int kMaxDescriptionLines = 12;

// Extra lines of a description that measures `textWidth` pixels as one line:
// (w + w / line * 30 + 30) / line in integers, at most kMaxDescriptionLines.
int descriptionLines(int textWidth, int lineWidth);

struct Growth {
  int extra = 0;         // description height (0: the layout stays as it is)
  int windowGrowth = 0;  // pixels the window grows downwards
  int rootHeight = 0;    // the rule's rootLayout height (the root fills the window, which is at least this)
};
Growth growthForLines(int lines, int rootBase);

// Lines of a description: the estimate from its one-line width, or more when its text wrapped at
// the label's width (`wrappedHeight` pixels) needs more room than the estimate gives (`roomWithout`:
// the layout's room when the estimate is 0); at most kMaxDescriptionLines.
int descriptionLinesFor(int textWidth, int lineWidth, int wrappedHeight, int roomWithout);

// The height rule as layout: `descriptlabel` of `box` asks for lines x 20 + 20 pixels (its text
// measured in font 1 against 360, or font 3 against 540 when `enlargedRule` and the framework runs
// enlarged), its row grows with it, and the window grows by lines x 20. Returns the lines.
int layOutDescription(framework::WindowImplBase& box, bool enlargedRule);

// The buttons of row `rowName` fit its width (framework::FittingRowLayout): narrower paddings,
// then the smaller font, then texts wrapped inside the buttons.
void fitButtonsOf(framework::WindowImplBase& box, const std::wstring& rowName);

// ---- icons ----------------------------------------------------------------------------------------------
// Kinds 1 and 2: the notice icon, kind 3: the success icon, anything else: none (empty).
std::wstring iconForKind(int kind, bool enlarged);

// ---- texts ----------------------------------------------------------------------------------------------
// The language text of an id (the id itself when the table has none).
std::wstring text(const std::wstring& id);
// The language text of an id with its "%s" filled, in order, by outside strings (paths, drive
// letters, names), which are escaped so that they show as written in a markup control.
std::wstring filledText(const std::wstring& id, const std::vector<std::wstring>& outsideArgs);

// ---- the generic message box ------------------------------------------------------------------------
// A button added at run time: a framework button of class "Selection" with its own action.
class CSelectionUI : public framework::CSelectionButtonUI {
 public:
  CSelectionUI(const std::wstring& text, Action action, bool highlighted);
  const Action& action() const { return action_; }
  bool isHighlighted() const { return highlighted_; }

 private:
  Action action_;
  bool highlighted_;
};

// The same kind of button for the interface's last slot.
class CSelectionUIRemote : public CSelectionUI {
 public:
  using CSelectionUI::CSelectionUI;
};

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // A file shows as the icon; empty hides the icon and gives the description the full width.
  virtual void setIcon(const std::wstring& path) = 0;
  virtual void setTitle(const std::wstring& title) = 0;
  // Markup text of the description; it becomes the box's key. Outside text in it must be escaped
  // (filledText, framework::escapeMarkup).
  virtual void setText(const std::wstring& text) = 0;
  // Run by closebtn (and Escape).
  virtual void setCloseAction(Action action) = 0;
  virtual void addButton(const std::wstring& text, Action action, bool highlighted) = 0;
  virtual void addRemoteButton(const std::wstring& text, Action action, bool highlighted) = 0;
};

struct Button {
  std::wstring text;  // shown as given (a language text)
  Action action;      // may be empty
  bool highlighted = false;
};

class MessageBoxWindow : public framework::WindowImplBase, public IMessageBox {
 public:
  static constexpr const wchar_t* kLayout = L"common/xml_messagebox_noicon.xml";
  static constexpr DWORD kStyle = 0x80880000;   // WS_POPUP | WS_BORDER | WS_SYSMENU
  static constexpr DWORD kExStyle = 0x88;       // WS_EX_TOPMOST | WS_EX_TOOLWINDOW

  // Opens a box over `parent` (disabled while the box exists), centred and shown. Null when a box
  // with the same text is open already, or when the window cannot be created (logged).
  static MessageBoxWindow* open(HWND parent, const std::wstring& layout, int iconKind, const std::wstring& title,
                                const std::wstring& text, const std::vector<Button>& buttons, Action closeAction);
  // Whether a message box with this text is open.
  static bool isOpen(const std::wstring& key);

  // IMessageBox
  void setIcon(const std::wstring& path) override;
  void setTitle(const std::wstring& title) override;
  void setText(const std::wstring& text) override;
  void setCloseAction(Action action) override;
  void addButton(const std::wstring& text, Action action, bool highlighted) override;
  void addRemoteButton(const std::wstring& text, Action action, bool highlighted) override;

  // WindowImplBase
  std::wstring getWindowClassName() const override { return L"MessageBoxWindow"; }
  UINT getClassStyle() const override { return CS_HREDRAW | CS_VREDRAW; }
  std::wstring getSkinFile() override { return layout_; }
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void onFinalMessage(HWND hwnd) override;

  HWND parent() const { return parent_; }
  const std::wstring& key() const { return key_; }

 private:
  MessageBoxWindow(HWND parent, std::wstring layout);
  ~MessageBoxWindow() override;
  void add(CSelectionUI* button);
  void onClose(framework::TNotifyUI& msg);
  // Lets the parent go, hides, asks for the window's close, then runs `action` (which may end the box).
  void answer(Action action);

  HWND parent_;
  std::wstring layout_;
  Action closeAction_;
  bool answered_ = false;   // a button or the close button was used; the window is on its way out
  bool* finalRan_ = nullptr;
  std::wstring key_;
  bool keyed_ = false;
  int buttons_ = 0;
  ParentLock lock_;
};

// The program's boxes: the no-icon layout, icon kind 0.
MessageBoxWindow* showMessageBox(HWND parent, const std::wstring& text, const std::wstring& title, Button button);
MessageBoxWindow* showMessageBox(HWND parent, const std::wstring& text, const std::wstring& title, Button first,
                                 Button second, Action closeAction = Action());

// Windows XP or older: the one-button box with "MsgBox_xp". Its button, closebtn and Escape all
// call `endInstaller`: there is no way to go on.
MessageBoxWindow* showIncompatibleSystemBox(HWND mainWindow, Action endInstaller);

}  // namespace msg
