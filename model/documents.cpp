/*
 * Turns the JSON documents sent by the server (the version document, the package document, the
 * channel answer and the customer information) into plain structures. Members are read through
 * typed helpers that give nullopt when a member is missing or of another type, so such members
 * leave their targets unchanged. Links and values that fail a check are dropped with a readable
 * line appended to notes, instead of failing the whole document. Only text that does not parse as
 * a JSON object makes the functions return false, NotJson or an empty result.
 */
#include "model/documents.h"

#include <rapidjson/document.h>

#include "config/deployment.h"
#include "model/identity.h"
#include "utility/codec.h"
#include "utility/disk.h"
#include "utility/json_text.h"
#include "utility/process.h"

namespace documents {

namespace {

using Value = rapidjson::Value;

static_assert(kMaxDocumentBytes == utility::kMaxJsonBytes, "documents use the common JSON limit");

// Parses within the common limits; false (logged) when the text is too large, too deep or not JSON.
bool parse(const std::string& text, rapidjson::Document& doc) {
  return utility::parseJsonLogged(text, doc, "documents::parse", __LINE__, L"server document");
}

// Null for a non-object or a missing name. The typed helpers build on this, so a member of the
// wrong type counts as missing.
const Value* member(const Value& obj, const char* name) {
  if (!obj.IsObject()) return nullptr;
  auto it = obj.FindMember(name);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

const Value* objectMember(const Value& obj, const char* name) {
  const Value* v = member(obj, name);
  return v && v->IsObject() ? v : nullptr;
}

std::optional<std::string> stringMember(const Value& obj, const char* name) {
  const Value* v = member(obj, name);
  if (!v || !v->IsString()) return std::nullopt;
  // The explicit length keeps embedded NUL characters in the string.
  return std::string(v->GetString(), v->GetStringLength());
}

std::optional<std::wstring> utf8Member(const Value& obj, const char* name) {
  auto s = stringMember(obj, name);
  if (!s) return std::nullopt;
  return utility::utf8ToWide(*s);
}

std::optional<int64_t> intMember(const Value& obj, const char* name) {
  const Value* v = member(obj, name);
  // Only numbers representable as int64 qualify; a string "1" or a fractional number gives
  // nullopt.
  if (!v || !v->IsInt64()) return std::nullopt;
  return v->GetInt64();
}

std::wstring wide(const char* s) { return utility::utf8ToWide(std::string(s)); }

// A link member: kept only when it is an address the installer may open.
std::optional<std::wstring> linkMember(const Value& obj, const char* name, const char* where, Notes& notes) {
  // Missing and empty values pass through unchanged. Only a nonempty value that is not an openable
  // address is dropped with a note.
  auto s = utf8Member(obj, name);
  if (!s || s->empty()) return s;
  if (!utility::isOpenableUrl(*s)) {
    notes.push_back(L"ignored \"" + wide(name) + L"\" of " + wide(where) + L": not an http(s) address");
    return std::nullopt;
  }
  return s;
}

// A link to content the installer runs (the setup package, a game package or its data file for the
// console tool): a release build takes https addresses only.
std::optional<std::wstring> executedLink(std::optional<std::wstring> link, const char* name, const char* where,
                                         Notes& notes) {
  // Absent or empty links pass. A nonempty link is kept only when the deployment rules allow
  // executed content from it for the current profile; otherwise it is dropped with a note.
  if (!link || link->empty() || config::mayDeliverExecutedContent(*link, config::isDevelopmentProfile())) return link;
  notes.push_back(L"ignored \"" + wide(name) + L"\" of " + wide(where) +
                  L": an http address for content the installer runs (https only in this build)");
  return std::nullopt;
}

// A member checked by `valid`; dropped with a note when it fails.
std::optional<std::wstring> checkedMember(std::optional<std::wstring> value, bool (*valid)(const std::wstring&),
                                          const char* name, const char* where, Notes& notes) {
  // Absent or empty values pass unchecked; a nonempty value that fails valid is dropped with a
  // note.
  if (!value || value->empty() || valid(*value)) return value;
  notes.push_back(L"ignored \"" + wide(name) + L"\" of " + wide(where) + L": not a valid value");
  return std::nullopt;
}

// An entry exists whenever the key names an object, even when every field inside is absent. URLs
// pass the address check first and the executed-content check second, so a non-http value gets
// only the first note.
std::optional<EditionEntry> edition(const Value& root, const char* key, Notes& notes) {
  const Value* e = objectMember(root, key);
  if (!e) return std::nullopt;
  EditionEntry entry;
  entry.version = utf8Member(*e, "ver");
  entry.versionShown = utf8Member(*e, "vershow");
  entry.md5 = stringMember(*e, "md5");
  entry.url = executedLink(linkMember(*e, "url", key, notes), "url", key, notes);
  entry.spareUrl = executedLink(linkMember(*e, "url_spare", key, notes), "url_spare", key, notes);
  return entry;
}

// A game link must be an openable address and must not contain '|'.
bool isGameLink(const std::wstring& s) { return utility::isOpenableUrl(s) && s.find(L'|') == std::wstring::npos; }

std::optional<std::wstring> gameLink(const Value& obj, const char* name, Notes& notes) {
  return checkedMember(utf8Member(obj, name), &isGameLink, name, "a game", notes);
}

}  // namespace

bool isPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  return name.back() != L'.' && name.back() != L' ' && !helper::disk::isReservedDeviceName(name);
}

bool isTokenValue(const std::wstring& value) {
  for (wchar_t c : value) {
    // Refuses spaces, control characters, both kinds of quotes, '|' and '='; an empty value
    // passes.
    if (c <= 0x20 || c == 0x7F || c == L'"' || c == L'\'' || c == L'|' || c == L'=') return false;
  }
  return true;
}

bool isSingleLine(const std::wstring& value) {
  for (wchar_t c : value) {
    // Any control character, tab, CR and LF included, fails; an empty value passes.
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool isJsonObject(const std::string& text) { return utility::isJsonObjectText(text); }

VersionDocument parseVersionDocument(const std::string& text, Notes& notes) {
  VersionDocument out;
  rapidjson::Document doc;
  // When the text is not a JSON object, isObject keeps its default and every entry stays empty.
  if (!parse(text, doc) || !doc.IsObject()) return out;
  out.isObject = true;
  out.vuz4 = edition(doc, "vuz4", notes);
  out.vuz64 = edition(doc, "vuz64", notes);
  out.vuz9 = edition(doc, "vuz9", notes);
  out.mnqvk = edition(doc, "mnqvk", notes);
  out.vuz = edition(doc, "vuz", notes);
  // Every string member is kept, in document order, with its key; non-string values are skipped
  // without a note.
  if (const Value* home = objectMember(doc, "homeurl")) {
    for (auto it = home->MemberBegin(); it != home->MemberEnd(); ++it) {
      if (!it->value.IsString()) continue;
      std::string key(it->name.GetString(), it->name.GetStringLength());
      std::wstring url = utility::toWide(std::string(it->value.GetString(), it->value.GetStringLength()));
      // Kept as sent: an empty value turns the home page off, and a value that is not a web address
      // opens nothing either (the configuration refuses it).
      if (!url.empty() && !utility::isOpenableUrl(url))
        notes.push_back(L"\"homeurl\" of " + utility::toWide(key) + L" is not an http(s) address: nothing is opened");
      out.homeUrls.emplace_back(key, url);
    }
  }
  return out;
}

std::optional<std::wstring> applyVersionDocument(const VersionDocument& doc, config::PackageKind kind,
                                                 const std::wstring& uiLanguage,
                                                 VersionFields& f) {
  // vuz4 fills the version-4 fields whatever the kind, and also versionShown and md5, which the
  // chosen entry below may overwrite.
  if (const auto& e = doc.vuz4) {
    if (e->version) f.version4 = *e->version;
    if (e->url) f.version4Url = *e->url;
    if (e->spareUrl) f.version4Spare = *e->spareUrl;
    if (e->versionShown) f.versionShown = *e->versionShown;
    if (e->md5) {
      f.md5 = *e->md5;
      f.version4Md5 = *e->md5;
    }
  }
  // For Version4 the live fields are copied from the version-4 fields, including values f already
  // held when vuz4 is absent.
  if (kind == config::PackageKind::Version4) {
    f.version = f.version4;
    f.url = f.version4Url;
    f.spareUrl = f.version4Spare;
    f.packageMd5 = f.version4Md5;
  } else {
    // Other kinds pick their entry: Bit64 takes vuz64, Version9 takes vuz9, VK takes mnqvk, and
    // any other kind takes vuz.
    const std::optional<EditionEntry>* entry = &doc.vuz;
    if (kind == config::PackageKind::Bit64)
      entry = &doc.vuz64;
    else if (kind == config::PackageKind::Version9)
      entry = &doc.vuz9;
    else if (kind == config::PackageKind::VK)
      entry = &doc.mnqvk;
    if (const auto& e = *entry) {
      if (e->version) f.version = *e->version;
      if (e->versionShown) f.versionShown = *e->versionShown;
      if (e->md5) f.md5 = *e->md5;
      if (e->url) f.url = *e->url;
      if (e->spareUrl) f.spareUrl = *e->spareUrl;
      // The checksum belongs to the entry whose addresses are used.
      if (e->url || e->spareUrl) f.packageMd5 = e->md5 ? *e->md5 : std::string();
    }
  }
  // With no spare address, the main one also serves as the spare.
  if (f.spareUrl.empty()) f.spareUrl = f.url;

  std::string lang = utility::toNarrow(uiLanguage);
  std::optional<std::wstring> home, english;
  // The first entry whose key equals the UI language wins, otherwise the first "en" entry, and
  // nullopt when neither exists. For example, language "de" with keys en and de returns de's
  // value, even when that value is empty.
  for (const auto& h : doc.homeUrls) {
    if (h.first == lang && !home) home = h.second;
    if (h.first == "en" && !english) english = h.second;
  }
  return home ? home : english;
}

// Returns false only when the text is not a JSON object. Otherwise it fills s and appends to games
// member by member, leaving fields the document lacks unchanged.
bool applyPackageDocument(const std::string& text, LaunchSettings& s, std::vector<GamePackage>& games, Notes& notes) {
  rapidjson::Document doc;
  if (!parse(text, doc) || !doc.IsObject()) return false;

  const Value* result = member(doc, "result");
  if (result && result->IsArray()) {
    // Each object in result becomes a GamePackage; non-object elements are noted and skipped.
    for (const Value& g : result->GetArray()) {
      if (!g.IsObject()) {
        notes.push_back(L"ignored an element of \"result\": not an object");
        continue;
      }
      GamePackage p;
      if (auto v = executedLink(gameLink(g, "app_download_url", notes), "app_download_url", "a game", notes))
        p.downloadUrl = *v;
      if (auto v = checkedMember(utf8Member(g, "app_package_name"), &identity::isValidPackageName, "app_package_name",
                                 "a game", notes))
        p.packageName = *v;
      if (auto v = utf8Member(g, "gamename")) p.gameName = *v;
      if (auto v = gameLink(g, "game_slt_url", notes)) p.pictureUrl = *v;
      // These members are converted with toWide and must pass isTokenValue.
      auto ansi = [&](const char* name) -> std::optional<std::wstring> {
        auto raw = stringMember(g, name);
        if (!raw) return std::nullopt;
        return checkedMember(utility::toWide(*raw), &isTokenValue, name, "a game", notes);
      };
      if (auto v = ansi("resolution")) p.resolution = *v;
      if (auto v = ansi("gameid")) p.gameId = *v;
      if (auto v = gameLink(g, "app_icon", notes)) p.iconUrl = *v;
      // The data-file link also goes through the executed-content rule; an empty value leaves
      // obbUrl unset.
      if (auto v = executedLink(gameLink(g, "app_obb", notes), "app_obb", "a game", notes)) {
        if (!v->empty()) p.obbUrl = *v;
      }
      // The string "1" gives true and any other string gives false; a non-string value leaves the
      // default.
      if (auto v = stringMember(g, "from_appstore")) p.fromAppStore = *v == "1";
      if (auto v = stringMember(g, "xapk")) p.isXapk = *v == "1";
      // A game is kept only when it has a download address, a game id or a package name. A game
      // with none of the three is dropped without a note.
      if (!p.downloadUrl.empty() || !p.gameId.empty() || !p.packageName.empty()) games.push_back(p);
    }
  }

  const char* kWhere = "the package document";
  if (auto v = linkMember(doc, "launch_h", kWhere, notes)) s.launchH = *v;
  if (auto v = linkMember(doc, "launch_V", kWhere, notes)) s.launchV = *v;
  if (auto v = checkedMember(utf8Member(doc, "title"), &isSingleLine, "title", kWhere, notes)) s.title = *v;
  if (auto v = checkedMember(utf8Member(doc, "runapp"), &identity::isValidPackageName, "runapp", kWhere, notes))
    s.runApp = *v;
  if (auto v = checkedMember(utf8Member(doc, "qqlink"), &isSingleLine, "qqlink", kWhere, notes)) s.qqLink = *v;
  if (auto v = checkedMember(utf8Member(doc, "shortcutname"), &isPlainFileName, "shortcutname", kWhere, notes))
    s.shortcutName = *v;
  if (auto v = linkMember(doc, "shortcuturl", kWhere, notes)) s.shortcutUrl = *v;
  if (auto v = checkedMember(utf8Member(doc, "heapsize"), &isSingleLine, "heapsize", kWhere, notes)) s.heapSize = *v;
  // These flags are read as integers, and any nonzero value sets them. A JSON true is not an
  // integer and leaves them unchanged.
  if (auto v = intMember(doc, "ad")) s.ad = *v != 0;
  if (auto v = intMember(doc, "cleanmodel")) s.cleanModel = *v != 0;
  if (auto v = intMember(doc, "runappstore")) s.runAppStore = *v != 0;
  // root, unlike the flags above, must be a JSON boolean and is stored as 1 or 0; other types
  // leave it unchanged.
  if (const Value* v = member(doc, "root")) {
    if (v->IsBool()) s.root = v->GetBool() ? 1 : 0;
  }
  return true;
}

// Gives NotJson for unparsable or non-object text and CodeNotRight unless code is the integer 200.
// On Ok, channelOpenid is set only when data is a positive integer (12345 becomes "12345");
// otherwise it keeps its value.
ChannelAnswer parseChannelAnswer(const std::string& text, std::wstring& channelOpenid) {
  rapidjson::Document doc;
  if (!parse(text, doc) || !doc.IsObject()) return ChannelAnswer::NotJson;
  auto code = intMember(doc, "code");
  if (!code || *code != 200) return ChannelAnswer::CodeNotRight;
  auto data = intMember(doc, "data");
  if (data && *data > 0) channelOpenid = utility::int64ToText(*data);
  return ChannelAnswer::Ok;
}

bool applyCustomerDocument(const std::string& text, const std::string& languageKey, std::wstring& installError,
                           std::wstring& customerLink, Notes& notes) {
  rapidjson::Document doc;
  if (!parse(text, doc) || !doc.IsObject()) return false;
  // An empty language key falls back to "en". A document without an object under the key succeeds
  // and changes nothing.
  const std::string key = languageKey.empty() ? std::string("en") : languageKey;
  const Value* entry = objectMember(doc, key.c_str());
  if (!entry) return true;
  if (auto v = utf8Member(*entry, "installError")) installError = *v;
  if (auto v = linkMember(*entry, "customerLink", "the customer information", notes)) customerLink = *v;
  return true;
}

}  // namespace documents
