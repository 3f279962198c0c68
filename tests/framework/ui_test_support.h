// Helpers of the framework's window tests: a window that records its notifications, and the shared
// window helpers (message pump, screenshots and their checks) under the names these tests use.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/window_impl_base.h"
#include "support/window_shots.h"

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

// The window helpers shared with the other window tests (tests/support/window_shots.h).
using testsupport::capture;
using testsupport::centre;
using testsupport::ink;
using testsupport::pump;
using testsupport::Shot;

// Saves under build/test-artifacts/ui/<name>.png.
inline void savePng(const Shot& s, const std::wstring& name) { testsupport::savePng(s, L"ui", name); }
// Columns [first, last] of rc that hold ink; first > last when none.
std::pair<int, int> inkColumns(const Shot& s, RECT rc);

std::string narrow(const std::wstring& s);

}  // namespace uitest
