// The client side of Microsoft Active Accessibility as a screen reader uses it: a window's client
// object (AccessibleObjectFromWindow), its children (AccessibleChildren), names, roles, states,
// values and default actions; a tree of plain records that tests compare and print.
#pragma once
#include <windows.h>
#include <oleacc.h>

#include <string>
#include <vector>

namespace accprobe {

// One element as the client reads it.
struct Element {
  std::wstring name, value, defaultAction;
  long role = 0;
  long state = 0;
  RECT location = {0, 0, 0, 0};  // screen
  std::vector<Element> children;
  // Depth-first: the first element with this role (0 = any) and name.
  const Element* find(long role, const std::wstring& name) const;
  // Every element of the subtree with this role, depth first.
  void collect(long role, std::vector<const Element*>& out) const;
};

// The window's client object; null when the window does not answer.
IAccessible* clientOf(HWND hwnd);
// Reads the object and everything below it.
Element read(IAccessible* acc);
// Reads the window's client tree; an element of role 0 when the window does not answer.
Element readWindow(HWND hwnd);

// "push button", "check box", ... as oleacc names the role (GetRoleText), in English.
std::string roleText(long role);
// "focusable focused checked unavailable ..." for the states a test looks at.
std::string stateText(long state);
// One line per element, indented by depth: role "name" [value] {states} (default action).
std::string print(const Element& e, int depth = 0);

// The element of the window's tree with this role and name: its object and child id for the
// calls below. False when there is none.
struct Found {
  IAccessible* acc = nullptr;  // owned: Release it
  VARIANT child;
};
bool findIn(HWND hwnd, long role, const std::wstring& name, Found& found);
// accDoDefaultAction on the element of the window with this role and name.
HRESULT doDefaultAction(HWND hwnd, long role, const std::wstring& name);

std::string utf8(const std::wstring& w);

}  // namespace accprobe
