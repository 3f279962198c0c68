/*
 * Checks the market tables that pick, per language code, the install folders, file names, registry
 * keys, language bundle, setup file, profile row keys, community address and channel-query origin,
 * plus the percent-encoding of address parts. Most choices compare the code exactly and
 * case-sensitively: "cn" selects its own column in the package tables, and any code without a row
 * takes the "other" or English entry. homeSiteKey, communityPageKind and analyticsPropertyKey
 * return key strings of the same form as the row keys the deployment test reads under home_pages,
 * community_pages and analytics_properties.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/market_tables.h"

using namespace config;

namespace {
// Used only to label failures. The return after the switch covers a value outside the five
// enumerators.
const char* kindName(PackageKind k) {
  switch (k) {
    case PackageKind::Version4: return "version 4";
    case PackageKind::Bit64: return "64-bit";
    case PackageKind::Version9: return "version 9";
    case PackageKind::VK: return "VK";
    case PackageKind::Version3: return "version 3";
  }
  return "?";
}
}  // namespace

// Tables A and B, both columns of every package row.
TEST(PackageTables, FoldersFilesAndRegistryKeysByPackageAndMarket) {
  struct Case {
    const wchar_t* language;
    PackageKind kind;
    const wchar_t* folder;
    const wchar_t* subfolder;
    const wchar_t* file;
    const wchar_t* registryKey;
  };
  // Language changes the folder, subfolder and registry key, but fallbackPackageFile takes only
  // the kind, so both rows of a kind expect the same file. Only Version4 also changes the folder
  // itself, "4.0\\" outside "cn".
  const Case cases[] = {
      {L"cn", PackageKind::Version4, L"Orvane4.0\\", L"Brisko\\Orvane4.0\\", L"Orvane4.0.exe", L"Software\\brisko\\Orvane"},
      {L"kr", PackageKind::Version4, L"4.0\\", L"Orvane\\Orvane4.0\\", L"Orvane4.0.exe", L"Software\\Tarnwell\\Orvane"},
      {L"cn", PackageKind::Bit64, L"Orvane64\\", L"Brisko\\Orvane64\\", L"Orvane64.exe", L"Software\\brisko\\Orvane64"},
      {L"en", PackageKind::Bit64, L"Orvane64\\", L"Orvane\\Orvane64\\", L"Orvane64.exe", L"Software\\Tarnwell\\Orvane64"},
      {L"cn", PackageKind::Version9, L"Orvane9\\", L"Brisko\\Orvane9\\", L"Orvane9.0.exe", L"Software\\brisko\\Orvane9"},
      {L"tw", PackageKind::Version9, L"Orvane9\\", L"Orvane\\Orvane9\\", L"Orvane9.0.exe", L"Software\\Tarnwell\\Orvane9"},
      {L"cn", PackageKind::VK, L"OrvaneVK\\", L"Brisko\\OrvaneVK\\", L"OrvaneVK.exe", L"Software\\brisko\\OrvaneVK"},
      {L"ru", PackageKind::VK, L"OrvaneVK\\", L"Orvane\\OrvaneVK\\", L"OrvaneVK.exe", L"Software\\Tarnwell\\OrvaneVK"},
      {L"cn", PackageKind::Version3, L"Orvane3.0\\", L"Brisko\\Orvane3.0\\", L"Orvane3.0.exe", L"Software\\Pellmark2\\vuradaza"},
      {L"en", PackageKind::Version3, L"Orvane3.0\\", L"Orvane\\Orvane3.0\\", L"Orvane3.0.exe", L"Software\\Pellmark\\Orvane"},
      // The "cn" test is exact: upper case and the empty code take the "other" column.
      {L"CN", PackageKind::Version4, L"4.0\\", L"Orvane\\Orvane4.0\\", L"Orvane4.0.exe", L"Software\\Tarnwell\\Orvane"},
      {L"", PackageKind::Version3, L"Orvane3.0\\", L"Orvane\\Orvane3.0\\", L"Orvane3.0.exe", L"Software\\Pellmark\\Orvane"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE attaches the language and kind to every failure inside this iteration.
    SCOPED_TRACE(testing::Message() << "language \"" << std::wstring(c.language) << "\", " << kindName(c.kind));
    EXPECT_EQ(packageFolderName(c.language, c.kind), c.folder);
    EXPECT_EQ(defaultInstallSubfolder(c.language, c.kind), c.subfolder);
    EXPECT_EQ(fallbackPackageFile(c.kind), c.file);
    EXPECT_EQ(installDirRegistryKey(c.language, c.kind), c.registryKey);
  }
}

// Table C.
TEST(LanguageBundle, OwnBundleForFifteenLanguagesEnglishForTheRest) {
  struct Case {
    const wchar_t* language;
    const wchar_t* bundle;
  };
  // Fifteen codes have their own bundle. The "..\\x" row shows an unlisted code never reaches the
  // path; it still gives downloader_en.xml.
  const Case cases[] = {
      {L"cn", L"language\\downloader_cn.xml"}, {L"tw", L"language\\downloader_tw.xml"},
      {L"kr", L"language\\downloader_kr.xml"}, {L"vn", L"language\\downloader_vn.xml"},
      {L"th", L"language\\downloader_th.xml"}, {L"ru", L"language\\downloader_ru.xml"},
      {L"pt", L"language\\downloader_pt.xml"}, {L"fr", L"language\\downloader_fr.xml"},
      {L"jp", L"language\\downloader_jp.xml"}, {L"es", L"language\\downloader_es.xml"},
      {L"id", L"language\\downloader_id.xml"}, {L"ar", L"language\\downloader_ar.xml"},
      {L"fa", L"language\\downloader_fa.xml"}, {L"tr", L"language\\downloader_tr.xml"},
      {L"de", L"language\\downloader_de.xml"}, {L"en", L"language\\downloader_en.xml"},
      {L"it", L"language\\downloader_en.xml"}, {L"br", L"language\\downloader_en.xml"},
      {L"KR", L"language\\downloader_en.xml"}, {L"..\\x", L"language\\downloader_en.xml"},
      {L"", L"language\\downloader_en.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(languageBundleName(c.language), c.bundle) << std::wstring(c.language);
}

// The "cn" match is exact, so "Cn" takes the other name. Each result begins with a backslash.
TEST(SetupFile, QxinstForCnOrvaneOtherwise) {
  EXPECT_EQ(setupFileName(L"cn"), L"\\qxinst.exe");
  EXPECT_EQ(setupFileName(L"tw"), L"\\Orvane.exe");
  EXPECT_EQ(setupFileName(L"Cn"), L"\\Orvane.exe");
}

// Which profile row serves each language: home site, community page and analytics property.
TEST(MarketRows, HomeSiteCommunityPageAndAnalyticsPropertyByLanguage) {
  struct Case {
    const wchar_t* language;
    const wchar_t* site;
    const wchar_t* community;
    const wchar_t* property;
  };
  // "cn" shares the "tw" site and the "zh" property but gets "chat_a" as its community page.
  const Case cases[] = {
      {L"tw", L"tw", L"social_tw", L"zh"},       {L"cn", L"tw", L"chat_a", L"zh"},
      {L"kr", L"kr", L"forum_kr", L"kr"},        {L"vn", L"vn", L"social_vn", L"vn"},
      {L"th", L"th", L"social_th", L"th"},       {L"ru", L"ru", L"social2_ru", L"ru"},
      {L"pt", L"pt", L"social_pt", L"pt"},       {L"id", L"id", L"chat_a", L"id"},
      {L"es", L"es", L"chat_b", L"es"},          {L"fr", L"fr", L"chat_a", L"fr"},
      {L"jp", L"jp", L"chat_c", L"jp"},          {L"ar", L"ar", L"chat_a", L"ar"},
      {L"fa", L"fa", L"chat_a", L"fa"},          {L"de", L"de", L"chat_a", L"de"},
      // "tr" has a bundle of its own but the "other" rows everywhere else.
      {L"tr", L"global", L"chat_a", L"default"}, {L"en", L"global", L"chat_a", L"default"},
      {L"it", L"global", L"chat_a", L"default"}, {L"TW", L"global", L"chat_a", L"default"},
      {L"", L"global", L"chat_a", L"default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "language \"" << std::wstring(c.language) << "\"");
    EXPECT_EQ(homeSiteKey(c.language), c.site);
    EXPECT_EQ(communityPageKind(c.language), c.community);
    EXPECT_EQ(analyticsPropertyKey(c.language), c.property);
  }
}

// An empty jump URL gives an empty address. Exactly "00" selects the market page. An http or https
// address, in any letter case, is returned as given.
TEST(CommunityAddress, EmptyJumpUrlOwnUrlOrTheMarketPage) {
  const std::wstring market = L"https://chat.example/invite/a";
  struct Case {
    const wchar_t* jumpUrl;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"", L""},
      {L"00", market},
      {L"https://www.example.com/event", L"https://www.example.com/event"},
      {L"HTTP://www.example.com/", L"HTTP://www.example.com/"},
  };
  for (const auto& c : cases) EXPECT_EQ(communityAddress(c.jumpUrl, market), c.expected) << std::wstring(c.jumpUrl);
  // Anything that is not a web address would be handed to the shell as a file or program.
  const wchar_t* refused[] = {L"C:\\Windows\\System32\\calc.exe", L"file:///C:/x.exe", L"calc",
                              L"javascript:alert(1)", L"0", L"000", L"httpx://example.com"};
  // Only exactly "00" picks the market page, so "0" and "000" are refused, and "httpx" fails the
  // scheme match.
  for (const wchar_t* url : refused) EXPECT_EQ(communityAddress(url, market), L"") << std::wstring(url);
}

// "{lang}" is replaced by the language code with its case kept ("EN" gives "apiEN"). A code with a
// character like "#", "@" or "." falls back to "en", as does the empty code.
TEST(ChannelQueryOrigin, LanguageGoesIntoTheHostOnlyAsAPlainLabel) {
  struct Case {
    const wchar_t* origin;
    const wchar_t* language;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"https://api{lang}.orvane.example", L"kr", L"https://apikr.orvane.example"},
      {L"https://api{lang}.orvane.example", L"EN", L"https://apiEN.orvane.example"},
      // Characters that would move the request to another host or path fall back to "en".
      {L"https://api{lang}.orvane.example", L"a#b", L"https://apien.orvane.example"},
      {L"https://api{lang}.orvane.example", L"x@y", L"https://apien.orvane.example"},
      {L"https://api{lang}.orvane.example", L"a.b", L"https://apien.orvane.example"},
      {L"https://api{lang}.orvane.example", L"", L"https://apien.orvane.example"},
      // Without the placeholder the origin is used as it stands (loopback test servers).
      {L"http://127.0.0.1:18404", L"kr", L"http://127.0.0.1:18404"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(channelQueryOrigin(c.origin, c.language), c.expected) << std::wstring(c.language);
}

// Letters, digits and "-._~" pass unchanged; every other character is encoded as UTF-8 and each
// byte written as "%" plus two upper-case hex digits. For example, "#" becomes "%23", and "é" is
// the bytes C3 A9, giving "%C3%A9".
TEST(AddressPart, OnlyUnreservedCharactersPassUnchanged) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"1234567", L"1234567"},
      {L"AZaz09-._~", L"AZaz09-._~"},
      {L"12#45", L"12%2345"},
      {L"a/../b?c=d&e", L"a%2F..%2Fb%3Fc%3Dd%26e"},
      {L"x y%", L"x%20y%25"},
      {L"\u00e9\u4e2d", L"%C3%A9%E4%B8%AD"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeAddressPart(c.text), c.expected) << std::wstring(c.text);
}
