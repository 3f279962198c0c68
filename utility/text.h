// Small string helpers shared by the parsers.
#pragma once
#include <cwctype>
#include <string>

namespace utility {

// Without leading and trailing blanks (spaces only).
inline std::wstring trimBlanks(const std::wstring& text) {
  size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

inline std::wstring toLower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

}  // namespace utility
