// The server documents as plain functions: version information, package document, channel answer,
// customer information; each with the hostile inputs a server or a man in the middle could send.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/deployment.h"
#include "model/documents.h"

using namespace documents;
using K = config::PackageKind;

namespace {

VersionFields applyVersion(const std::string& text, K kind, std::wstring* home = nullptr,
                           const std::wstring& lang = L"en") {
  Notes notes;
  VersionDocument doc = parseVersionDocument(text, notes);
  VersionFields f;
  std::optional<std::wstring> h = applyVersionDocument(doc, kind, lang, f);
  if (home) *home = h ? *h : L"<none>";
  return f;
}

// Each edition has its own entry, and the entries differ on purpose. vuz9 has no "url_spare";
// vuz64 has neither "vershow" nor "md5"; mnqvk's md5 is not 32 characters long; the "fr" home page
// is not an http address.
const char kVersionDoc[] = R"J({
  "vuz4": {"ver": "4.1", "vershow": "4.1s", "md5": "44444444444444444444444444444444",
           "url": "http://h/4.exe", "url_spare": "http://s/4.exe"},
  "vuz9": {"ver": "9.1", "vershow": "9.1s", "md5": "99999999999999999999999999999999", "url": "http://h/9.exe"},
  "vuz64": {"ver": "64.1", "url": "http://h/64.exe", "url_spare": "http://s/64.exe"},
  "mnqvk": {"ver": "vk.1", "md5": "vk", "url": "http://h/vk.exe", "url_spare": "http://s/vk.exe"},
  "vuz": {"ver": "3.1", "url": "http://h/3.exe", "url_spare": "http://s/3.exe", "md5": "33333333333333333333333333333333"},
  "homeurl": {"en": "http://home/en", "kr": "http://home/kr", "fr": "javascript:alert(1)"}
})J";

}  // namespace

// Holds the VersionFields expected for one package kind. shown is the expected versionShown, and
// packageMd5 is the checksum expected for that kind's own package.
struct EditionCase {
  K kind;
  const wchar_t* version;
  const wchar_t* url;
  const wchar_t* spare;
  const wchar_t* shown;
  const char* packageMd5;
};

class VersionEditions : public testing::TestWithParam<EditionCase> {};

// Whatever kind is selected, version4Url and version4Md5 are still filled from "vuz4", alongside
// the fields of the selected entry.
TEST_P(VersionEditions, TheSelectedEntryGivesAddressesAndItsOwnChecksum) {
  const EditionCase& c = GetParam();
  VersionFields f = applyVersion(kVersionDoc, c.kind);
  EXPECT_EQ(f.version, c.version);
  EXPECT_EQ(f.url, c.url);
  EXPECT_EQ(f.spareUrl, c.spare);
  EXPECT_EQ(f.versionShown, c.shown);
  EXPECT_EQ(f.packageMd5, c.packageMd5);
  EXPECT_EQ(f.version4Url, L"http://h/4.exe");
  EXPECT_EQ(f.version4Md5, "44444444444444444444444444444444");
}

// Entries without "vershow" (vuz64, mnqvk, vuz) show the "4.1s" of vuz4. The VK row expects the
// 2-character md5 "vk" as sent, so packageMd5 is not checked for length.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionEditions,
    testing::Values(
        EditionCase{K::Version4, L"4.1", L"http://h/4.exe", L"http://s/4.exe", L"4.1s", "44444444444444444444444444444444"},
        // No "url_spare": the spare address is the package address.
        EditionCase{K::Version9, L"9.1", L"http://h/9.exe", L"http://h/9.exe", L"9.1s", "99999999999999999999999999999999"},
        // No "md5" in the entry: the version-4 checksum must not be taken for this package.
        EditionCase{K::Bit64, L"64.1", L"http://h/64.exe", L"http://s/64.exe", L"4.1s", ""},
        EditionCase{K::VK, L"vk.1", L"http://h/vk.exe", L"http://s/vk.exe", L"4.1s", "vk"},
        EditionCase{K::Version3, L"3.1", L"http://h/3.exe", L"http://s/3.exe", L"4.1s",
                    "33333333333333333333333333333333"}));

// When the selected entry is absent, the version and both addresses stay empty and packageMd5
// stays empty. versionShown and md5 still come from vuz4, giving "4s" and "m4".
TEST(VersionDocumentTest, MissingEditionKeepsOnlyTheVersion4ShownVersionAndNoAddresses) {
  VersionFields f = applyVersion(R"({"vuz4": {"vershow": "4s", "md5": "m4", "url": "http://h/4"}})", K::Version9);
  EXPECT_EQ(f.version, L"");
  EXPECT_EQ(f.url, L"");
  EXPECT_EQ(f.spareUrl, L"");
  EXPECT_EQ(f.versionShown, L"4s");
  EXPECT_EQ(f.md5, "m4");
  EXPECT_EQ(f.packageMd5, "");
}

// The home page is looked up by the language key. "kr" gives its own entry, and "de", which has no
// entry, falls back to "en". An empty value is returned as it is, not replaced by the English one.
TEST(VersionDocumentTest, HomePageOfTheLanguageOrEnglishAndOnlyOpenableLinks) {
  std::wstring home;
  applyVersion(kVersionDoc, K::Version9, &home, L"kr");
  EXPECT_EQ(home, L"http://home/kr");
  applyVersion(kVersionDoc, K::Version9, &home, L"de");
  EXPECT_EQ(home, L"http://home/en");
  // Its own is not an http(s) address: passed on as sent, the configuration opens nothing for it.
  applyVersion(kVersionDoc, K::Version9, &home, L"fr");
  EXPECT_EQ(home, L"javascript:alert(1)");
  // An empty value is the switch "open nothing", not a missing one; no "homeurl" at all gives none.
  applyVersion(R"({"homeurl": {"en": "http://home/en", "kr": ""}})", K::Version9, &home, L"kr");
  EXPECT_EQ(home, L"");
  applyVersion(R"({"vuz9": {"ver": "9"}})", K::Version9, &home, L"en");
  EXPECT_EQ(home, L"<none>");

  // The checks also apply at parse level. A "file:" url and a spare url containing a space and a
  // quote are both left unset, and each adds one note, hence 2.
  Notes notes;
  VersionDocument doc = parseVersionDocument(
      R"({"vuz9": {"url": "file:///C:/Windows/calc.exe", "url_spare": "http://ok/9 \"x"}})", notes);
  ASSERT_TRUE(doc.vuz9);
  EXPECT_FALSE(doc.vuz9->url);
  EXPECT_FALSE(doc.vuz9->spareUrl);
  EXPECT_EQ(notes.size(), 2u);
}

// Members of the wrong type count as absent: a numeric "ver", an array "url", a null "md5" and a
// string "homeurl". The document is still an object. Applying it leaves f.version at "old", so
// fields whose value is absent are not overwritten.
TEST(VersionDocumentTest, MembersOfAnotherTypeAreIgnored) {
  VersionFields f;
  f.version = L"old";
  Notes notes;
  VersionDocument doc =
      parseVersionDocument(R"({"vuz9": {"ver": 9, "url": ["http://x"], "md5": null}, "homeurl": "http://x"})", notes);
  EXPECT_TRUE(doc.isObject);
  applyVersionDocument(doc, K::Version9, L"en", f);
  EXPECT_EQ(f.version, L"old");
  EXPECT_EQ(f.url, L"");
  EXPECT_TRUE(doc.homeUrls.empty());
}

// Texts no server should send; none may crash, and each leaves the defaults.
std::vector<std::string> hostileTexts() {
  // The length 12 keeps the embedded NUL inside the string. The list also covers two non-ASCII
  // leading bytes, non-object top levels, integers one past the largest unsigned 64-bit value, and
  // text after the closing brace.
  std::vector<std::string> t = {
      "",
      "<html><body>502 Bad Gateway</body></html>",
      R"({"vuz9": {"ver": "9")",  // truncated
      std::string("{\"vuz9\":\0{}}", 12),
      "\xff\xfe{\"x\":1}",
      "[1,2,3]",
      "\"text\"",
      "null",
      "{\"code\": 18446744073709551616, \"data\": 18446744073709551616}",
      "{} trailing",
  };
  // A million unclosed '[' and 200000 unclosed objects exercise depth. The last text is a
  // well-formed object whose single string member exceeds 17 MiB.
  t.push_back(std::string(1000000, '['));
  std::string nested;
  for (int i = 0; i < 200000; ++i) nested += "{\"a\":";
  t.push_back(nested);
  std::string big = "{\"pad\":\"" + std::string(17u * 1024u * 1024u, 'x') + "\"}";  // 17 MiB
  t.push_back(big);
  return t;
}

// Every text goes through all four parsers, with one Notes shared by the four calls. The expected
// defaults are no vuz9 entry, no games, ad true, root -1, a channel answer other than Ok with an
// empty channel, and empty customer strings.
TEST(HostileDocuments, NoCrashAndSafeDefaults) {
  for (const std::string& text : hostileTexts()) {
    SCOPED_TRACE(text.substr(0, 40));
    Notes notes;
    VersionDocument v = parseVersionDocument(text, notes);
    EXPECT_FALSE(v.vuz9);

    LaunchSettings s;
    std::vector<GamePackage> games;
    applyPackageDocument(text, s, games, notes);
    EXPECT_TRUE(games.empty());
    EXPECT_TRUE(s.ad);
    EXPECT_EQ(s.root, -1);

    std::wstring channel;
    EXPECT_NE(parseChannelAnswer(text, channel), ChannelAnswer::Ok);
    EXPECT_EQ(channel, L"");

    std::wstring error, link;
    applyCustomerDocument(text, "en", error, link, notes);
    EXPECT_EQ(error, L"");
    EXPECT_EQ(link, L"");
  }
}

// 300000 balanced brackets under the unrelated member "x" must not make the whole document fail:
// vuz9 before them is still read.
TEST(HostileDocuments, DeepNestingInsideAValidDocumentIsParsedWithoutRecursion) {
  std::string deep = "{\"vuz9\": {\"ver\": \"9\"}, \"x\": " + std::string(300000, '[') + std::string(300000, ']') + "}";
  Notes notes;
  VersionDocument v = parseVersionDocument(deep, notes);
  ASSERT_TRUE(v.vuz9);
  EXPECT_EQ(*v.vuz9->version, L"9");
}

// ---- package document ----------------------------------------------------------------

TEST(PackageDocumentTest, LaunchSettingsByTypeAndGamesInOrder) {
  // The one default entry stays at index 0, so the parsed games start at index 1. Of the five
  // "result" elements, the entry with only a "gamename" and the string are not added, leaving 1 +
  // 3 = 4.
  LaunchSettings s;
  std::vector<GamePackage> games(1);  // appended to, never replaced
  Notes notes;
  ASSERT_TRUE(applyPackageDocument(R"({
    "launch_h": "http://img/h.png", "launch_V": "https://img/v.png", "title": "T", "runapp": "com.a.b",
    "qqlink": "q", "shortcutname": "My Game", "shortcuturl": "http://img/i.ico", "heapsize": "512",
    "ad": 0, "cleanmodel": 7, "runappstore": 0, "root": false,
    "result": [
      {"app_download_url": "http://dl/a.apk", "app_package_name": "com.a", "gamename": "A", "game_slt_url": "http://p",
       "resolution": "1280x720", "gameid": "g1", "app_icon": "http://i", "app_obb": "", "from_appstore": "1", "xapk": "true"},
      {"gameid": "only-id", "xapk": "1"},
      {"gamename": "only a name"},
      "not an object",
      {"app_package_name": "com.b", "xapk": "01", "from_appstore": 1}
    ]})",
                                   s, games, notes));
  EXPECT_EQ(s.launchH, L"http://img/h.png");
  EXPECT_EQ(s.launchV, L"https://img/v.png");
  EXPECT_EQ(s.title, L"T");
  EXPECT_EQ(s.runApp, L"com.a.b");
  EXPECT_EQ(s.shortcutName, L"My Game");
  EXPECT_EQ(s.heapSize, L"512");
  // Numeric flags read 0 as false and any other number as true: cleanmodel 7 gives true. root is
  // set to 0 from the boolean false.
  EXPECT_FALSE(s.ad);
  EXPECT_TRUE(s.cleanModel);
  EXPECT_FALSE(s.runAppStore);
  EXPECT_EQ(s.root, 0);
  ASSERT_EQ(games.size(), 4u);
  EXPECT_EQ(games[1].downloadUrl, L"http://dl/a.apk");
  EXPECT_EQ(games[1].resolution, L"1280x720");
  EXPECT_EQ(games[1].obbUrl, L"");
  // The string "1" of from_appstore gives true, while the number 1 on games[3] gives false. isXapk
  // is true only for the string "1": "true" and "01" give false.
  EXPECT_TRUE(games[1].fromAppStore);
  EXPECT_FALSE(games[1].isXapk);
  EXPECT_EQ(games[2].gameId, L"only-id");
  EXPECT_TRUE(games[2].isXapk);
  EXPECT_EQ(games[3].packageName, L"com.b");
  EXPECT_FALSE(games[3].isXapk);
  EXPECT_FALSE(games[3].fromAppStore);
}

// root changes only for a boolean, true giving 1. The number 1 leaves it at -1, the same value the
// hostile texts expect for a missing root.
TEST(PackageDocumentTest, RootOnlyFromABoolean) {
  for (auto c : std::vector<std::pair<const char*, int>>{{R"({"root": true})", 1}, {R"({"root": 1})", -1}}) {
    LaunchSettings s;
    std::vector<GamePackage> games;
    Notes notes;
    applyPackageDocument(c.first, s, games, notes);
    EXPECT_EQ(s.root, c.second) << c.first;
  }
}

// Each member is paired with the one candidate it accepts. Every other candidate must leave all
// settings at their defaults and add no game, while applyPackageDocument still returns true. The
// integer members reject 1.5, true and the 64-bit-overflowing number, and "[{}]" for "result" adds
// no game.
TEST(PackageDocumentTest, EachMemberInEachWrongTypeIsIgnored) {
  // Member and the one value of its listed type among the candidates below.
  const std::pair<const char*, const char*> members[] = {
      {"launch_h", "\"s\""}, {"launch_V", "\"s\""}, {"title", "\"s\""}, {"runapp", "\"s\""},
      {"qqlink", "\"s\""}, {"shortcutname", "\"s\""}, {"shortcuturl", "\"s\""}, {"heapsize", "\"s\""},
      {"ad", "12"}, {"cleanmodel", "12"}, {"runappstore", "12"}, {"root", "true"}, {"result", "[]"}};
  const char* values[] = {"null", "true", "12", "1.5", "\"s\"", "[]", "{}", "18446744073709551616", "[{}]"};
  const LaunchSettings defaults;
  for (const auto& m : members) {
    for (const char* v : values) {
      // The accepted value is skipped, since it would change the setting.
      if (std::string(v) == m.second) continue;
      std::string text = std::string("{\"") + m.first + "\": " + v + "}";
      LaunchSettings s;
      std::vector<GamePackage> games;
      Notes notes;
      ASSERT_TRUE(applyPackageDocument(text, s, games, notes)) << text;
      EXPECT_TRUE(games.empty()) << text;
      EXPECT_TRUE(s.launchH == defaults.launchH && s.launchV == defaults.launchV && s.title == defaults.title &&
                  s.runApp == defaults.runApp && s.qqLink == defaults.qqLink && s.shortcutName == defaults.shortcutName &&
                  s.shortcutUrl == defaults.shortcutUrl && s.heapSize == defaults.heapSize && s.ad == defaults.ad &&
                  s.cleanModel == defaults.cleanModel && s.runAppStore == defaults.runAppStore &&
                  s.root == defaults.root)
          << text;
    }
  }
}

// The dropped values include a relative path in a file name, ';' in runapp, a newline in the
// title, NUL in heapsize, a UNC launch image and a "file:" shortcut icon. The game gets '|' in the
// download url, a space in gameid, '=' in the resolution and "../" in the package name. That makes
// 6 + 4 = 10 refused values, hence at least 10 notes.
TEST(PackageDocumentTest, UnsafeValuesAreDropped) {
  LaunchSettings s;
  std::vector<GamePackage> games;
  Notes notes;
  applyPackageDocument(R"({
    "shortcutname": "..\\..\\Windows\\evil", "runapp": "com.a;calc", "title": "line\nbreak=1",
    "qqlink": "ok", "heapsize": "1\u0000", "launch_h": "\\\\host\\share\\x.png", "shortcuturl": "file:///c:/x",
    "result": [{"app_download_url": "http://x/a.apk|package=evil", "gameid": "g 1", "resolution": "1=2",
                "app_package_name": "../x", "app_icon": "http://i"}]})",
                       s, games, notes);
  EXPECT_EQ(s.shortcutName, L"");
  EXPECT_EQ(s.runApp, L"");
  EXPECT_EQ(s.title, L"");
  EXPECT_EQ(s.qqLink, L"ok");
  EXPECT_EQ(s.heapSize, L"");
  EXPECT_EQ(s.launchH, L"");
  EXPECT_EQ(s.shortcutUrl, L"");
  EXPECT_TRUE(games.empty());  // nothing usable is left but the icon
  EXPECT_GE(notes.size(), 10u);
}

// Reserved device names are refused in any letter case and with an extension ("Com3", "nul.ico",
// "LPT1.lnk"). "Console Game" passes because only the whole name is compared. A trailing dot, a
// drive or stream colon, wildcards, quotes and tabs are refused too.
TEST(ValueChecks, FileNamesAndTokens) {
  EXPECT_TRUE(isPlainFileName(L"My Game"));
  for (const wchar_t* bad : {L"", L".", L"..", L"a\\b", L"a/b", L"c:", L"a*", L"a\"b", L"a.", L"x\ty", L"CON",
                             L"nul.ico", L"Com3", L"LPT1.lnk", L"a:stream"})
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  EXPECT_TRUE(isPlainFileName(L"Console Game"));
  EXPECT_TRUE(isTokenValue(L"1280x720"));
  // isTokenValue accepts one command-line word: separators such as space, '|' and '=', quotes and
  // control characters are refused.
  for (const wchar_t* bad : {L"a b", L"a|b", L"a=b", L"a\"b", L"a\x01"}) EXPECT_FALSE(isTokenValue(bad)) << bad;
  // One command-line word: no single quote, tab or DEL either.
  for (const wchar_t* bad : {L"a'b", L"a\tb", L"a\x7F"}) EXPECT_FALSE(isTokenValue(bad)) << bad;
}

// ---- channel answer and customer information -------------------------------------------

TEST(ChannelAnswerTest, Table) {
  // Ok needs the number 200 as "code". A positive integer "data", up to the largest signed 64-bit
  // value, becomes the channel. Zero, a negative value or a string still give Ok but leave the
  // channel empty. A string code, a missing code or 500 give CodeNotRight, and a non-object gives
  // NotJson.
  struct Case {
    const char* text;
    ChannelAnswer result;
    const wchar_t* channel;
  } cases[] = {
      {R"({"code": 200, "data": 700456})", ChannelAnswer::Ok, L"700456"},
      {R"({"code": 200, "data": 9223372036854775807})", ChannelAnswer::Ok, L"9223372036854775807"},
      {R"({"code": 200, "data": 0})", ChannelAnswer::Ok, L""},
      {R"({"code": 200, "data": -5})", ChannelAnswer::Ok, L""},
      {R"({"code": 200, "data": "7"})", ChannelAnswer::Ok, L""},
      {R"({"code": "200", "data": 7})", ChannelAnswer::CodeNotRight, L""},
      {R"({"data": 7})", ChannelAnswer::CodeNotRight, L""},
      {R"({"code": 500, "data": 7})", ChannelAnswer::CodeNotRight, L""},
      {R"([200])", ChannelAnswer::NotJson, L""},
  };
  for (const Case& c : cases) {
    std::wstring channel;
    EXPECT_EQ(parseChannelAnswer(c.text, channel), c.result) << c.text;
    EXPECT_EQ(channel, c.channel) << c.text;
  }
}

// Once an entry exists for the language, its members do not fall back to English. "kr" has a
// numeric error and a "javascript:" link, both unused, so the earlier "keep" values stay and one
// note is expected. An empty language selects "en", and a non-object returns false.
TEST(CustomerDocumentTest, LanguageEntryWithEnglishForAnEmptyKey) {
  const char* text = R"({"en": {"installError": "E", "customerLink": "http://help/en"},
                         "kr": {"installError": 5, "customerLink": "javascript:x"}})";
  std::wstring error = L"keep", link = L"keep";
  Notes notes;
  ASSERT_TRUE(applyCustomerDocument(text, "kr", error, link, notes));
  EXPECT_EQ(error, L"keep");
  EXPECT_EQ(link, L"keep");
  EXPECT_EQ(notes.size(), 1u);
  ASSERT_TRUE(applyCustomerDocument(text, "", error, link, notes));
  EXPECT_EQ(error, L"E");
  EXPECT_EQ(link, L"http://help/en");
  EXPECT_FALSE(applyCustomerDocument("[]", "en", error, link, notes));
}

// Content the installer runs (the setup package, the console tool's game packages and data files)
// comes only from https addresses in a release build; a development build keeps http for the
// loopback servers. Other links (pages, icons, screenshots) are not affected.
TEST(ExecutedContent, HttpAddressesAreRefusedInAReleaseBuild) {
  // The destructor calls setDevelopmentProfileForTests(-1) when the test leaves its scope,
  // including an early return from a failed ASSERT, so the forced profile does not carry over into
  // later tests.
  struct Restore {
    ~Restore() { config::setDevelopmentProfileForTests(-1); }
  } restore;
  const char* const version = R"J({"vuz9": {"ver": "9.1", "url": "http://h/9.exe", "url_spare": "https://s/9.exe"},
                                   "vuz4": {"ver": "4.1", "url": "HTTPS://h/4.exe", "url_spare": "http://s/4.exe"},
                                   "homeurl": {"en": "http://home/"}})J";
  const char* const package = R"J({"result": [
      {"app_download_url": "http://d/a.apk", "app_package_name": "com.a", "app_obb": "https://o/a.obb",
       "app_icon": "http://i/a.ico", "game_slt_url": "http://p/a.png"},
      {"app_download_url": "https://d/b.apk", "app_package_name": "com.b", "app_obb": "http://o/b.obb"}]})J";
  for (int development : {0, 1}) {
    SCOPED_TRACE(development ? "development build" : "release build");
    config::setDevelopmentProfileForTests(development);
    Notes notes;
    VersionDocument doc = parseVersionDocument(version, notes);
    ASSERT_TRUE(doc.vuz9 && doc.vuz4);
    EXPECT_EQ(doc.vuz9->url.value_or(L"(none)"), development ? L"http://h/9.exe" : L"(none)");
    EXPECT_EQ(doc.vuz9->spareUrl.value_or(L"(none)"), L"https://s/9.exe");
    EXPECT_EQ(doc.vuz4->url.value_or(L"(none)"), L"HTTPS://h/4.exe");
    EXPECT_EQ(doc.vuz4->spareUrl.value_or(L"(none)"), development ? L"http://s/4.exe" : L"(none)");
    EXPECT_EQ(doc.homeUrls.size(), 1u);  // a page, not executed content
    if (!development) {
      const Notes expected = {
          L"ignored \"url_spare\" of vuz4: an http address for content the installer runs (https only in this build)",
          L"ignored \"url\" of vuz9: an http address for content the installer runs (https only in this build)"};
      EXPECT_EQ(notes, expected);
    } else {
      EXPECT_TRUE(notes.empty());
    }

    // Only the download and obb addresses are filtered; icon and picture addresses keep http. A
    // game whose download address is refused is still added, so the count stays 2, and in release
    // each refusal adds one of the 2 notes.
    LaunchSettings s;
    std::vector<GamePackage> games;
    Notes gameNotes;
    ASSERT_TRUE(applyPackageDocument(package, s, games, gameNotes));
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].downloadUrl, development ? L"http://d/a.apk" : L"");
    EXPECT_EQ(games[0].obbUrl, L"https://o/a.obb");
    EXPECT_EQ(games[0].iconUrl, L"http://i/a.ico");
    EXPECT_EQ(games[0].pictureUrl, L"http://p/a.png");
    EXPECT_EQ(games[1].downloadUrl, L"https://d/b.apk");
    EXPECT_EQ(games[1].obbUrl, development ? L"http://o/b.obb" : L"");
    EXPECT_EQ(gameNotes.size(), development ? 0u : 2u);
  }
}
