// The base of every skinned window: registers its class, builds its layout from the skin
// when created, routes messages, and hands notifications to a map of handlers.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/dialog_builder.h"
#include "framework/paint_manager.h"

namespace framework {

// Notification map: (type, control name) -> handler. An empty name matches every control.
class CNotifyPump {
 public:
  using Handler = std::function<void(TNotifyUI&)>;
  virtual ~CNotifyPump() = default;
  void addNotify(const std::wstring& type, const std::wstring& controlName, Handler handler);
  // Runs the first matching handler; false when none matched.
  bool dispatchNotify(TNotifyUI& msg);

 private:
  struct Entry {
    std::wstring type, name;
    Handler handler;
  };
  std::vector<Entry> entries_;
};

class WindowImplBase : public CNotifyPump, public INotifyUI, public IMessageFilterUI, public IDialogBuilderCallback {
 public:
  WindowImplBase();
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  virtual std::wstring getWindowClassName() const = 0;
  virtual UINT getClassStyle() const { return CS_DBLCLKS; }
  // Every window message; overrides handle theirs (timers among them) and call the base.
  virtual LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // After the window is gone (WM_NCDESTROY); an owner that lets the window own itself deletes it here.
  virtual void onFinalMessage(HWND hwnd) {}
  // The layout is built and the window has its size.
  virtual void initWindow() {}
  virtual std::wstring getSkinFile() = 0;

  CControlUI* createControl(const std::wstring& className) override { return nullptr; }
  // Notification map first; otherwise the title-bar defaults (closebtn, minbtn, maxbtn, restorebtn).
  void notify(TNotifyUI& msg) override;
  LRESULT messageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

  // Null when the class cannot be registered or the layout cannot be built (logged).
  HWND create(HWND parent, const wchar_t* title, DWORD style, DWORD exStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = 0, int cy = 0);
  HWND getHWND() const { return hwnd_; }
  operator HWND() const { return hwnd_; }
  void showWindow(bool show = true, bool takeFocus = true);
  // Centres on the owner, or on the work area without one.
  void centerWindow();
  // Posts WM_CLOSE.
  void close();
  // New window size in 96-DPI pixels (scaled here); left and top stay.
  void resizeClient(int cx, int cy);
  CPaintManagerUI& paintManager() { return pm_; }
  CControlUI* findControl(const std::wstring& name) const { return pm_.findControl(name); }
  template <class T>
  T* find(const std::wstring& name) const { return dynamic_cast<T*>(pm_.findControl(name)); }

 protected:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onCreate();

  CPaintManagerUI pm_;
  HWND hwnd_ = nullptr;
};

// Offers a message of the loop to the skinned windows' filters; true when one consumed it.
bool translateMessage(const MSG* msg);

}  // namespace framework
