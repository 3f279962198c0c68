// One skinned window's control tree: layout, buffered painting, fonts, mouse and keyboard
// routing, focus, notifications and message filters.
#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/shadow_window.h"
#include "utility/unique_resource.h"

namespace framework {

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void notify(TNotifyUI& msg) = 0;
};

// Sees a window's messages before they are translated and dispatched.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT messageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

struct FontInfo {
  std::wstring face;
  int size = 12;  // pixels at 96 DPI
  bool bold = false, underline = false, italic = false;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void init(HWND hwnd);
  HWND getPaintWindow() const { return hwnd_; }

  // Takes the tree; the previous one is destroyed.
  void attachRoot(CControlUI* root);
  CControlUI* getRoot() const { return root_.get(); }
  CControlUI* findControl(const std::wstring& name) const;
  CControlUI* findControlAt(POINT pt) const;

  // Window attributes of the layout (already scaled).
  SIZE initSize = {0, 0};
  RECT caption = {0, 0, 0, 0};
  SIZE minInfo = {0, 0};
  SIZE roundCorner = {0, 0};
  std::wstring shadowImage;
  int shadowSize = 0;  // the shadow's margin around the window
  std::wstring defaultButton;  // control clicked by Enter when no button has the focus
  DWORD focusColor = 0;        // the keyboard focus frame (0: the system's dotted frame)
  bool dialog = false;         // a box: the accessible root is a dialog and showing it starts one

  // Fonts by index; -1 is the default font.
  void setDefaultFont(const FontInfo& info);
  void setFont(int index, const FontInfo& info);
  HFONT getFont(int index, bool underline = false);
  // Width in pixels of `text` (markup removed) as one line in font `index`.
  int getTextWidth(const std::wstring& text, int index);
  DWORD defaultTextColor = 0xFF000000;
  DWORD defaultDisabledColor = 0xFFA7A6AA;

  void addNotifier(INotifyUI* notifier);
  void removeNotifier(INotifyUI* notifier);
  void sendNotify(CControlUI* control, const wchar_t* type, WPARAM wp = 0, LPARAM lp = 0);
  void addPreMessageFilter(IMessageFilterUI* filter);
  void removePreMessageFilter(IMessageFilterUI* filter);

  // Window procedure part: painting, layout, mouse, focus, edit/list notifications.
  bool messageHandler(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  // Offers a queued message to the filters of the skinned window it belongs to.
  static bool translateMessage(const MSG* msg);

  void needUpdate();
  void invalidate(const RECT& rc);
  // Lays out at once when needed (the next paint would do it too).
  void updateLayout();
  // Draws the whole window into `dc` (client coordinates).
  void paintTo(HDC dc);

  CControlUI* getFocus() const { return focus_; }
  void setFocus(CControlUI* control);
  // Tab order = layout order over shown, enabled, interactive controls.
  void moveFocus(bool backward);
  bool showFocusCue() const { return focusCue_; }
  CControlUI* getHot() const { return hot_; }
  CControlUI* getPushed() const { return pushed_; }
  // A control leaves the tree: forget it as hot, pushed or focused.
  void forgetControl(CControlUI* control);
  // Presses the control as Space/Enter would; true when it could.
  bool activateControl(CControlUI* control);
  // The caption test: a press here on no interactive control moves the window.
  bool isCaptionPoint(POINT pt) const;

  // Shows the layout's shadow image around the window (a window of its own behind it); false
  // when the layout has none or it cannot be drawn.
  bool createShadow();
  CShadowWindow* shadow() const { return shadow_.get(); }

  // Controls that carry a native child window (an edit): after every layout pass they are asked to
  // bring it in line with their own state, since a container that is hidden does not place its
  // children any more.
  void addNativeHost(CControlUI* control);
  void removeNativeHost(CControlUI* control);
  // With `after` set before the layout is built, the native child windows (an edit: under a
  // manifest that asks for the common controls 6, the first one loads and sets up comctl32) are made
  // just after the window first shows, on a message posted to it, not while the window is built; a
  // native window's control must then be hidden at the first showing, as it is drawn without its
  // text until then. Off by default: the children are made with their controls.
  void setNativeWindowsAfterShow(bool after) { nativeWindowsAfterShow_ = after; }
  bool nativeWindowsAfterShow() const { return nativeWindowsAfterShow_; }

  // Tells accessibility clients about a control (NotifyWinEvent with the control's child id), for
  // controls on a shown window only.
  void accessibleEvent(DWORD event, CControlUI* control);
  // The control with this accessible id anywhere in the tree (hidden ones too); null when gone.
  CControlUI* findControlByAccessibleId(unsigned id) const;
  // False once the manager is destroyed: what outliving holders (accessible objects, handlers) check.
  std::shared_ptr<bool> aliveFlag() const { return alive_; }

  bool isRightToLeft() const { return rtl_; }
  void setRightToLeft(bool rtl) { rtl_ = rtl; }
  int clientWidth() const { return clientSize_.cx; }

 private:
  // Makes the native windows still to be made and places them (a layout pass): the message the
  // first showing posts when they wait for it (setNativeWindowsAfterShow).
  void createNativeWindows();
  bool handleKey(const MSG* msg);
  // The first use of the keyboard shows the focus cue.
  void showCueAfterKey();
  void onMouseMove(POINT pt);
  void onButtonDown(POINT pt);
  void onButtonUp(POINT pt);
  void applyRegion();

  HWND hwnd_ = nullptr;
  std::unique_ptr<CControlUI> root_;
  SIZE clientSize_ = {0, 0};
  // The window size and corners of the region applied last: a WM_SIZE that changes neither (the
  // creation sends three) does not set the same region again.
  SIZE regionWindow_ = {0, 0};
  SIZE regionCorner_ = {0, 0};
  bool needLayout_ = true;
  bool rtl_ = false;
  CControlUI* hot_ = nullptr;
  CControlUI* pushed_ = nullptr;
  CControlUI* focus_ = nullptr;
  bool focusCue_ = false;
  bool tracking_ = false;
  bool dragging_ = false;
  POINT dragStart_ = {0, 0};
  RECT dragWindow_ = {0, 0, 0, 0};
  FontInfo defaultFont_;
  std::map<int, FontInfo> fontInfo_;
  std::map<std::pair<int, bool>, utility::UniqueFont> fonts_;
  std::vector<INotifyUI*> notifiers_;
  std::vector<IMessageFilterUI*> filters_;
  std::vector<CControlUI*> nativeHosts_;
  bool nativeWindowsAfterShow_ = false;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<CShadowWindow> shadow_;
};

}  // namespace framework
