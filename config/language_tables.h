// Tables that convert between language short codes, locale codes and Windows UI language ids,
// and the font profile of each user-interface language.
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

// "kr" -> "ko_KR"; a code without a row gives "en_US".
std::wstring localeFromShort(const std::wstring& shortCode);
// "ko_KR" -> "kr"; a locale without a row gives "en".
std::wstring shortFromLocale(const std::wstring& locale);
// Locale for a Windows UI language id (as GetUserDefaultUILanguage returns it). Only the primary
// language (low 10 bits) counts; every Chinese variant gives "zh_TW"; no row gives "en_US".
std::wstring localeFromUiLanguageId(unsigned languageId);

}  // namespace config
