/*
 * Turns skin attribute strings into numbers, rectangles, sizes, colours and image references, and
 * splits inline text markup into styled runs. Rectangles and sizes go through parseNumbers and
 * parseInt, so every coordinate is clamped to plus or minus kMaxPixel. parseImageSpec reuses those
 * parsers for its quoted values. parseMarkup tracks an underline depth and a colour stack;
 * plainText and escapeMarkup build on its rules.
 */
#include "framework/markup.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace framework {

// Only leading spaces are skipped, and wcstoll stops at the first non-digit, so " 42px" gives 42.
// Text that starts with no digits gives the fallback. Out-of-range values snap to the nearest
// bound instead of failing.
int parseInt(const std::wstring& text, int fallback, int low, int high) {
  const wchar_t* p = text.c_str();
  while (*p == L' ') ++p;
  wchar_t* end = nullptr;
  long long v = wcstoll(p, &end, 10);
  if (end == p) return fallback;
  if (v < low) return low;
  if (v > high) return high;
  return static_cast<int>(v);
}

namespace {
// Always returns exactly `count` values, and missing or empty parts stay 0. Example: "5,,7" with
// count 4 gives 5, 0, 7, 0. Parts beyond `count` are ignored.
std::vector<int> parseNumbers(const std::wstring& text, size_t count) {
  std::vector<int> out(count, 0);
  size_t start = 0;
  for (size_t i = 0; i < count && start <= text.size(); ++i) {
    size_t comma = text.find(L',', start);
    std::wstring part = text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    out[i] = parseInt(part, 0, -kMaxPixel, kMaxPixel);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return out;
}

int hexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}
}  // namespace

RECT parseRect(const std::wstring& text) {
  std::vector<int> v = parseNumbers(text, 4);
  return RECT{v[0], v[1], v[2], v[3]};
}

SIZE parseSize(const std::wstring& text) {
  std::vector<int> v = parseNumbers(text, 2);
  return SIZE{v[0], v[1]};
}

// Spaces are stripped, then one "#" or "0x" prefix, and exactly 6 or 8 hex digits must remain. Six
// digits get an opaque alpha, so "#FF0000" gives 0xFFFF0000, while "#80FF0000" keeps 0x80. On
// false, argb is left untouched.
bool parseColor(const std::wstring& text, DWORD& argb) {
  std::wstring t = text;
  while (!t.empty() && t.front() == L' ') t.erase(t.begin());
  while (!t.empty() && t.back() == L' ') t.pop_back();
  if (!t.empty() && t[0] == L'#') t.erase(0, 1);
  else if (t.size() > 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X')) t.erase(0, 2);
  if (t.size() != 6 && t.size() != 8) return false;
  DWORD v = 0;
  for (wchar_t c : t) {
    int h = hexValue(c);
    if (h < 0) return false;
    v = (v << 4) | static_cast<DWORD>(h);
  }
  argb = t.size() == 6 ? (0xFF000000u | v) : v;
  return true;
}

bool parseBool(const std::wstring& text) { return text == L"true" || text == L"1" || text == L"TRUE" || text == L"True"; }

// Text lacking either an '=' or a single quote is taken whole as a file name. Otherwise
// key='value' pairs are read in turn: unknown keys are skipped, a missing quote ends the scan, and
// fade='300' is clamped to 255.
ImageSpec parseImageSpec(const std::wstring& text) {
  ImageSpec imageDesc;
  if (text.find(L'=') == std::wstring::npos || text.find(L'\'') == std::wstring::npos) {
    imageDesc.file = text;
    return imageDesc;
  }
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    size_t eq = text.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring key = text.substr(i, eq - i);
    while (!key.empty() && key.back() == L' ') key.pop_back();
    size_t q1 = text.find(L'\'', eq);
    if (q1 == std::wstring::npos) break;
    size_t q2 = text.find(L'\'', q1 + 1);
    if (q2 == std::wstring::npos) break;
    std::wstring value = text.substr(q1 + 1, q2 - q1 - 1);
    if (key == L"file") imageDesc.file = value;
    else if (key == L"dest") { imageDesc.dest = parseRect(value); imageDesc.hasDest = true; }
    else if (key == L"source") { imageDesc.source = parseRect(value); imageDesc.hasSource = true; }
    else if (key == L"corner") imageDesc.corner = parseRect(value);
    else if (key == L"fade") imageDesc.fade = parseInt(value, 255, 0, 255);
    i = q2 + 1;
  }
  return imageDesc;
}

// flush closes the current run and opens one carrying the present underline depth and top colour,
// so styles nest: "a<u>b</u>" gives "a" and an underlined "b". Empty runs are never stored. A
// closing tag with nothing open, or a "<c" value that is not 6 hex digits (7 with '#'), stays
// literal text.
std::vector<TextRun> parseMarkup(const std::wstring& text) {
  std::vector<TextRun> runs;
  int underline = 0;
  std::vector<DWORD> colors;
  TextRun current;
  auto flush = [&] {
    if (!current.text.empty()) runs.push_back(current);
    current = TextRun();
    current.underline = underline > 0;
    current.hasColor = !colors.empty();
    current.color = colors.empty() ? 0 : colors.back();
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] == L'<') {
      if (text.compare(i, 2, L"<<") == 0) { current.text += L'<'; i += 2; continue; }
      if (text.compare(i, 3, L"<u>") == 0) { flush(); ++underline; current.underline = true; i += 3; continue; }
      if (text.compare(i, 4, L"</u>") == 0 && underline > 0) { flush(); --underline; current.underline = underline > 0; i += 4; continue; }
      if (text.compare(i, 4, L"</c>") == 0 && !colors.empty()) {
        flush();
        colors.pop_back();
        current.hasColor = !colors.empty();
        current.color = colors.empty() ? 0 : colors.back();
        i += 4;
        continue;
      }
      if (text.compare(i, 3, L"<c ") == 0) {
        size_t close = text.find(L'>', i + 3);
        DWORD color = 0;
        if (close != std::wstring::npos && close - (i + 3) <= 8) {
          std::wstring value = text.substr(i + 3, close - (i + 3));
          bool ok = !value.empty() && (value[0] == L'#' ? value.size() == 7 : value.size() == 6) && parseColor(value, color);
          if (ok) {
            flush();
            colors.push_back(color);
            current.hasColor = true;
            current.color = color;
            i = close + 1;
            continue;
          }
        }
      }
    }
    current.text += text[i++];
  }
  flush();
  return runs;
}

// Doubles every '<', the inverse of the "<<" rule: "a<u>" becomes "a<<u>", which parses back to
// the literal "a<u>".
std::wstring escapeMarkup(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'<') out += L'<';
  }
  return out;
}

std::wstring plainText(const std::wstring& markup) {
  std::wstring out;
  for (const TextRun& r : parseMarkup(markup)) out += r.text;
  return out;
}

// Rounds half away from zero: 3 at scale 1.5 is 4.5, giving 5, and -3 gives -5 rather than -4.
int scalePixel(int value, double scale) {
  double v = value * scale;
  return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

RECT scaleRect(const RECT& rc, double scale) {
  return RECT{scalePixel(rc.left, scale), scalePixel(rc.top, scale), scalePixel(rc.right, scale), scalePixel(rc.bottom, scale)};
}

}  // namespace framework
