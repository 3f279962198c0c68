/*
 * Converts text between UTF-16 and code-page strings through MultiByteToWideChar and
 * WideCharToMultiByte, each time calling once to measure the length and once to fill the result. A
 * narrow conversion can also report whether every character had a mapping of its own, so the exact
 * variants can return nothing rather than altered text. toUtf8 builds UTF-8 by hand, one code unit
 * at a time. The number and GUID helpers print into fixed wide buffers with _snwprintf and always
 * end the buffer with a NUL.
 */
#include "utility/codec.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>

namespace utility {

std::wstring codePageToWide(unsigned codePage, const char* text, int len) {
  // Null text, a zero length and any negative length other than -1 return empty before the API is
  // called; with -1 the API finds the NUL itself.
  if (!text || (len < 0 && len != -1) || len == 0) return std::wstring();
  int n = MultiByteToWideChar(codePage, 0, text, len, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = MultiByteToWideChar(codePage, 0, text, len, &out[0], n);
  if (n <= 0) return std::wstring();
  out.resize(static_cast<size_t>(n));
  // With len == -1 the count includes the terminator: "ab" gives n = 3, and dropping the NUL
  // leaves a size of 2.
  if (len == -1 && !out.empty() && out.back() == L'\0') out.pop_back();
  return out;
}

namespace {

// WC_NO_BEST_FIT_CHARS where the code page allows it (not UTF-7/8, the symbol page or the
// ISO-2022 / ISCII pages): a character the page lacks becomes the default character instead of
// a look-alike, so that a fullwidth quote (U+FF02) never turns into '"' in a path or command line.
DWORD noBestFit(unsigned codePage) {
  switch (codePage) {
    case 42: case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:
    case 65000: case 65001:
      return 0;
    default:
      return (codePage >= 57002 && codePage <= 57011) ? 0 : WC_NO_BEST_FIT_CHARS;
  }
}

// For UTF-7 and UTF-8, WideCharToMultiByte requires a null used-default pointer or it fails, so
// exactness cannot be tracked through that flag on those pages.
bool usesDefaultCharFlag(unsigned codePage) { return codePage != 65000 && codePage != 65001; }

// The conversion; `exact` (when given) tells whether every character had its own mapping.
std::string convert(unsigned codePage, const wchar_t* text, int len, bool* exact) {
  if (exact) *exact = true;
  if (!text || (len < 0 && len != -1) || len == 0) return std::string();
  const DWORD flags = noBestFit(codePage);
  BOOL usedDefault = FALSE;
  // usedDefault stays FALSE when no pointer is passed, so the check after the conversion then
  // reports exact.
  BOOL* used = exact && usesDefaultCharFlag(codePage) ? &usedDefault : nullptr;
  int n = WideCharToMultiByte(codePage, flags, text, len, nullptr, 0, nullptr, used);
  if (n <= 0) {
    if (exact) *exact = false;
    return std::string();
  }
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(codePage, flags, text, len, &out[0], n, nullptr, used);
  if (n <= 0) {
    if (exact) *exact = false;
    return std::string();
  }
  out.resize(static_cast<size_t>(n));
  if (len == -1 && !out.empty() && out.back() == '\0') out.pop_back();
  if (exact && usedDefault) *exact = false;
  return out;
}

}  // namespace

std::string wideToCodePage(unsigned codePage, const wchar_t* text, int len) {
  return convert(codePage, text, len, nullptr);
}

bool wideToCodePageExactly(unsigned codePage, const std::wstring& text, std::string& out) {
  bool exact = false;
  out = convert(codePage, text.data(), static_cast<int>(text.size()), &exact);
  // The converted text is cleared, so a caller never receives a partly substituted string.
  if (!exact) out.clear();
  return exact;
}

std::wstring toWide(const char* text, int len) { return codePageToWide(CP_ACP, text, len); }
std::wstring utf8ToWide(const char* text, int len) { return codePageToWide(CP_UTF8, text, len); }
std::string toNarrow(const wchar_t* text, int len) { return wideToCodePage(CP_ACP, text, len); }
bool toNarrowExactly(const std::wstring& text, std::string& out) { return wideToCodePageExactly(CP_ACP, text, out); }

std::string toUtf8(const wchar_t* text, int len) {
  std::string out;
  if (!text || (len < 0 && len != -1)) return out;
  size_t n = len == -1 ? wcslen(text) : static_cast<size_t>(len);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Going through unsigned short keeps each code unit in 0..0xFFFF.
    unsigned c = static_cast<unsigned short>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes for U+0080..U+07FF: U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes for everything else, surrogate halves included: U+20AC gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ansiToUtf8(const std::string& ansi) {
  std::wstring wide = toWide(ansi);
  // An empty result covers both empty input and a failed ANSI decode.
  if (wide.empty()) return std::string();
  return wideToCodePage(CP_UTF8, wide.data(), static_cast<int>(wide.size()));
}

std::wstring int64ToText(int64_t value) {
  wchar_t buf[32];
  // 32 characters hold the longest 64-bit value (20 digits plus a sign); the explicit NUL covers
  // _snwprintf leaving the buffer unterminated when the output fills it.
  _snwprintf(buf, 32, L"%I64d", static_cast<long long>(value));
  buf[31] = 0;
  return buf;
}

std::wstring uint64ToText(uint64_t value) {
  wchar_t buf[32];
  _snwprintf(buf, 32, L"%I64u", static_cast<unsigned long long>(value));
  buf[31] = 0;
  return buf;
}

std::wstring ulongToText(unsigned long value) {
  wchar_t buf[32];
  _snwprintf(buf, 32, L"%lu", value);
  buf[31] = 0;
  return buf;
}

std::wstring newGuidText() {
  GUID g;
  if (FAILED(CoCreateGuid(&g))) return std::wstring();
  wchar_t buf[64];
  // The output is 32 hex digits in five groups, 36 characters in all, well within the 64-character
  // buffer.
  _snwprintf(buf, 64, L"%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X",
             static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
             g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  buf[63] = 0;
  return buf;
}

}  // namespace utility
