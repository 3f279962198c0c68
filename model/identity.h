// The installer's identity from its own file name and command line.
// Plain functions: they decide, the model applies and logs.
#pragma once
#include <string>
#include <vector>

namespace identity {

// Splits at `sep`, trimming blanks (spaces only) around each token; a trailing empty token is kept.
std::vector<std::wstring> splitTrimmed(const std::wstring& text, wchar_t sep);

struct FileNameIdentity {
  bool present = false;  // four or more "_" tokens
  std::wstring type;
  std::wstring language;
  std::wstring openid;
  std::wstring package;
  std::wstring googleId;
};

// Tokens: type_language_openid[_googleid..]_x or type_language_package_openid[_googleid..]_x.
FileNameIdentity parseFileName(const std::wstring& baseName);

struct CommandLineGame {
  bool anyPair = false;  // at least one key=value pair was found
  std::wstring name;
  std::wstring package;
  std::wstring apkurl;
};

// "apkurl=...|package=...|name=..." (optionally in double quotes).
CommandLineGame parseCommandLine(const std::wstring& commandLine);

// Characters each field may legitimately hold; values from outside that fail are treated as absent.
[[nodiscard]] bool isValidOpenid(const std::wstring& s);        // letters and digits
[[nodiscard]] bool isValidGoogleId(const std::wstring& s);      // letters, digits, "_" and "-"
[[nodiscard]] bool isValidLanguageCode(const std::wstring& s);  // letters
[[nodiscard]] bool isValidPackageName(const std::wstring& s);   // letters, digits, "_" and "."
[[nodiscard]] bool isValidApkUrl(const std::wstring& s);        // an http:// or https:// address without blanks or quotes

// Leading decimal digits as a number (0 when none).
long leadingNumber(const std::wstring& s);

}  // namespace identity
