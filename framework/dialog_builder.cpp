/*
 * Turns a skin's XML layout into a tree of controls and, when a paint manager is given, copies the
 * Window element's attributes and its Font children into it. create reads the file and hands the
 * bytes to createFromText, which strips a UTF-8 byte order mark, parses the text and checks that
 * the root is Window. The first child that is neither Font nor Default is built by buildControl,
 * which tries createBuiltin, then the callback, and then recurses through buildChildren. Combo
 * items become entries of the combo instead of child controls.
 */
#include "framework/dialog_builder.h"

#include "framework/paint_manager.h"
#include "framework/ui_resources.h"
#include "utility/codec.h"
#include "utility/log.h"
#include "utility/xml.h"

namespace framework {
namespace {

constexpr int kMaxDepth = 64;

bool buildChildren(const utility::XmlElement& element, CContainerUI* parent, CControlUI* self,
                   IDialogBuilderCallback* callback, int depth);

CControlUI* buildControl(const utility::XmlElement& element, IDialogBuilderCallback* callback, int depth) {
  LOG_FUNCTION("CDialogBuilder::create");
  // Depth counts from 0 at the root control, so elements nested deeper than 64 levels are dropped
  // silently, with no log line, along with everything below them.
  if (depth > kMaxDepth) return nullptr;
  CControlUI* control = CDialogBuilder::createBuiltin(element.name);
  // The callback is asked only for names createBuiltin does not know, so it cannot replace a
  // built-in class.
  if (!control && callback) control = callback->createControl(element.name);
  if (!control) {
    LOGF(L"unknown control class %s, left out", element.name.c_str());
    return nullptr;
  }
  // Attributes first that others depend on (a later "selected" needs the group, text needs showhtml).
  for (const auto& attr : element.attributes) control->setAttribute(attr.first, attr.second);
  // The cast is null for a control that is not a container; buildChildren then keeps only combo
  // items and skips the other children.
  buildChildren(element, dynamic_cast<CContainerUI*>(control), control, callback, depth + 1);
  return control;
}

bool buildChildren(const utility::XmlElement& element, CContainerUI* parent, CControlUI* self,
                   IDialogBuilderCallback* callback, int depth) {
  auto* combo = dynamic_cast<CComboUI*>(self);
  for (const auto& child : element.children) {
    // An item element under a combo becomes a text entry of the combo, not a control, and it never
    // reaches buildControl.
    if (combo && (child.name == L"ListLabelElement" || child.name == L"Item")) {
      const std::wstring* text = child.attribute(L"text");
      // The text attribute wins over the element's own text when both are present.
      combo->addItem(text ? *text : child.text);
      if (const std::wstring* sel = child.attribute(L"selected"))
        if (parseBool(*sel)) combo->selectItem(combo->getCount() - 1, false);
      continue;
    }
    if (!parent) continue;
    // The parent takes ownership of each child it adds; a child that fails to build is left out
    // and its siblings are still added.
    if (CControlUI* c = buildControl(child, callback, depth)) parent->add(std::unique_ptr<CControlUI>(c));
  }
  return true;
}

void applyWindowAttributes(const utility::XmlElement& window, CPaintManagerUI* manager) {
  double scale = UiResources::scale();
  for (const auto& attr : window.attributes) {
    const std::wstring& n = attr.first;
    const std::wstring& v = attr.second;
    if (n == L"size") {
      SIZE s = parseSize(v);
      // Negative sizes become 0 before scaling; mininfo and roundcorner below are scaled without
      // this clamp.
      manager->initSize = SIZE{scalePixel(std::max(0L, s.cx), scale), scalePixel(std::max(0L, s.cy), scale)};
    } else if (n == L"caption") {
      manager->caption = scaleRect(parseRect(v), scale);
    } else if (n == L"mininfo") {
      SIZE s = parseSize(v);
      manager->minInfo = SIZE{scalePixel(s.cx, scale), scalePixel(s.cy, scale)};
    } else if (n == L"roundcorner") {
      SIZE s = parseSize(v);
      manager->roundCorner = SIZE{scalePixel(s.cx, scale), scalePixel(s.cy, scale)};
    } else if (n == L"shadowimage") {
      manager->shadowImage = v;
    } else if (n == L"shadowsize") {
      manager->shadowSize = scalePixel(parseInt(v, 0, 0, 100), scale);
    } else if (n == L"defaultbutton") {
      manager->defaultButton = v;
    } else if (n == L"focuscolor") {
      DWORD c;
      // The color is assigned only when parseColor succeeds, so an unreadable value keeps the
      // manager's current color.
      if (parseColor(v, c)) manager->focusColor = c;
    } else if (n == L"dialog") {
      manager->dialog = parseBool(v);
    } else if (n == L"textcolor") {
      DWORD c;
      if (parseColor(v, c)) manager->defaultTextColor = c;
    } else if (n == L"disabledtextcolor") {
      DWORD c;
      if (parseColor(v, c)) manager->defaultDisabledColor = c;
    }
  }
}

void applyFont(const utility::XmlElement& font, CPaintManagerUI* manager) {
  FontInfo info;
  int id = -1;
  bool isDefault = false;
  for (const auto& attr : font.attributes) {
    if (attr.first == L"id") id = parseInt(attr.second, -1, -1, 99);
    else if (attr.first == L"name") info.face = attr.second;
    else if (attr.first == L"size") info.size = parseInt(attr.second, 12, 1, 200);
    else if (attr.first == L"bold") info.bold = parseBool(attr.second);
    else if (attr.first == L"underline") info.underline = parseBool(attr.second);
    else if (attr.first == L"italic") info.italic = parseBool(attr.second);
    else if (attr.first == L"default") isDefault = parseBool(attr.second);
  }
  // A Font element without a name falls back to Tahoma.
  if (info.face.empty()) info.face = L"Tahoma";
  // A font with an id goes into the manager's table under that id. A font without an id only
  // becomes the default, and a font with both an id and default="true" is stored in both places.
  if (id >= 0) manager->setFont(id, info);
  if (isDefault || id < 0) manager->setDefaultFont(info);
}

}  // namespace

CControlUI* CDialogBuilder::createBuiltin(const std::wstring& c) {
  if (c == L"Control") return new CControlUI();
  // Both names give the same label class.
  if (c == L"Label" || c == L"Text") return new CLabelUI();
  if (c == L"Button") return new CButtonUI();
  if (c == L"Selection") return new CSelectionButtonUI();
  if (c == L"Option") return new COptionUI();
  if (c == L"Edit") return new CEditUI();
  if (c == L"Progress") return new CProgressUI();
  if (c == L"Combo") return new CComboUI();
  if (c == L"Container") return new CContainerUI();
  if (c == L"VerticalLayout") return new CVerticalLayoutUI();
  if (c == L"HorizontalLayout") return new CHorizontalLayoutUI();
  if (c == L"TabLayout") return new CTabLayoutUI();
  return nullptr;
}

CControlUI* CDialogBuilder::create(const std::wstring& skinFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager) {
  LOG_FUNCTION("CDialogBuilder::create");
  std::string bytes;
  // The text is read through UiResources, not opened directly from disk.
  if (!UiResources::readFile(skinFile, bytes)) {
    LOGF(L"skin file %s not found", skinFile.c_str());
    return nullptr;
  }
  return createFromText(bytes, callback, manager, skinFile);
}

CControlUI* CDialogBuilder::createFromText(const std::string& utf8, IDialogBuilderCallback* callback,
                                           CPaintManagerUI* manager, const std::wstring& nameForLog) {
  LOG_FUNCTION("CDialogBuilder::create");
  std::string body = utf8;
  // This is the UTF-8 byte order mark; removing it keeps it out of the text given to the XML
  // parser.
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0xEF && static_cast<unsigned char>(body[1]) == 0xBB &&
      static_cast<unsigned char>(body[2]) == 0xBF)
    body.erase(0, 3);
  utility::XmlDocument doc;
  // An empty body is logged with whatever doc.error() holds, because parse was never called.
  if (body.empty() || !doc.parse(utility::utf8ToWide(body))) {
    LOGF(L"skin file %s damaged: %s", nameForLog.c_str(), doc.error().c_str());
    return nullptr;
  }
  const utility::XmlElement& window = doc.root();
  if (window.name != L"Window") {
    LOGF(L"skin file %s damaged: root is %s, not Window", nameForLog.c_str(),
         window.name.c_str());
    return nullptr;
  }
  // Window attributes go in before the fonts, and fonts go in their document order, so a later
  // default font replaces an earlier one.
  if (manager) {
    applyWindowAttributes(window, manager);
    for (const auto& child : window.children)
      if (child.name == L"Font") applyFont(child, manager);
  }
  for (const auto& child : window.children) {
    // Default elements are skipped here and are not applied anywhere in this builder.
    if (child.name == L"Font" || child.name == L"Default") continue;
    CControlUI* root = buildControl(child, callback, 0);
    if (!root) {
      LOGF(L"skin file %s damaged: no root control", nameForLog.c_str());
      return nullptr;
    }
    // Only the first eligible child becomes the root; any later control siblings of the Window are
    // ignored.
    return root;
  }
  LOGF(L"skin file %s damaged: no root control", nameForLog.c_str());
  return nullptr;
}

}  // namespace framework
