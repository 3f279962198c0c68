// The controls of a skinned window: a tree of windowless controls laid out inside their
// parents, drawn into the window's buffer, addressed by name.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/layout.h"
#include "framework/markup.h"

namespace framework {

class CPaintManagerUI;
class CControlUI;

// A user action reported to the window: "click", "selectchanged", "itemselect", "killfocus",
// "setfocus", "tabselect".
struct TNotifyUI {
  std::wstring type;
  CControlUI* sender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

enum class UiEvent { MouseEnter, MouseLeave, MouseMove, ButtonDown, ButtonUp, SetFocus, KillFocus, Activate };

struct TEventUI {
  UiEvent type;
  POINT pt = {0, 0};
};

// Text style bits (DrawText flags are derived from them).
enum TextAlign : unsigned {
  kAlignLeft = 0x1, kAlignCenter = 0x2, kAlignRight = 0x4,
  kAlignTop = 0x10, kAlignVCenter = 0x20, kAlignBottom = 0x40,
};

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual std::wstring getClass() const { return L"Control"; }
  // Attribute names as in the layouts; false for an unknown name.
  virtual bool setAttribute(const std::wstring& name, const std::wstring& value);

  const std::wstring& getName() const { return name_; }
  void setName(const std::wstring& name) { name_ = name; }
  // Unique in the process, never reused: how accessible objects and events find the control again.
  unsigned accessibleId() const { return accessibleId_; }
  // The accessible name of a control without text, as written in the skin ("@id" is looked up when
  // asked): "accname", else "tooltip". "labelledby" names a control whose text follows it.
  const std::wstring& accName() const { return accName_; }
  const std::wstring& tooltip() const { return tooltip_; }
  const std::wstring& labelledBy() const { return labelledBy_; }
  bool showsHtml() const { return showHtml_; }
  bool isHot() const { return hot_; }
  bool isPushed() const { return pushed_; }
  // Text as shown; "@id" is looked up in the language table.
  const std::wstring& getText() const { return text_; }
  virtual void setText(const std::wstring& text);

  bool isVisible() const { return visible_; }
  // Visible here and in every parent.
  bool isShown() const;
  virtual void setVisible(bool visible);
  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isFocused() const;
  // Takes part in Tab order and mouse presses.
  virtual bool isInteractive() const { return false; }

  // Layout geometry: values in pixels already scaled to the display.
  void setFloat(bool floating) { float_ = floating; }
  bool isFloat() const { return float_; }
  void setFixedXY(POINT pt) { fixedXY_ = pt; }
  POINT getFixedXY() const { return fixedXY_; }
  // False for a child that its parent does not show (a tab page not selected).
  virtual bool showsChild(const CControlUI* child) const { return true; }
  void setFixedWidth(int w);
  void setFixedHeight(int h);
  int getFixedWidth() const { return fixedWidth_; }
  int getFixedHeight() const { return fixedHeight_; }
  void setPadding(const RECT& rc) { padding_ = rc; }
  const RECT& getPadding() const { return padding_; }
  bool autoWidth() const { return autoWidth_; }
  void setAutoWidth(bool on);
  // "autocalcheight": placed at least as high as its height for the width it gets (the skin's
  // height, when it has one, stays the least).
  bool autoHeight() const { return autoHeight_; }
  void setAutoHeight(bool on);
  const RECT& getTextPadding() const { return textPadding_; }
  void setTextPadding(const RECT& rc);
  bool isMultiline() const { return multiline_; }
  void setMultiline(bool on);

  void setBkImage(const std::wstring& imageDesc);
  const std::wstring& getBkImage() const { return bkImageText_; }
  void setBkColor(DWORD argb) { bkColor_ = argb; invalidate(); }
  void setTextColor(DWORD argb) { textColor_ = argb; invalidate(); }
  void setFont(int index) { font_ = index; invalidate(); }
  int getFont() const { return font_; }

  // Position on the window (mirrored for right-to-left windows).
  const RECT& getPos() const { return rcItem_; }
  // Position before mirroring.
  const RECT& getLogicalPos() const { return rcLogical_; }
  virtual void setPos(const RECT& logical);
  // Brings a native child window in line with the control after a layout pass (see
  // CPaintManagerUI::addNativeHost); nothing for drawn controls.
  virtual void syncNativeWindow() {}
  // Makes the control's native child window when the manager waits for the window's first showing
  // (CPaintManagerUI::setNativeWindowsAfterShow); nothing for drawn controls or one already made.
  virtual void createNativeWindow() {}
  // Natural size for the space given (0 = no preference).
  virtual SIZE estimateSize(SIZE available);
  // The height the control needs at `width` (display pixels): its height rule when it has one,
  // else what the control measures (naturalHeightForWidth).
  int heightForWidth(int width);
  virtual int naturalHeightForWidth(int width) { return fixedHeight_; }
  // A rule that turns the measured height at a width into the height the control asks for (a
  // box's line grid); empty: the measured height.
  using HeightRule = std::function<int(int width, int natural)>;
  void setHeightRule(HeightRule rule) { heightRule_ = std::move(rule); needUpdate(); }

  CControlUI* getParent() const { return parent_; }
  void setParent(CControlUI* parent) { parent_ = parent; }
  CPaintManagerUI* getManager() const { return manager_; }
  virtual void setManager(CPaintManagerUI* manager, CControlUI* parent);

  // Depth-first search; `this` first.
  virtual CControlUI* findControl(const std::wstring& name);
  // Deepest shown control under the point that accepts the mouse.
  virtual CControlUI* findControlAt(POINT pt);
  // Every control in layout order.
  virtual void collect(std::vector<CControlUI*>& out);

  virtual void doPaint(HDC dc, const RECT& paint);
  virtual void doEvent(TEventUI& event);
  // Space/Enter or a completed click: what the control does.
  virtual void activate();

  // The focus frame in the skin's focus colour: kFocusCueGap pixels (at 96 DPI) outside the
  // control, kFocusCueWidth wide. Drawn after the whole tree, unclipped by the containers.
  static constexpr int kFocusCueGap = 3;
  static constexpr int kFocusCueWidth = 2;
  void paintFocusCue(HDC dc);

  void invalidate();
  // Asks the window to lay the tree out again.
  void needUpdate();

  // The handler bound to this notification of the control (setOnClick and its kind), with the
  // notification's values already taken: the manager runs it after the window's notification
  // map, so it never reads a control that a handler ended. Null when none is bound.
  virtual std::function<void()> boundHandler(const TNotifyUI& msg) const { return nullptr; }

 protected:
  virtual void paintBkColor(HDC dc);
  virtual void paintBkImage(HDC dc);
  virtual void paintStatusImage(HDC dc) {}
  virtual void paintText(HDC dc);
  virtual void paintBorder(HDC dc);
  bool drawImage(HDC dc, const std::wstring& imageDesc);
  void notify(const wchar_t* type, WPARAM wp = 0, LPARAM lp = 0);
  unsigned textStyle() const { return textAlign_; }
  DWORD currentTextColor() const;

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  RECT rcItem_ = {0, 0, 0, 0};
  RECT rcLogical_ = {0, 0, 0, 0};
  RECT padding_ = {0, 0, 0, 0};
  RECT textPadding_ = {0, 0, 0, 0};
  POINT fixedXY_ = {0, 0};
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  bool float_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  bool autoWidth_ = false;
  bool autoHeight_ = false;
  bool multiline_ = false;
  bool showHtml_ = false;
  bool hot_ = false;
  bool pushed_ = false;
  unsigned textAlign_ = kAlignLeft | kAlignVCenter;
  int font_ = -1;
  DWORD bkColor_ = 0;
  DWORD textColor_ = 0;
  DWORD disabledTextColor_ = 0;
  DWORD borderColor_ = 0;
  int borderSize_ = 0;
  std::wstring bkImageText_;
  std::wstring accName_, tooltip_, labelledBy_;
  HeightRule heightRule_;
  unsigned accessibleId_;
};

class CContainerUI : public CControlUI {
 public:
  ~CContainerUI() override;
  std::wstring getClass() const override { return L"Container"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;

  // The container owns what it is given; the control as added, null (and the control destroyed)
  // for a place outside the list.
  template <class T>
  T* add(std::unique_ptr<T> control) {
    return static_cast<T*>(addAt(std::unique_ptr<CControlUI>(std::move(control)), getCount()));
  }
  CControlUI* addAt(std::unique_ptr<CControlUI> control, int index);
  bool remove(CControlUI* control);
  void removeAll();
  int getCount() const { return static_cast<int>(items_.size()); }
  CControlUI* getItemAt(int index) const;
  int getItemIndex(CControlUI* control) const;

  void setPos(const RECT& logical) override;
  void setManager(CPaintManagerUI* manager, CControlUI* parent) override;
  CControlUI* findControl(const std::wstring& name) override;
  CControlUI* findControlAt(POINT pt) override;
  void collect(std::vector<CControlUI*>& out) override;
  void doPaint(HDC dc, const RECT& paint) override;
  // The layout's height for the width inside the inset, the inset added.
  int naturalHeightForWidth(int width) override;

  // How the children are placed (a plain container: StackLayout).
  LayoutManager& layout() const { return *layout_; }
  void setLayout(std::unique_ptr<LayoutManager> layout);
  const RECT& getInset() const { return inset_; }
  int getChildPadding() const { return childPadding_; }
  unsigned getChildAlign() const { return childAlign_; }

 protected:
  // Places the children inside `inner` (logical coordinates): the layout manager's work.
  virtual void layoutChildren(const RECT& inner);

  std::vector<std::unique_ptr<CControlUI>> items_;
  std::unique_ptr<LayoutManager> layout_ = std::make_unique<StackLayout>();
  RECT inset_ = {0, 0, 0, 0};
  int childPadding_ = 0;
  unsigned childAlign_ = 0;  // kAlignCenter/kAlignRight for a horizontal row, kAlignVCenter/kAlignBottom for a column
};

// A column: the box layout along the vertical axis, children at the left across it.
class CVerticalLayoutUI : public CContainerUI {
 public:
  CVerticalLayoutUI() { setLayout(std::make_unique<BoxLayout>(Axis::Vertical, false)); }
  std::wstring getClass() const override { return L"VerticalLayout"; }
};

// A row: the box layout along the horizontal axis, children of a fixed height in the middle.
class CHorizontalLayoutUI : public CContainerUI {
 public:
  CHorizontalLayoutUI() { setLayout(std::make_unique<BoxLayout>(Axis::Horizontal, true)); }
  std::wstring getClass() const override { return L"HorizontalLayout"; }
};

class CTabLayoutUI : public CContainerUI {
 public:
  std::wstring getClass() const override { return L"TabLayout"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;
  int getCurSel() const { return curSel_; }
  // Shows page `index` alone; notifies "tabselect" (wParam new, lParam old) when it changed.
  bool selectItem(int index);
  CControlUI* findControlAt(POINT pt) override;
  void doPaint(HDC dc, const RECT& paint) override;
  void collect(std::vector<CControlUI*>& out) override;
  bool showsChild(const CControlUI* child) const override { return getItemAt(curSel_) == child; }
 protected:
  void layoutChildren(const RECT& inner) override;
  int curSel_ = 0;
};

class CLabelUI : public CControlUI {
 public:
  std::wstring getClass() const override { return L"Label"; }
  SIZE estimateSize(SIZE available) override;
  // The text as painted (wrapped when multiline, markup when shown as such) at `width` less the
  // text padding, the vertical text padding added; 0 without text.
  int naturalHeightForWidth(int width) override;
};

class CButtonUI : public CLabelUI {
 public:
  std::wstring getClass() const override { return L"Button"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;
  bool isInteractive() const override { return true; }
  void doEvent(TEventUI& event) override;
  void activate() override;
  void setNormalImage(const std::wstring& imageDesc) { normalImage_ = imageDesc; invalidate(); }
  void setHotImage(const std::wstring& imageDesc) { hotImage_ = imageDesc; invalidate(); }
  void setPushedImage(const std::wstring& imageDesc) { pushedImage_ = imageDesc; invalidate(); }
  // Runs on every "click" of the button (mouse, Space/Enter, accessible default action).
  void setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  std::function<void()> boundHandler(const TNotifyUI& msg) const override;
  // The text's height, never less than the button's own height (its pictures are made for it).
  int naturalHeightForWidth(int width) override;
 protected:
  void paintStatusImage(HDC dc) override;
  void paintText(HDC dc) override;
  std::function<void()> onClick_;
  std::wstring normalImage_, hotImage_, pushedImage_, disabledImage_, focusedImage_;
  DWORD hotTextColor_ = 0, pushedTextColor_ = 0;
};

// A framework button of its own class name, for buttons that windows add at run time.
class CSelectionButtonUI : public CButtonUI {
 public:
  std::wstring getClass() const override { return L"Selection"; }
};

class COptionUI : public CButtonUI {
 public:
  std::wstring getClass() const override { return L"Option"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;
  bool isSelected() const { return selected_; }
  const std::wstring& group() const { return group_; }
  // Notifies "selectchanged" when the state changes and `notify` is set.
  void selected(bool selected, bool notify = true);
  // Runs on every "selectchanged" with the new state.
  void setOnToggle(std::function<void(bool)> handler) { onToggle_ = std::move(handler); }
  std::function<void()> boundHandler(const TNotifyUI& msg) const override;
  void activate() override;
 protected:
  void paintStatusImage(HDC dc) override;
  bool selected_ = false;
  std::wstring group_;
  std::function<void(bool)> onToggle_;
  std::wstring selectedImage_, selectedHotImage_;
};

class CProgressUI : public CLabelUI {
 public:
  std::wstring getClass() const override { return L"Progress"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;
  int getValue() const { return value_; }
  // Whole percent of the range (0 for an empty range).
  int percent() const;
  void setValue(int value);
  void setMinValue(int v);
  void setMaxValue(int v);
  // Right edge of the filled part (window coordinates, before mirroring applies).
  RECT filledRect() const;
 protected:
  void paintStatusImage(HDC dc) override;
  int min_ = 0, max_ = 100, value_ = 0;
  std::wstring foreImage_;
  DWORD foreColor_ = 0;
};

// A single-line native edit placed over the control's rectangle.
class CEditUI : public CLabelUI {
 public:
  ~CEditUI() override;
  std::wstring getClass() const override { return L"Edit"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;
  bool isInteractive() const override { return true; }
  void setText(const std::wstring& text) override;
  void setPos(const RECT& logical) override;
  void setVisible(bool visible) override;
  void setEnabled(bool enabled) override;
  void setManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void doEvent(TEventUI& event) override;
  // Hidden with the control or any container above it; the manager's current font.
  void syncNativeWindow() override;
  void createNativeWindow() override;
  // Null until made: at once when the control joins a window, or after the window's first showing
  // when its manager waits for it.
  HWND editWindow() const { return edit_; }
  // Called by the window when the native edit reports a change or a focus loss.
  void onEditChanged();
  void onEditKillFocus();
  // Runs on every "killfocus" with the edit's text.
  void setOnKillFocus(std::function<void(const std::wstring&)> handler) { onKillFocus_ = std::move(handler); }
  std::function<void()> boundHandler(const TNotifyUI& msg) const override;
 protected:
  void paintText(HDC dc) override {}
  void createEdit();
  HWND edit_ = nullptr;
  HFONT editFont_ = nullptr;
  int maxChars_ = 260;
  std::function<void(const std::wstring&)> onKillFocus_;
};

class CComboUI : public CButtonUI {
 public:
  ~CComboUI() override;
  std::wstring getClass() const override { return L"Combo"; }
  bool setAttribute(const std::wstring& name, const std::wstring& value) override;
  void addItem(const std::wstring& text);
  void removeAllItems();
  int getCount() const { return static_cast<int>(items_.size()); }
  std::wstring getItemText(int index) const;
  int getCurSel() const { return curSel_; }
  // Shows item `index`; notifies "itemselect" (wParam new, lParam old) when it changed.
  bool selectItem(int index, bool notify = true);
  // Runs on every "itemselect" with the new index.
  void setOnSelect(std::function<void(int)> handler) { onSelect_ = std::move(handler); }
  std::function<void()> boundHandler(const TNotifyUI& msg) const override;
  void activate() override;   // opens the list
  void closeDropDown();
  HWND dropDownWindow() const { return list_; }
  // Called by the window when the list reports a choice.
  void onListChoice();
 protected:
  void paintText(HDC dc) override;
  std::vector<std::wstring> items_;
  int curSel_ = -1;
  HWND list_ = nullptr;
  std::function<void(int)> onSelect_;
};

}  // namespace framework
