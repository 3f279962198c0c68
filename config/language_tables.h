// Per-language tables that depend only on the user-interface language.
#pragma once
#include <string>

namespace config {

struct FontProfile {
  std::wstring shortCode;
  std::wstring locale;
  std::wstring fontFace;
  std::wstring fontFile;  // empty: the face is a system font
};

// The language profile for a UI short code; unknown codes get the English profile.
FontProfile fontProfileFor(const std::wstring& uiShortCode);

}  // namespace config
