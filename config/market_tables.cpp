/*
 * Chooses per-market folder names, registry keys, bundle names and site, community and analytics
 * keys from a language code and an emulator package, and builds or checks address text. Package
 * values come from one row per PackageKind, taking the "cn" column for "cn" and the other column
 * for every other code. The language lists are nullptr-terminated arrays scanned with exact
 * comparisons. The address helpers do not use the tables: communityAddress filters a jump url
 * through isWebAddress, channelQueryOrigin fills a language into an origin, and encodeAddressPart
 * percent-encodes a value.
 */
#include "config/market_tables.h"

#include "utility/codec.h"

namespace config {
namespace {

struct PackageRow {
  PackageKind kind;
  const wchar_t* folderCn;
  const wchar_t* folderOther;
  const wchar_t* subfolderCn;
  const wchar_t* subfolderOther;
  const wchar_t* fallbackFile;
  const wchar_t* registryCn;
  const wchar_t* registryOther;
};

// One row per PackageKind, found by packageRow; the Cn columns serve only the exact code "cn", and
// every other code, known or not, gets the Other columns.
const PackageRow kPackages[] = {
    {PackageKind::Version4, L"Orvane4.0\\", L"4.0\\", L"Brisko\\Orvane4.0\\", L"Orvane\\Orvane4.0\\",
     L"Orvane4.0.exe", L"Software\\brisko\\Orvane", L"Software\\Tarnwell\\Orvane"},
    {PackageKind::Bit64, L"Orvane64\\", L"Orvane64\\", L"Brisko\\Orvane64\\", L"Orvane\\Orvane64\\",
     L"Orvane64.exe", L"Software\\brisko\\Orvane64", L"Software\\Tarnwell\\Orvane64"},
    {PackageKind::Version9, L"Orvane9\\", L"Orvane9\\", L"Brisko\\Orvane9\\", L"Orvane\\Orvane9\\",
     L"Orvane9.0.exe", L"Software\\brisko\\Orvane9", L"Software\\Tarnwell\\Orvane9"},
    {PackageKind::VK, L"OrvaneVK\\", L"OrvaneVK\\", L"Brisko\\OrvaneVK\\", L"Orvane\\OrvaneVK\\",
     L"OrvaneVK.exe", L"Software\\brisko\\OrvaneVK", L"Software\\Tarnwell\\OrvaneVK"},
    {PackageKind::Version3, L"Orvane3.0\\", L"Orvane3.0\\", L"Brisko\\Orvane3.0\\", L"Orvane\\Orvane3.0\\",
     L"Orvane3.0.exe", L"Software\\Pellmark2\\vuradaza", L"Software\\Pellmark\\Orvane"},
};

// Linear search by kind; the fallback index 4 is the last row, the Version3 one.
const PackageRow& packageRow(PackageKind kind) {
  for (const auto& row : kPackages)
    if (row.kind == kind) return row;
  return kPackages[4];  // not reached: every kind has a row
}

bool isCn(const std::wstring& language) { return language == L"cn"; }

// The list must end with nullptr, where the scan stops; a list without it would be read past its
// end.
bool inList(const std::wstring& language, const wchar_t* const* list) {
  for (; *list; ++list)
    if (language == *list) return true;
  return false;
}

// Codes with a bundle of their own; any other code, "en" included, is given the English bundle
// name.
const wchar_t* const kBundleLanguages[] = {L"cn", L"tw", L"kr", L"vn", L"th", L"ru", L"pt", L"fr",
                                           L"jp", L"es", L"id", L"ar", L"fa", L"tr", L"de", nullptr};
// Languages with their own site row; "cn" is not among them and is sent to "tw" by homeSiteKey.
const wchar_t* const kRegionalSites[] = {L"tw", L"kr", L"vn", L"th", L"ru", L"pt", L"id",
                                         L"es", L"fr", L"jp", L"ar", L"fa", L"de", nullptr};
const wchar_t* const kOwnProperties[] = {L"kr", L"vn", L"th", L"ru", L"pt", L"jp",
                                         L"id", L"fr", L"es", L"de", L"ar", L"fa", nullptr};

struct CommunityRow {
  const wchar_t* language;
  const wchar_t* kind;
};
// Languages with their own community page kind; every other code gets "chat_a".
const CommunityRow kCommunity[] = {
    {L"tw", L"social_tw"}, {L"vn", L"social_vn"},  {L"th", L"social_th"}, {L"pt", L"social_pt"},
    {L"kr", L"forum_kr"},  {L"ru", L"social2_ru"}, {L"es", L"chat_b"},    {L"jp", L"chat_c"},
};

bool startsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// True only for a non-empty run of ASCII letters and digits; a hyphen, dot or slash fails, so
// channelQueryOrigin never inserts address punctuation.
bool isHostLabel(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))) return false;
  return true;
}

}  // namespace

std::wstring packageFolderName(const std::wstring& language, PackageKind kind) {
  const PackageRow& row = packageRow(kind);
  return isCn(language) ? row.folderCn : row.folderOther;
}

std::wstring defaultInstallSubfolder(const std::wstring& language, PackageKind kind) {
  const PackageRow& row = packageRow(kind);
  return isCn(language) ? row.subfolderCn : row.subfolderOther;
}

std::wstring fallbackPackageFile(PackageKind kind) { return packageRow(kind).fallbackFile; }

std::wstring installDirRegistryKey(const std::wstring& language, PackageKind kind) {
  const PackageRow& row = packageRow(kind);
  return isCn(language) ? row.registryCn : row.registryOther;
}

std::wstring languageBundleName(const std::wstring& language) {
  // Example: "it" is not in the list and gives "language\downloader_en.xml".
  const std::wstring code = inList(language, kBundleLanguages) ? language : L"en";
  return L"language\\downloader_" + code + L".xml";
}

std::wstring setupFileName(const std::wstring& language) {
  return isCn(language) ? L"\\qxinst.exe" : L"\\Orvane.exe";
}

std::wstring homeSiteKey(const std::wstring& language) {
  // The list is asked first, so a regional language keeps its own key; "cn" is not in it and
  // shares the "tw" site, and every other code gets "global".
  if (inList(language, kRegionalSites)) return language;
  if (isCn(language)) return L"tw";
  return L"global";
}

std::wstring communityPageKind(const std::wstring& language) {
  for (const auto& row : kCommunity)
    if (language == row.language) return row.kind;
  return L"chat_a";
}

std::wstring analyticsPropertyKey(const std::wstring& language) {
  // "cn" and "tw" share one property and are settled before the own-property list is asked.
  if (language == L"cn" || language == L"tw") return L"zh";
  if (inList(language, kOwnProperties)) return language;
  return L"default";
}

bool isWebAddress(const std::wstring& address) {
  return startsWithNoCase(address, L"http://") || startsWithNoCase(address, L"https://");
}

std::wstring communityAddress(const std::wstring& jumpUrl, const std::wstring& communityPage) {
  if (jumpUrl.empty()) return std::wstring();
  // "00" marks the community page and is tested before the web-address check, which it would fail.
  if (jumpUrl == L"00") return communityPage;
  return isWebAddress(jumpUrl) ? jumpUrl : std::wstring();
}

std::wstring channelQueryOrigin(const std::wstring& origin, const std::wstring& language) {
  static const std::wstring kPlaceholder = L"{lang}";
  // Only the first "{lang}" is replaced, and an origin without it comes back unchanged. Example:
  // "x{lang}y" with "kr" gives "xkry", and with "pt-BR", which has a hyphen, gives "xeny".
  size_t at = origin.find(kPlaceholder);
  if (at == std::wstring::npos) return origin;
  std::wstring result = origin;
  result.replace(at, kPlaceholder.size(), isHostLabel(language) ? language : L"en");
  return result;
}

std::wstring encodeAddressPart(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  // Works on the UTF-8 bytes, so one non-ASCII character becomes several escapes: "é" is the bytes
  // C3 A9 and becomes "%C3%A9", and a space becomes "%20".
  for (unsigned char byte : utility::toUtf8(text)) {
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                 byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(static_cast<wchar_t>(byte));
    } else {
      out.push_back(L'%');
      // The high and low halves of the byte each index the sixteen upper-case digits.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace config
