// What a screen reader sees of a skinned window: the shown controls as an IAccessible tree
// (Microsoft Active Accessibility) answered to WM_GETOBJECT, and the reading order that Tab follows.
//
// The tree is not kept anywhere: every call of an accessible object looks its control up again by
// the control's accessible id, so an object held by a client after its control (or the window) went
// away answers "disconnected" instead of touching freed memory. Layout containers without a role are
// left out and their children take their place; tab pages that are not selected, hidden controls and
// decorative images are not in the tree.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace framework {

class CControlUI;
class CPaintManagerUI;

// MSAA role, name, value, default action and state of one control, as the tree reports them.
struct AccessibleFacts {
  long role = 0;       // ROLE_SYSTEM_*, 0 = not in the tree
  std::wstring name;   // shown text with markup removed; "accname"/"tooltip" for image-only controls
  std::wstring value;  // progress "NN%", edit text, combo item
  std::wstring defaultAction;  // "Press", "Jump", "Check", "Uncheck", "Open"; empty for none
  long state = 0;      // STATE_SYSTEM_*
};

// Facts of a control of `manager`'s tree. The role is 0 for a control that stays out of the tree.
AccessibleFacts accessibleFacts(CControlUI* control);
// The control's children in the tree (containers without a role are looked through), in reading order.
std::vector<CControlUI*> accessibleChildren(CControlUI* control);
// The nearest ancestor in the tree; null above the root.
CControlUI* accessibleParent(CControlUI* control);
// Sorts controls by their place on the window: rows from top to bottom, each row in the reading
// direction (the logical order, which is mirrored on a right-to-left window).
void sortReadingOrder(std::vector<CControlUI*>& controls);
// The child id that events of `control` carry (negative, unique in the process; CHILDID_SELF for the root).
LONG accessibleChildId(const CControlUI* control);

// The answer to WM_GETOBJECT: the client area's IAccessible for OBJID_CLIENT, built on demand;
// false for any other object id (the system's default answer applies) or when oleacc is missing.
bool answerGetObject(CPaintManagerUI* manager, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace framework
