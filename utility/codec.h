// Text conversions between the program's UTF-16 strings and the narrow
// strings used by the network, JSON, the registry and files.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

namespace utility {

// ANSI code page -> UTF-16. len == -1: NUL-terminated. Null input or another
// negative length gives the empty string.
std::wstring toWide(const char* text, int len = -1);
inline std::wstring toWide(const std::string& s) { return toWide(s.data(), static_cast<int>(s.size())); }

std::wstring utf8ToWide(const char* text, int len = -1);
inline std::wstring utf8ToWide(const std::string& s) { return utf8ToWide(s.data(), static_cast<int>(s.size())); }

// UTF-16 -> ANSI code page; unrepresentable characters become the default character ("?"), never
// a best-fit look-alike (WC_NO_BEST_FIT_CHARS: a fullwidth quote stays no quote).
std::string toNarrow(const wchar_t* text, int len = -1);
inline std::string toNarrow(const std::wstring& s) { return toNarrow(s.data(), static_cast<int>(s.size())); }
// The same for text that becomes a path or a command line: false (and `out` empty) when a
// character has no mapping of its own in the ANSI code page.
[[nodiscard]] bool toNarrowExactly(const std::wstring& text, std::string& out);

// UTF-16 -> UTF-8, one code unit at a time (surrogates are not combined).
std::string toUtf8(const wchar_t* text, int len = -1);
inline std::string toUtf8(const std::wstring& s) { return toUtf8(s.data(), static_cast<int>(s.size())); }

std::string ansiToUtf8(const std::string& ansi);

std::wstring int64ToText(int64_t value);
std::wstring uint64ToText(uint64_t value);
std::wstring ulongToText(unsigned long value);

// The decimal digits of any integer, as std::to_wstring gives them (which would bring the
// toolchain's C99 wide printf, some 40 KB, into the executable for this alone).
template <typename T>
std::wstring decimalText(T value) {
  static_assert(std::is_integral<T>::value, "an integer");
  if (std::is_signed<T>::value) return int64ToText(static_cast<int64_t>(value));
  return uint64ToText(static_cast<uint64_t>(value));
}

// "%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X"; empty when no GUID can be made.
std::wstring newGuidText();

// Code-page aware variants used by the above; exposed for tests.
std::wstring codePageToWide(unsigned codePage, const char* text, int len);
std::string wideToCodePage(unsigned codePage, const wchar_t* text, int len);
[[nodiscard]] bool wideToCodePageExactly(unsigned codePage, const std::wstring& text, std::string& out);

}  // namespace utility
