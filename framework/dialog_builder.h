// Builds a control tree and the window attributes from a UTF-8 XML layout of the skin.
#pragma once
#include <string>

#include "framework/controls.h"

namespace framework {

class CPaintManagerUI;

// Makes controls of class names the framework does not know; null when the window does not either.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* createControl(const std::wstring& className) = 0;
};

class CDialogBuilder {
 public:
  // Reads `skinFile` through UiResources; null (and a log line) when missing or damaged.
  // Window attributes and fonts go to `manager` when given.
  static CControlUI* create(const std::wstring& skinFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager);
  static CControlUI* createFromText(const std::string& utf8, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                    const std::wstring& nameForLog = L"");
  // A control of a built-in class ("Button", "VerticalLayout" ...); null for another name.
  static CControlUI* createBuiltin(const std::wstring& className);
};

}  // namespace framework
