// Helpers of the framework's window tests: a window that records its notifications, the message
// pump, screenshots of a window's client area and their checks.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/window_impl_base.h"
#include "support/message_pump.h"

namespace uitest {

class TestWindow : public framework::WindowImplBase {
 public:
  explicit TestWindow(std::wstring skin) : skin_(std::move(skin)) {}
  std::wstring getWindowClassName() const override { return L"FrameworkTestWindow"; }
  std::wstring getSkinFile() override { return skin_; }
  void notify(framework::TNotifyUI& msg) override;
  int count(const std::wstring& type, const std::wstring& name) const;
  std::vector<std::pair<std::wstring, std::wstring>> events;

 private:
  std::wstring skin_;
};

// The message loop (with the framework's filters) for `ms` milliseconds.
using testsupport::pump;

struct Shot {
  int w = 0, h = 0;
  std::vector<DWORD> px;  // 0x00RRGGBB, top-down
  DWORD at(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
};

// The window's client area as the window paints it.
Shot capture(HWND hwnd);
// Saves under build/test-artifacts/ui/<name>.png.
void savePng(const Shot& s, const std::wstring& name);
// Pixels in rc that differ from the colour at the rectangle's first pixel.
int ink(const Shot& s, RECT rc);
// Columns [first, last] of rc that hold ink; first > last when none.
std::pair<int, int> inkColumns(const Shot& s, RECT rc);

POINT centre(framework::CControlUI* c);
std::string narrow(const std::wstring& s);

}  // namespace uitest
