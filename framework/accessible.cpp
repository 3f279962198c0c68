/*
 * Exposes the framework's drawn controls to Windows accessibility clients through IAccessible.
 * answerGetObject answers a client-area object request with a node for the paint manager's root.
 * Each node holds only the manager, its alive flag and a control's accessible id, and looks the
 * control up again on every call. accessibleFacts decides each control's role, name, value,
 * default action and state. Controls it gives no role are left out and their children are lifted
 * to the nearest exposed ancestor, and accessibleChildren orders what remains into rows in reading
 * order. Child indexes, negative event ids, navigation, hit testing and focus all go through these
 * two functions, so they agree on one tree.
 */
#include "framework/accessible.h"

#include <oleacc.h>

#include <algorithm>
#include <memory>

#include "framework/controls.h"
#include "framework/markup.h"
#include "framework/paint_manager.h"
#include "framework/ui_resources.h"
#include "utility/codec.h"

namespace framework {
namespace {

// {618736E0-3C3D-11CF-810C-00AA00389B71}
const IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// oleacc is loaded from the system folder the first time a client asks, so that a start-up
// without a screen reader never loads it.
struct Oleacc {
  using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  // Both stay null when the system folder cannot be read, oleacc.dll does not load or an export is
  // missing; each caller checks its pointer and answers S_FALSE or false instead of calling it.
  LresultFromObjectFn lresultFromObject = nullptr;
  CreateStdAccessibleObjectFn createStdAccessibleObject = nullptr;

  static const Oleacc& get() {
    // The lambda runs once, on the first call; the object is never freed and the library never
    // unloaded, so the pointers stay valid for the rest of the process.
    static Oleacc* loaded = [] {
      auto* o = new Oleacc();
      wchar_t dir[MAX_PATH] = {};
      UINT n = GetSystemDirectoryW(dir, MAX_PATH);
      // A result of MAX_PATH or more is the size the path would need, so the buffer holds no
      // usable folder.
      if (n == 0 || n >= MAX_PATH) return o;
      // A full path built from the system folder, so the loader does not search other folders for
      // the library.
      std::wstring path = std::wstring(dir) + L"\\oleacc.dll";
      HMODULE dll = LoadLibraryW(path.c_str());
      if (!dll) return o;
      o->lresultFromObject = reinterpret_cast<LresultFromObjectFn>(
          reinterpret_cast<void*>(GetProcAddress(dll, "LresultFromObject")));
      o->createStdAccessibleObject = reinterpret_cast<CreateStdAccessibleObjectFn>(
          reinterpret_cast<void*>(GetProcAddress(dll, "CreateStdAccessibleObject")));
      return o;
    }();
    return *loaded;
  }
};

// The same test sets the FOCUSABLE state and gates accSelect and accDoDefaultAction, so clients
// are offered exactly the controls they are allowed to act on.
bool focusable(CControlUI* c) { return c && c->isInteractive() && c->isEnabled() && c->isShown(); }

std::wstring trimmed(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t\r\n");
  if (a == std::wstring::npos) return std::wstring();
  size_t b = s.find_last_not_of(L" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::wstring shownText(CControlUI* c) {
  // HTML text is reduced to plain text before trimming, so markup does not reach a screen reader.
  return trimmed(c->showsHtml() ? plainText(c->getText()) : c->getText());
}

bool isLink(CControlUI* c) {
  // A button counts as a link when its HTML text contains "<u>"; accessibleFacts tests this before
  // the plain button case.
  return dynamic_cast<CButtonUI*>(c) && c->showsHtml() && c->getText().find(L"<u>") != std::wstring::npos;
}

std::wstring joinName(const std::wstring& a, const std::wstring& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + L" " + b;
}

std::wstring nameOf(CControlUI* c) {
  // Edits and combos report their text as the value, so it is not used as their name.
  bool textIsValue = dynamic_cast<CEditUI*>(c) || dynamic_cast<CComboUI*>(c);
  if (!textIsValue) {
    std::wstring text = shownText(c);
    if (!text.empty()) return text;
  }
  // Without shown text, the name is the accessible name, or else the tooltip, followed by the text
  // of the labelling control, joined with one space; either part may be empty.
  std::wstring own = !c->accName().empty() ? c->accName() : c->tooltip();
  std::wstring name = trimmed(UiResources::resolveText(own));
  if (!c->labelledBy().empty() && c->getManager()) {
    if (CControlUI* label = c->getManager()->findControl(c->labelledBy())) name = joinName(name, shownText(label));
  }
  return name;
}

HWND windowOf(CControlUI* c) { return c && c->getManager() ? c->getManager()->getPaintWindow() : nullptr; }

bool windowHasFocus(HWND hwnd) {
  HWND f = GetFocus();
  // True when the window itself or any window inside it holds keyboard focus; a null handle or no
  // focus gives false.
  return hwnd && f && (f == hwnd || IsChild(hwnd, f));
}

// Example: top 10 and bottom 31 give 20 by integer division.
int midY(const RECT& rc) { return (rc.top + rc.bottom) / 2; }

}  // namespace

// The branches are tried in order and the first match decides: a combo before an option, a link
// before a button, and labels before the tab-page and picture cases. An empty result, whose role
// tests false, keeps the control out of the tree.
AccessibleFacts accessibleFacts(CControlUI* c) {
  AccessibleFacts f;
  if (!c) return f;
  if (dynamic_cast<CComboUI*>(c)) {
    f.role = ROLE_SYSTEM_COMBOBOX;
    f.defaultAction = L"Open";
    f.value = c->getText();
  } else if (auto* option = dynamic_cast<COptionUI*>(c)) {
    f.role = option->group().empty() ? ROLE_SYSTEM_CHECKBUTTON : ROLE_SYSTEM_RADIOBUTTON;
    // A grouped option always offers "Check"; an ungrouped one offers "Uncheck" once it is
    // selected.
    f.defaultAction = option->isSelected() && option->group().empty() ? L"Uncheck" : L"Check";
    if (option->isSelected()) f.state |= STATE_SYSTEM_CHECKED;
  } else if (isLink(c)) {
    f.role = ROLE_SYSTEM_LINK;
    f.defaultAction = L"Jump";
    f.state |= STATE_SYSTEM_LINKED;
  } else if (dynamic_cast<CButtonUI*>(c)) {
    f.role = ROLE_SYSTEM_PUSHBUTTON;
    f.defaultAction = L"Press";
  } else if (auto* progress = dynamic_cast<CProgressUI*>(c)) {
    f.role = ROLE_SYSTEM_PROGRESSBAR;
    // Example: a percent of 42 gives "42%".
    f.value = utility::decimalText(progress->percent()) + L"%";
    f.state |= STATE_SYSTEM_READONLY;
  } else if (dynamic_cast<CEditUI*>(c)) {
    f.role = ROLE_SYSTEM_TEXT;
    f.value = c->getText();
    if (!c->isEnabled()) f.state |= STATE_SYSTEM_READONLY;
  } else if (dynamic_cast<CLabelUI*>(c)) {
    // A label with no shown text and no accessible name is left out like a layout.
    if (shownText(c).empty() && c->accName().empty()) return AccessibleFacts();
    f.role = ROLE_SYSTEM_STATICTEXT;
    f.state |= STATE_SYSTEM_READONLY;
  } else if (c->getParent() && dynamic_cast<CTabLayoutUI*>(c->getParent())) {
    f.role = ROLE_SYSTEM_GROUPING;  // a page of a tab layout
  } else if (!dynamic_cast<CContainerUI*>(c) && (!c->accName().empty() || !c->tooltip().empty())) {
    f.role = ROLE_SYSTEM_GRAPHIC;  // a picture the skin gave a name; unnamed pictures are decoration
  } else {
    return AccessibleFacts();
  }
  f.name = nameOf(c);
  if (!c->isShown()) f.state |= STATE_SYSTEM_INVISIBLE;
  if (!c->isEnabled()) f.state |= STATE_SYSTEM_UNAVAILABLE;
  // Focus, hot and pressed states apply only to interactive controls. FOCUSED also needs the
  // window to hold keyboard focus, so a control focused in an inactive window is not reported as
  // focused.
  if (c->isInteractive()) {
    if (focusable(c)) f.state |= STATE_SYSTEM_FOCUSABLE;
    if (c->isFocused() && windowHasFocus(windowOf(c))) f.state |= STATE_SYSTEM_FOCUSED;
    if (c->isHot()) f.state |= STATE_SYSTEM_HOTTRACKED;
    if (c->isPushed()) f.state |= STATE_SYSTEM_PRESSED;
  }
  return f;
}

// First sorts by top, keeping the given order for equal tops, then splits the list into rows and
// sorts each row by left. Example: A (top 0, bottom 20), B (top 5, bottom 15, middle 10) and C
// (top 30) give the row A, B and then C alone.
void sortReadingOrder(std::vector<CControlUI*>& v) {
  std::stable_sort(v.begin(), v.end(), [](CControlUI* a, CControlUI* b) {
    return a->getLogicalPos().top < b->getLogicalPos().top;
  });
  // A row: the controls whose middle lies within the first one's height; each row in the reading
  // direction (logical left first, which a right-to-left window shows on the right).
  size_t i = 0;
  while (i < v.size()) {
    RECT band = v[i]->getLogicalPos();
    size_t j = i + 1;
    while (j < v.size()) {
      int m = midY(v[j]->getLogicalPos());
      // The band is at least one unit high, so a first control of zero height still takes controls
      // whose middle lies on its top.
      if (m < band.top || m >= std::max(band.bottom, band.top + 1)) break;
      ++j;
    }
    std::stable_sort(v.begin() + i, v.begin() + j, [](CControlUI* a, CControlUI* b) {
      return a->getLogicalPos().left < b->getLogicalPos().left;
    });
    i = j;
  }
}

namespace {

// Skips hidden children and those the box does not show. A child without a role is replaced by its
// own gathered children, recursively, so plain layouts vanish from the tree.
void gatherChildren(CControlUI* c, std::vector<CControlUI*>& out) {
  auto* box = dynamic_cast<CContainerUI*>(c);
  if (!box) return;
  for (int i = 0; i < box->getCount(); ++i) {
    CControlUI* child = box->getItemAt(i);
    if (!child->isVisible() || !box->showsChild(child)) continue;
    if (accessibleFacts(child).role) out.push_back(child);
    else gatherChildren(child, out);
  }
}

}  // namespace

// A null or non-container control gives an empty list, which accNavigate relies on when a control
// has no accessible parent.
std::vector<CControlUI*> accessibleChildren(CControlUI* c) {
  std::vector<CControlUI*> out;
  gatherChildren(c, out);
  sortReadingOrder(out);
  return out;
}

// The root counts even without a role, since it stands for the client area; the result is null
// when no ancestor qualifies.
CControlUI* accessibleParent(CControlUI* c) {
  if (!c) return nullptr;
  CControlUI* root = c->getManager() ? c->getManager()->getRoot() : nullptr;
  for (CControlUI* p = c->getParent(); p; p = p->getParent())
    if (p == root || accessibleFacts(p).role) return p;
  return nullptr;
}

// Other controls get their id negated (id 7 gives -7), leaving positive values free for 1-based
// child indexes; target decodes both forms.
LONG accessibleChildId(const CControlUI* c) {
  if (!c) return CHILDID_SELF;
  CPaintManagerUI* m = c->getManager();
  if (m && m->getRoot() == c) return CHILDID_SELF;
  return -static_cast<LONG>(c->accessibleId());
}

namespace {

// The length is passed, so the BSTR holds exactly the string; a failed allocation gives null,
// which textOf reports as E_OUTOFMEMORY.
BSTR toBstr(const std::wstring& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// One control of a window (the root control stands for the client area). Holds no pointer to
// the control: it is looked up by id on every call.
class AccessibleNode final : public IAccessible {
 public:
  // Sharing the flag keeps the bool alive as long as the node, so control() can read it without
  // touching manager_.
  AccessibleNode(CPaintManagerUI* manager, unsigned id) : manager_(manager), alive_(manager->aliveFlag()), id_(id) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IAccessible derives from IDispatch, which derives from IUnknown, so one pointer answers all
    // three.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIidAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Interlocked counts let clients add and release references from any thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    // The destructor is private, so the last Release is the only way a node is freed.
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  // IDispatch: clients use the IAccessible methods themselves.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    // A count of 0 tells clients that no type information is offered.
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    CControlUI* self = control();
    if (!self) return RPC_E_DISCONNECTED;
    // The root's parent is the standard object oleacc builds for the window; without oleacc there
    // is none to give.
    if (isRoot(self)) {  // the window around the client area
      const Oleacc& ole = Oleacc::get();
      if (!ole.createStdAccessibleObject) return S_FALSE;
      return ole.createStdAccessibleObject(manager_->getPaintWindow(), OBJID_WINDOW, IID_IDispatch,
                                           reinterpret_cast<void**>(parent));
    }
    // Other nodes report their nearest exposed ancestor as a new node, whose one reference the
    // caller now owns.
    CControlUI* p = accessibleParent(self);
    if (!p) return S_FALSE;
    *parent = nodeFor(p);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    CControlUI* self = control();
    if (!self) return RPC_E_DISCONNECTED;
    *count = static_cast<long>(accessibleChildren(self).size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    // A node does not return itself as its own child, so CHILDID_SELF or its own negative id is
    // rejected.
    if (c == control()) return E_INVALIDARG;
    *out = nodeFor(c);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // The root is named after its window; other controls take their name from accessibleFacts.
    return textOf(child, name, [this](CControlUI* c) { return isRoot(c) ? rootName(c) : accessibleFacts(c).name; });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return textOf(child, value, [this](CControlUI* c) { return isRoot(c) ? std::wstring() : accessibleFacts(c).value; });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    // No control has a description, so a live node answers S_FALSE with a null string, unless
    // target reports an error.
    return textOf(child, text, [](CControlUI*) { return std::wstring(); });
  }

  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    VariantInit(role);
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    V_VT(role) = VT_I4;
    V_I4(role) = roleOf(c);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_POINTER;
    VariantInit(state);
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    long s;
    // The client area is always focusable; it is focused only when the window itself holds
    // keyboard focus and the manager has no focused control.
    if (isRoot(c)) {
      HWND hwnd = manager_->getPaintWindow();
      s = STATE_SYSTEM_FOCUSABLE;
      if (!IsWindowVisible(hwnd)) s |= STATE_SYSTEM_INVISIBLE;
      if (GetFocus() == hwnd && !manager_->getFocus()) s |= STATE_SYSTEM_FOCUSED;
    } else {
      s = accessibleFacts(c).state;
    }
    V_VT(state) = VT_I4;
    V_I4(state) = s;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override { return nothing(help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (topic) *topic = 0;
    return nothing(file);
  }
  // Help, help topic and shortcut are never provided: nothing gives S_FALSE with a null string
  // while the node is alive.
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* keys) override { return nothing(keys); }

  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    CControlUI* self = control();
    if (!self) return RPC_E_DISCONNECTED;
    if (!windowHasFocus(manager_->getPaintWindow())) return S_FALSE;
    CControlUI* focus = manager_->getFocus();
    // A focused control that is hidden or has no role is reported as the client area instead.
    if (!focus || !focus->isShown() || !accessibleFacts(focus).role) focus = manager_->getRoot();
    if (focus == self) {
      V_VT(out) = VT_I4;
      V_I4(out) = CHILDID_SELF;
      return S_OK;
    }
    // The focus is reported only when it lies inside this node's subtree, at any depth, not only
    // as a direct child.
    for (CControlUI* p = focus->getParent(); p; p = p->getParent()) {
      if (p != self) continue;
      V_VT(out) = VT_DISPATCH;
      V_DISPATCH(out) = nodeFor(focus);
      return S_OK;
    }
    return S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    // Nothing can be selected: a live node answers S_FALSE with an empty VARIANT.
    return control() ? S_FALSE : RPC_E_DISCONNECTED;
  }

  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return textOf(child, action, [this](CControlUI* c) { return isRoot(c) ? std::wstring() : accessibleFacts(c).defaultAction; });
  }

  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    // Only the plain take-focus request is accepted; combined flags are refused like any
    // selection.
    if (flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;  // nothing here can be selected
    HWND hwnd = manager_->getPaintWindow();
    if (isRoot(c)) {
      // For the client area, the manager drops its control focus and the window itself takes
      // keyboard focus.
      manager_->setFocus(nullptr);
      ::SetFocus(hwnd);
      return S_OK;
    }
    if (!focusable(c)) return E_FAIL;
    // The window takes keyboard focus first, so the control's focus lands in a window that has it.
    if (!windowHasFocus(hwnd)) ::SetFocus(hwnd);
    manager_->setFocus(c);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    HWND hwnd = manager_->getPaintWindow();
    RECT rc;
    if (isRoot(c)) GetClientRect(hwnd, &rc);
    else rc = c->getPos();
    // getPos is in client coordinates, and mapping both corners gives screen coordinates. Example:
    // a client origin at screen (100, 200) and a control at (10, 20, 110, 45) give left 110, top
    // 220, width 100 and height 25.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    *left = rc.left;
    *top = rc.top;
    *width = rc.right - rc.left;
    *height = rc.bottom - rc.top;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    VariantInit(end);
    HRESULT hr;
    CControlUI* from = target(start, hr);
    if (!from) return hr;
    CControlUI* found = nullptr;
    if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
      // First and last child are answered only from the node itself, not from a child it names.
      if (from != control()) return E_INVALIDARG;
      std::vector<CControlUI*> kids = accessibleChildren(from);
      if (!kids.empty()) found = direction == NAVDIR_FIRSTCHILD ? kids.front() : kids.back();
    } else {
      if (isRoot(from)) return S_FALSE;  // the window's siblings are the system's business
      // Siblings are the accessible parent's children in reading order. Next and previous step
      // through that order, the four directions pick the closest sibling by position, and a step
      // past either end gives S_FALSE.
      std::vector<CControlUI*> siblings = accessibleChildren(accessibleParent(from));
      auto it = std::find(siblings.begin(), siblings.end(), from);
      if (it == siblings.end()) return S_FALSE;
      if (direction == NAVDIR_NEXT) found = it + 1 != siblings.end() ? *(it + 1) : nullptr;
      else if (direction == NAVDIR_PREVIOUS) found = it != siblings.begin() ? *(it - 1) : nullptr;
      else if (direction >= NAVDIR_UP && direction <= NAVDIR_RIGHT) found = nearest(from, siblings, direction);
      else return E_INVALIDARG;
    }
    if (!found) return S_FALSE;
    V_VT(end) = VT_DISPATCH;
    V_DISPATCH(end) = nodeFor(found);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    CControlUI* self = control();
    if (!self) return RPC_E_DISCONNECTED;
    HWND hwnd = manager_->getPaintWindow();
    POINT pt = {x, y};
    // Points are compared in client coordinates; a point outside the client area, or outside this
    // node's control, does not belong to this node.
    ScreenToClient(hwnd, &pt);
    RECT client;
    GetClientRect(hwnd, &client);
    if (!PtInRect(&client, pt)) return S_FALSE;
    if (!isRoot(self) && !PtInRect(&self->getPos(), pt)) return S_FALSE;
    CControlUI* at = self;
    // Descends one level at a time into the child under the point until no child contains it; the
    // last control reached is the answer.
    for (bool deeper = true; deeper;) {
      deeper = false;
      std::vector<CControlUI*> kids = accessibleChildren(at);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {  // later controls lie on top
        if (PtInRect(&(*it)->getPos(), pt)) {
          at = *it;
          deeper = true;
          break;
        }
      }
    }
    // The node itself is returned as CHILDID_SELF, and anything deeper as a new node.
    if (at == self) {
      V_VT(out) = VT_I4;
      V_I4(out) = CHILDID_SELF;
    } else {
      V_VT(out) = VT_DISPATCH;
      V_DISPATCH(out) = nodeFor(at);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    // The client area and controls without a default action, such as labels, pictures and
    // groupings, have nothing to do.
    if (isRoot(c) || accessibleFacts(c).defaultAction.empty()) return DISP_E_MEMBERNOTFOUND;
    if (!focusable(c)) return E_FAIL;
    // As a click: the control takes the focus, then does what it does (which may end the window).
    manager_->setFocus(c);
    manager_->activateControl(c);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  virtual ~AccessibleNode() = default;

  // Null once the alive flag is false or the id no longer names a control; callers turn this into
  // RPC_E_DISCONNECTED.
  CControlUI* control() const { return *alive_ ? manager_->findControlByAccessibleId(id_) : nullptr; }
  bool isRoot(CControlUI* c) const { return c == manager_->getRoot(); }

  IDispatch* nodeFor(CControlUI* c) const {
    // Each call builds a new node, so two requests for one control give two distinct objects that
    // agree by id.
    return static_cast<IDispatch*>(new AccessibleNode(manager_, c->accessibleId()));
  }

  // The control a VARIANT child addresses: CHILDID_SELF, the n-th child (from 1), or, as events
  // name them, a negative id of any control of the window.
  CControlUI* target(const VARIANT& child, HRESULT& hr) const {
    CControlUI* self = control();
    if (!self) {
      hr = RPC_E_DISCONNECTED;
      return nullptr;
    }
    // Every failure after the node is found alive is E_INVALIDARG: a child that is not VT_I4, an
    // index past the list, or a control outside this subtree.
    hr = E_INVALIDARG;
    if (V_VT(&child) != VT_I4) return nullptr;
    LONG id = V_I4(&child);
    if (id == CHILDID_SELF) return self;
    if (id > 0) {
      std::vector<CControlUI*> kids = accessibleChildren(self);
      // Positive ids are 1-based indexes into accessibleChildren, so 1 selects kids[0].
      return static_cast<size_t>(id) <= kids.size() ? kids[id - 1] : nullptr;
    }
    // Negating through long long keeps the smallest LONG from overflowing; for example, -7 looks
    // up accessible id 7.
    CControlUI* c = manager_->findControlByAccessibleId(static_cast<unsigned>(-static_cast<long long>(id)));
    if (!c) return nullptr;
    // The control must be this node's control or lie below it, so a node answers only for its own
    // subtree.
    for (CControlUI* p = c; p; p = p->getParent())
      if (p == self) return c;
    return nullptr;
  }

  long roleOf(CControlUI* c) const {
    // The root is a dialog when the manager's dialog flag is set, and a client area otherwise.
    if (isRoot(c)) return manager_->dialog ? ROLE_SYSTEM_DIALOG : ROLE_SYSTEM_CLIENT;
    long role = accessibleFacts(c).role;
    return role ? role : ROLE_SYSTEM_GROUPING;  // a layout that an event named
  }

  // The window's title, or the first text inside (a box's title line).
  std::wstring rootName(CControlUI* root) const {
    // Titles longer than 255 characters are cut to fit the buffer.
    wchar_t title[256] = {};
    GetWindowTextW(manager_->getPaintWindow(), title, 256);
    if (title[0]) return title;
    // Breadth-first search: the queue grows while it is walked, so it is indexed rather than
    // iterated, because insertion can move its elements.
    std::vector<CControlUI*> queue = accessibleChildren(root);
    for (size_t i = 0; i < queue.size(); ++i) {
      AccessibleFacts f = accessibleFacts(queue[i]);
      if (f.role == ROLE_SYSTEM_STATICTEXT && !f.name.empty()) return f.name;
      std::vector<CControlUI*> more = accessibleChildren(queue[i]);
      queue.insert(queue.end(), more.begin(), more.end());
    }
    return std::wstring();
  }

  template <class Fn>
  HRESULT textOf(const VARIANT& child, BSTR* out, Fn fn) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr;
    CControlUI* c = target(child, hr);
    if (!c) return hr;
    std::wstring text = fn(c);
    // An empty text is reported as S_FALSE with a null string.
    if (text.empty()) return S_FALSE;
    *out = toBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT nothing(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    return control() ? S_FALSE : RPC_E_DISCONNECTED;
  }

  // The closest sibling entirely on that side (window coordinates, as the user sees them).
  static CControlUI* nearest(CControlUI* from, const std::vector<CControlUI*>& siblings, long direction) {
    RECT a = from->getPos();
    CControlUI* best = nullptr;
    long bestDistance = 0;
    for (CControlUI* s : siblings) {
      if (s == from) continue;
      RECT b = s->getPos();
      long d;
      if (direction == NAVDIR_UP) d = b.bottom <= a.top ? a.top - b.bottom : -1;
      else if (direction == NAVDIR_DOWN) d = b.top >= a.bottom ? b.top - a.bottom : -1;
      else if (direction == NAVDIR_LEFT) d = b.right <= a.left ? a.left - b.right : -1;
      else d = b.left >= a.right ? b.left - a.right : -1;
      if (d < 0) continue;
      if (!best || d < bestDistance) {
        best = s;
        bestDistance = d;
      }
    }
    return best;
  }

  CPaintManagerUI* manager_;
  // Read before every use of manager_, through control().
  std::shared_ptr<bool> alive_;
  unsigned id_;
  // Starts at 1, the reference held by whoever created the node.
  LONG refs_ = 1;
};

}  // namespace

bool answerGetObject(CPaintManagerUI* manager, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Only the client-area object is answered; false leaves other requests, and windows without a
  // root, to the caller.
  if (static_cast<LONG>(lParam) != OBJID_CLIENT || !manager || !manager->getRoot()) return false;
  const Oleacc& ole = Oleacc::get();
  if (!ole.lresultFromObject) return false;
  auto* root = new AccessibleNode(manager, manager->getRoot()->accessibleId());
  // LresultFromObject holds its own reference for the client, so the creator's first reference is
  // released right after.
  result = ole.lresultFromObject(kIidAccessible, wParam, static_cast<IAccessible*>(root));
  root->Release();
  return true;
}

}  // namespace framework
