/*
 * Reads the installer's identity from two inputs: its own file name, split at underscores into
 * type, language, openid, an optional package and a google id, and its command line, split at "|"
 * into key=value pairs. Both parsers return each field as found. The isValid* checks are separate,
 * so a caller runs them on each field before use. leadingNumber turns the leading digits of a text
 * into a number for comparisons.
 */
#include "model/identity.h"

#include "utility/process.h"
#include "utility/text.h"

#include <cwctype>
#include <map>

namespace identity {
namespace {

using utility::trimBlanks;

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool isAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

template <class Pred>
bool allOf(const std::wstring& s, Pred pred) {
  if (s.empty()) return false;
  for (wchar_t c : s)
    if (!pred(c)) return false;
  return true;
}

// Unlike allOf, this accepts an empty token, so an empty third file-name token takes
// parseFileName's layout without a package.
bool digitsOnly(const std::wstring& s) {
  for (wchar_t c : s)
    if (!isAsciiDigit(c)) return false;
  return true;  // an empty token counts as digits
}

// Joins the tokens from..toInclusive with "_", which puts back the underscores inside a google id.
// An end past the list is clamped.
std::wstring joinRange(const std::vector<std::wstring>& t, size_t from, size_t toInclusive) {
  std::wstring out;
  for (size_t i = from; i <= toInclusive && i < t.size(); ++i) {
    if (i > from) out += L'_';
    out += t[i];
  }
  return out;
}

}  // namespace

std::vector<std::wstring> splitTrimmed(const std::wstring& text, wchar_t sep) {
  std::vector<std::wstring> out;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    if (pos == std::wstring::npos) {
      out.push_back(trimBlanks(text.substr(start)));
      break;
    }
    out.push_back(trimBlanks(text.substr(start, pos - start)));
    start = pos + 1;
  }
  return out;
}

// The last token is never read, because the google id ends at token n-2. Example:
// "a_en_com.x_ab1_g_1_x" gives seven tokens, and "com.x" is not all digits, so the result is
// package "com.x", openid "ab1" and google id "g_1". With exactly four tokens only type, language
// and openid are set.
FileNameIdentity parseFileName(const std::wstring& baseName) {
  FileNameIdentity id;
  std::vector<std::wstring> t = splitTrimmed(baseName, L'_');
  size_t n = t.size();
  if (n < 4) return id;
  id.present = true;
  id.type = t[0];
  id.language = t[1];
  id.openid = t[2];
  if (n >= 5) {
    if (digitsOnly(t[2])) {
      id.googleId = joinRange(t, 3, n - 2);
    } else {
      id.package = t[2];
      id.openid = t[3];
      if (n >= 6) id.googleId = joinRange(t, 4, n - 2);
    }
  }
  return id;
}

CommandLineGame parseCommandLine(const std::wstring& commandLine) {
  CommandLineGame game;
  std::wstring text = commandLine;
  // Quotes are stripped only from texts longer than five characters, one at each end
  // independently.
  if (text.size() > 5) {
    if (!text.empty() && text.front() == L'"') text.erase(0, 1);
    if (!text.empty() && text.back() == L'"') text.pop_back();
  }
  std::map<std::wstring, std::wstring> pairs;
  for (const auto& token : splitTrimmed(text, L'|')) {
    size_t eq = token.find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring key = utility::toLower(trimBlanks(token.substr(0, eq)));
    if (key.empty()) continue;
    // Keys are lower-cased, so "Package=" and "package=" are the same key, and a key seen twice
    // keeps its last value. The split is at the first "=", so a value may itself hold "=".
    pairs[key] = trimBlanks(token.substr(eq + 1));
  }
  if (pairs.empty()) return game;
  game.anyPair = true;
  auto get = [&](const wchar_t* k) {
    auto it = pairs.find(k);
    return it == pairs.end() ? std::wstring() : it->second;
  };
  game.name = get(L"name");
  game.package = get(L"package");
  game.apkurl = get(L"apkurl");
  return game;
}

bool isValidOpenid(const std::wstring& s) {
  return allOf(s, [](wchar_t c) { return isAsciiLetter(c) || isAsciiDigit(c); });
}

bool isValidGoogleId(const std::wstring& s) {
  return allOf(s, [](wchar_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == L'_' || c == L'-'; });
}

bool isValidLanguageCode(const std::wstring& s) { return allOf(s, isAsciiLetter); }

bool isValidPackageName(const std::wstring& s) {
  return allOf(s, [](wchar_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == L'_' || c == L'.'; });
}

bool isValidApkUrl(const std::wstring& s) { return utility::isOpenableUrl(s); }

long leadingNumber(const std::wstring& s) {
  long v = 0;
  for (wchar_t c : s) {
    if (!isAsciiDigit(c)) break;
    // The check comes before the multiply, so the largest result is 1000000009, which still fits a
    // 32-bit long.
    if (v > 100000000L) break;  // large enough for any comparison made with it
    v = v * 10 + (c - L'0');
  }
  return v;
}

}  // namespace identity
