/*
 * Gives the window tests a window that records every notification as a (type, sender name) pair
 * for `count` to tally. It also provides screenshot helpers that find which columns of a rectangle
 * hold ink and turn wide strings into narrow ones for messages.
 */
#include "ui_test_support.h"

#include <algorithm>

namespace uitest {

void TestWindow::notify(framework::TNotifyUI& msg) {
  // Records before forwarding, so closebtn clicks, which are not passed to the base, are still
  // counted; a missing sender gives an empty name.
  events.emplace_back(msg.type, msg.sender ? msg.sender->getName() : std::wstring());
  if (msg.type == L"click" && msg.sender && msg.sender->getName() == L"closebtn") return;  // stays open for the test
  WindowImplBase::notify(msg);
}

int TestWindow::count(const std::wstring& type, const std::wstring& name) const {
  int n = 0;
  for (const auto& e : events) if (e.first == type && e.second == name) ++n;
  return n;
}

namespace {
RECT clip(const Shot& s, RECT rc) {
  rc.left = std::max(0L, rc.left); rc.top = std::max(0L, rc.top);
  rc.right = std::min<LONG>(s.w, rc.right); rc.bottom = std::min<LONG>(s.h, rc.bottom);
  return rc;
}
}  // namespace

std::pair<int, int> inkColumns(const Shot& s, RECT rc) {
  rc = clip(s, rc);
  std::pair<int, int> span{1, 0};
  if (rc.right <= rc.left || rc.bottom <= rc.top) return span;
  // The background is the top-left pixel of the clipped rectangle, and any pixel that differs from
  // it counts as ink.
  DWORD bg = s.at(rc.left, rc.top);
  bool any = false;
  // Each column stops at its first inked pixel; first is set only once, and second moves to every
  // later inked column.
  for (int x = rc.left; x < rc.right; ++x)
    for (int y = rc.top; y < rc.bottom; ++y)
      if (s.at(x, y) != bg) {
        if (!any) span.first = x;
        any = true;
        span.second = x;
        break;
      }
  return span;
}

std::string narrow(const std::wstring& s) {
  std::string out;
  // Each non-ASCII character becomes `?`.
  for (wchar_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace uitest
