/*
 * Reads another window's Active Accessibility tree into plain Element records and acts on elements
 * found by role and name. clientOf gets the window's client object. readOne reads one element's
 * name, value, default action, role, state and screen rectangle, and recurses through childrenOf,
 * which resolves each child either to its own object or to the parent plus a child id. search
 * walks the same tree but keeps a reference to the first match so doDefaultAction can invoke it.
 * Every object handed out by childrenOf carries a reference its caller must release.
 */
#include "a11y/acc_client.h"

#include <functional>

namespace accprobe {
namespace {

// Takes ownership of the BSTR: copies it by its stored length, so embedded nulls survive, then
// frees it; a null BSTR gives an empty string.
std::wstring takeBstr(BSTR b) {
  std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
  if (b) SysFreeString(b);
  return s;
}

// The children of `acc` as (object, child id) pairs; objects are AddRef'ed.
std::vector<std::pair<IAccessible*, LONG>> childrenOf(IAccessible* acc) {
  std::vector<std::pair<IAccessible*, LONG>> out;
  long count = 0;
  if (FAILED(acc->get_accChildCount(&count)) || count <= 0) return out;
  std::vector<VARIANT> kids(count);
  LONG obtained = 0;
  if (FAILED(AccessibleChildren(acc, 0, count, kids.data(), &obtained))) return out;
  for (LONG i = 0; i < obtained; ++i) {
    VARIANT& v = kids[i];
    if (V_VT(&v) == VT_DISPATCH && V_DISPATCH(&v)) {
      IAccessible* child = nullptr;
      if (SUCCEEDED(V_DISPATCH(&v)->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child))))
        out.push_back({child, CHILDID_SELF});
    } else if (V_VT(&v) == VT_I4) {
      // A simple child has no object of its own and is addressed as the parent plus its id; the
      // extra reference lets callers release every pair alike.
      acc->AddRef();
      out.push_back({acc, V_I4(&v)});
    }
    // Clearing releases the dispatch pointer AccessibleChildren returned; the IAccessible from
    // QueryInterface holds its own reference.
    VariantClear(&v);
  }
  return out;
}

Element readOne(IAccessible* acc, LONG id) {
  Element e;
  VARIANT child;
  VariantInit(&child);
  V_VT(&child) = VT_I4;
  V_I4(&child) = id;
  BSTR b = nullptr;
  if (acc->get_accName(child, &b) == S_OK) e.name = takeBstr(b);
  b = nullptr;
  if (acc->get_accValue(child, &b) == S_OK) e.value = takeBstr(b);
  b = nullptr;
  if (acc->get_accDefaultAction(child, &b) == S_OK) e.defaultAction = takeBstr(b);
  VARIANT v;
  VariantInit(&v);
  if (SUCCEEDED(acc->get_accRole(child, &v)) && V_VT(&v) == VT_I4) e.role = V_I4(&v);
  VariantClear(&v);
  if (SUCCEEDED(acc->get_accState(child, &v)) && V_VT(&v) == VT_I4) e.state = V_I4(&v);
  VariantClear(&v);
  long l = 0, t = 0, w = 0, h = 0;
  // Width and height become right and bottom: left 10 and width 30 give right 40.
  if (SUCCEEDED(acc->accLocation(&l, &t, &w, &h, child))) e.location = RECT{l, t, l + w, t + h};
  // Only an object can have children; a simple child id is a leaf.
  if (id == CHILDID_SELF) {
    for (auto& k : childrenOf(acc)) {
      e.children.push_back(readOne(k.first, k.second));
      k.first->Release();
    }
  }
  return e;
}

// Walks the tree with objects, so that a found element can be acted on.
bool search(IAccessible* acc, long role, const std::wstring& name, Found& found) {
  for (auto& k : childrenOf(acc)) {
    Element e = readOne(k.first, k.second);
    bool match = (role == 0 || e.role == role) && e.name == name;
    // The first match's reference passes to found, so it is not released here; later matches are
    // ignored.
    if (match && !found.acc) {
      found.acc = k.first;
      VariantInit(&found.child);
      V_VT(&found.child) = VT_I4;
      V_I4(&found.child) = k.second;
      continue;
    }
    // Descends only into objects, and only while nothing has been found.
    if (!found.acc && k.second == CHILDID_SELF) search(k.first, role, name, found);
    k.first->Release();
  }
  return found.acc != nullptr;
}

}  // namespace

// Pre-order: this element is tested before its children, so an ancestor with the same role and
// name wins.
const Element* Element::find(long r, const std::wstring& n) const {
  if ((r == 0 || role == r) && name == n) return this;
  for (const Element& c : children)
    if (const Element* f = c.find(r, n)) return f;
  return nullptr;
}

void Element::collect(long r, std::vector<const Element*>& out) const {
  if (role == r) out.push_back(this);
  for (const Element& c : children) c.collect(r, out);
}

IAccessible* clientOf(HWND hwnd) {
  IAccessible* acc = nullptr;
  if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&acc))))
    return nullptr;
  return acc;
}

Element read(IAccessible* acc) { return readOne(acc, CHILDID_SELF); }

Element readWindow(HWND hwnd) {
  IAccessible* acc = clientOf(hwnd);
  if (!acc) return Element();
  Element e = read(acc);
  acc->Release();
  return e;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::string roleText(long role) {
  wchar_t buf[128] = {};
  // GetRoleTextW returns 0 on failure; the role number is then printed instead, for example "role
  // 99".
  if (GetRoleTextW(static_cast<DWORD>(role), buf, 128) == 0) return "role " + std::to_string(role);
  return utf8(buf);
}

std::string stateText(long state) {
  static const std::pair<long, const char*> names[] = {
      {STATE_SYSTEM_FOCUSABLE, "focusable"}, {STATE_SYSTEM_FOCUSED, "focused"},
      {STATE_SYSTEM_CHECKED, "checked"},     {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
      {STATE_SYSTEM_READONLY, "read-only"},  {STATE_SYSTEM_INVISIBLE, "invisible"},
      {STATE_SYSTEM_LINKED, "linked"},       {STATE_SYSTEM_PRESSED, "pressed"},
      {STATE_SYSTEM_HOTTRACKED, "hot"}};
  std::string out;
  for (const auto& n : names) {
    if (!(state & n.first)) continue;
    if (!out.empty()) out += ' ';
    out += n.second;
  }
  return out;
}

std::string print(const Element& e, int depth) {
  std::string line(depth * 2, ' ');
  line += roleText(e.role) + " \"" + utf8(e.name) + "\"";
  if (!e.value.empty()) line += " [" + utf8(e.value) + "]";
  std::string states = stateText(e.state);
  if (!states.empty()) line += " {" + states + "}";
  if (!e.defaultAction.empty()) line += " (" + utf8(e.defaultAction) + ")";
  line += "\n";
  for (const Element& c : e.children) line += print(c, depth + 1);
  return line;
}

bool findIn(HWND hwnd, long role, const std::wstring& name, Found& found) {
  found = Found();
  IAccessible* root = clientOf(hwnd);
  if (!root) return false;
  bool ok = search(root, role, name, found);
  root->Release();
  return ok;
}

HRESULT doDefaultAction(HWND hwnd, long role, const std::wstring& name) {
  Found f;
  // E_INVALIDARG means no element matched; otherwise the HRESULT of accDoDefaultAction is returned
  // and the found reference released.
  if (!findIn(hwnd, role, name, f)) return E_INVALIDARG;
  HRESULT hr = f.acc->accDoDefaultAction(f.child);
  f.acc->Release();
  return hr;
}

}  // namespace accprobe
