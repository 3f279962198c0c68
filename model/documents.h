// The server documents as plain functions: text in, record out. Every document is parsed with the
// iterative parser (deep nesting cannot exhaust the stack), at most kMaxDocumentBytes, and every member
// is type-tested before it is read. Values that would reach an opened address, a file name or a
// settings line are checked; a value that fails is treated as absent and a note says why.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/market_tables.h"
#include "model/game_package.h"

namespace documents {

constexpr size_t kMaxDocumentBytes = 16u * 1024u * 1024u;

// One line per value that was dropped, for the log.
using Notes = std::vector<std::wstring>;

// True when `text` parses (within the limits above) to a JSON object.
bool isJsonObject(const std::string& text);

// ---- version information -----------------------------------------------------------------

struct EditionEntry {
  std::optional<std::wstring> version;       // "ver"
  std::optional<std::wstring> versionShown;  // "vershow"
  std::optional<std::string> md5;            // "md5", as received
  std::optional<std::wstring> url;           // "url", an openable address
  std::optional<std::wstring> spareUrl;      // "url_spare", an openable address
};

struct VersionDocument {
  bool isObject = false;
  std::optional<EditionEntry> vuz4, vuz64, vuz9, mnqvk, vuz;
  std::vector<std::pair<std::string, std::wstring>> homeUrls;  // "homeurl" string members, as sent
};

VersionDocument parseVersionDocument(const std::string& text, Notes& notes);

// The version fields of the model.
struct VersionFields {
  std::wstring version, versionShown, url, spareUrl;
  std::string md5;  // "md5" as the last applied entry gave it (shown in the log only)
  // Checksum of the package at `url` / `spareUrl`: the "md5" of the entry that gave those addresses.
  std::string packageMd5;
  std::wstring version4, version4Url, version4Spare;
  std::string version4Md5;
};

// Applies a parsed document for the selected edition; the spare address becomes the package address
// when it is empty. Returns the home page value for `uiLanguage` (or else "en") as sent, none when the
// document has neither. An empty value means "open nothing"; the configuration refuses a value that is
// not a web address (`config::communityAddress`).
std::optional<std::wstring> applyVersionDocument(const VersionDocument& doc, config::PackageKind kind,
                                  const std::wstring& uiLanguage, VersionFields& fields);

// ---- package document ------------------------------------------------------------------------

struct LaunchSettings {
  std::wstring launchH, launchV, title, runApp, qqLink, shortcutName, shortcutUrl, heapSize;
  bool ad = true;
  bool cleanModel = false;
  bool runAppStore = true;
  int root = -1;  // 1 / 0 when given
};

// Appends the "result" games and applies the launch settings; false when the text is not a JSON object.
bool applyPackageDocument(const std::string& text, LaunchSettings& settings, std::vector<GamePackage>& games,
                          Notes& notes);

// ---- channel query -------------------------------------------------------------------------

enum class ChannelAnswer { NotJson, CodeNotRight, Ok };
// On Ok, `channelOpenid` becomes the decimal "data" when that is an integer above 0.
ChannelAnswer parseChannelAnswer(const std::string& text, std::wstring& channelOpenid);

// ---- customer information ---------------------------------------------------------------

// Applies the entry of `languageKey`; false when the text is not a JSON object.
bool applyCustomerDocument(const std::string& text, const std::string& languageKey, std::wstring& installError,
                           std::wstring& customerLink, Notes& notes);

// ---- value checks (exposed for tests) ------------------------------------------------------

// A plain file name: no path separators, drive colon, wildcard, quote, control character, "." or "..",
// and no reserved device name (helper::disk::isReservedDeviceName).
bool isPlainFileName(const std::wstring& name);
// No blank, quote, "|", "=" or control character (values written as key=value tokens or as one
// command-line word).
[[nodiscard]] bool isTokenValue(const std::wstring& value);
// No control character (values written as one settings line).
bool isSingleLine(const std::wstring& value);

}  // namespace documents
