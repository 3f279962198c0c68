// DownloaderModel: the string bundle of the language the user picked.
#include <windows.h>

#include "model/downloader_model.h"
#include "utility/log.h"
#include "utility/xml.h"

namespace {
// The reader's verdict for a well-formed text without any element.
const wchar_t kNoRootElement[] = L"No root element";
}  // namespace

bool DownloaderModel::loadLanguage(const std::wstring& text) {
  LOG_FUNCTION("DownloaderModel::loadLanguage");
  const int length = static_cast<int>(text.size());
  LOGF_AT(1733, L"load language length %d", length);
  utility::XmlDocument doc;
  bool parsed = doc.parse(text);
  DWORD error = GetLastError();
  // Well-formed markup (a declaration, comments) without any element has no root; anything else
  // the reader refuses, plain text included, is not XML.
  const bool noRoot = !parsed && doc.error() == kNoRootElement && text.find(L'<') != std::wstring::npos;
  if (!parsed && !noRoot) {
    LOGF_AT(1736, L"language load from string error. length:%d, error:%d", length,
         static_cast<int>(error));
    return false;
  }
  if (!parsed || doc.root().name.empty()) {
    LOGF_AT(1742, L"load language error. root is null");
    return false;
  }
  for (const utility::XmlElement& child : doc.root().children) {
    if (child.name != L"String") continue;
    const std::wstring* id = child.attribute(L"id");
    if (!id || id->empty() || child.text.empty()) continue;
    languageStrings_[*id] = child.text;
  }
  return true;
}
