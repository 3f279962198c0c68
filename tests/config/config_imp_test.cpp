/*
 * Tests ConfigImp's defaults, the reset of its process-wide instance, its package setters and
 * their log output, its per-language and per-package values, how it builds server addresses and
 * test overrides, and that no secret reaches the log. Each test builds a fresh ConfigImp unless it
 * targets the shared instance. LogCapture swaps the log sink for captureSink for the length of a
 * scope, so a test reads exactly the lines written between its construction and destruction.
 * Expected addresses and pages come from profileString over the compiled profile, so the tests
 * follow the profile's rows rather than fixed literals.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config_imp.h"
#include "profile_json.h"
#include "utility/log.h"

using config::PackageKind;
using config::Server;
using profiletest::profileString;

namespace {

// One captured log call; the function name and text are copied into owned strings so they outlive
// the call that passed the raw pointers.
struct LogLine {
  std::string function;
  int line;
  std::wstring text;
};
// captureSink has no context argument, so every captured line lands in this one global vector,
// which each LogCapture clears when it starts.
std::vector<LogLine> g_lines;
void captureSink(const char* function, int line, const wchar_t* text) { g_lines.push_back({function, line, text}); }

// Scope guard: installs captureSink on construction and puts back whatever sink was active before
// on destruction, so a failed ASSERT that leaves the scope early still restores the log.
class LogCapture {
 public:
  // previous_ is read in the initializer list before setLogSink replaces the sink; clearing
  // g_lines first makes every capture start empty.
  LogCapture() : previous_(common::logSink()) {
    g_lines.clear();
    common::setLogSink(&captureSink);
  }
  ~LogCapture() { common::setLogSink(previous_); }

 private:
  common::LogSink previous_;
};

// Replaces only the first "{lang}" placeholder (6 characters) with the language; an origin without
// it comes back unchanged, e.g. "x/{lang}" with "kr" gives "x/kr".
std::wstring withLanguage(std::wstring origin, const std::wstring& language) {
  size_t at = origin.find(L"{lang}");
  if (at != std::wstring::npos) origin.replace(at, 6, language);
  return origin;
}

}  // namespace

// A freshly built ConfigImp, not the shared instance; exactly one of the five package predicates
// holds, the version 9 one.
TEST(ConfigImpState, StartsWithTheDefaults) {
  ConfigImp cfg;
  EXPECT_EQ(cfg.getLanguage(), L"en");
  EXPECT_EQ(cfg.getAdId(), L"Downloader");
  EXPECT_EQ(cfg.packageKind(), PackageKind::Version9);
  EXPECT_TRUE(cfg.isPlayer9());
  EXPECT_FALSE(cfg.isPlayer4() || cfg.isPlayer64() || cfg.isPlayerVK() || cfg.isPlayer3());
  EXPECT_EQ(cfg.getJumpUrl(), L"00");
  EXPECT_EQ(cfg.getProductFolderName(), L"Orvane");
}

// resetForTests restores the existing object in place: the pointer taken before the reset stays
// valid and reads the defaults again, and the test server override is cleared back to the compiled
// origin.
TEST(ConfigImpState, ResetForTestsRestoresTheProcessWideInstance) {
  ConfigImp* cfg = ConfigImp::instance();
  ASSERT_EQ(cfg, ConfigImp::instance());
  cfg->setLanguage(L"kr");
  cfg->setAdId(L"Orvane Installer_200");
  cfg->setPlayerVK();
  cfg->setJumpUrl(L"https://example.com/");
  cfg->setServerBaseForTests(L"http://127.0.0.1:1");
  ConfigImp::resetForTests();
  EXPECT_EQ(cfg->getLanguage(), L"en");
  EXPECT_EQ(cfg->getAdId(), L"Downloader");
  EXPECT_TRUE(cfg->isPlayer9());
  EXPECT_EQ(cfg->getJumpUrl(), L"00");
  EXPECT_EQ(cfg->serverBase(Server::Collection), config::serverOrigin(Server::Collection));
}

// Each setter replaces the whole selection (from every other state), and only 4 and 64 log.
TEST(ConfigImpPackage, SettersSelectOnePackageAndLogAsSpecified) {
  // A null logFunction, with 0 and null in the other log fields, means the setter must write no
  // log line at all.
  struct Case {
    const char* name;
    std::function<void(ConfigImp&)> set;
    PackageKind kind;
    const char* logFunction;  // null: no log line
    int logLine;
    const wchar_t* logText;
  };
  const Case cases[] = {
      {"setPlayer4", [](ConfigImp& c) { c.setPlayer4(); }, PackageKind::Version4, "ConfigImp::setPlayer4", 766, L"player is 4"},
      {"setPlayer64", [](ConfigImp& c) { c.setPlayer64(); }, PackageKind::Bit64, "ConfigImp::setPlayer64", 788, L"player is 64"},
      {"setPlayer9", [](ConfigImp& c) { c.setPlayer9(); }, PackageKind::Version9, nullptr, 0, nullptr},
      {"setPlayerVK", [](ConfigImp& c) { c.setPlayerVK(); }, PackageKind::VK, nullptr, 0, nullptr},
      {"setPlayer3", [](ConfigImp& c) { c.setPlayer3(); }, PackageKind::Version3, nullptr, 0, nullptr},
  };
  // Every ordered pair of setters, 25 runs including each setter applied twice, shows the result
  // depends only on the last setter called.
  for (const auto& from : cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(from.name) + " then " + c.name);
      ConfigImp cfg;
      from.set(cfg);
      // The capture starts after the first setter, so only the second setter's output is counted.
      LogCapture capture;
      c.set(cfg);
      EXPECT_EQ(cfg.packageKind(), c.kind);
      EXPECT_EQ(cfg.isPlayer4(), c.kind == PackageKind::Version4);
      EXPECT_EQ(cfg.isPlayer64(), c.kind == PackageKind::Bit64);
      EXPECT_EQ(cfg.isPlayer9(), c.kind == PackageKind::Version9);
      EXPECT_EQ(cfg.isPlayerVK(), c.kind == PackageKind::VK);
      EXPECT_EQ(cfg.isPlayer3(), c.kind == PackageKind::Version3);
      // Setters with log fields must write exactly one line, with the function, position and text
      // the code records.
      if (c.logFunction) {
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_EQ(g_lines[0].function, c.logFunction);
        EXPECT_EQ(g_lines[0].line, c.logLine);
        EXPECT_EQ(g_lines[0].text, c.logText);
      } else {
        EXPECT_TRUE(g_lines.empty());
      }
    }
  }
}

// The getters follow the current language and package (tables A, B, C and the setup file).
TEST(ConfigImpPackage, TableValuesFollowLanguageAndPackage) {
  // Expected values per language and package: package folder, default install subfolder, registry
  // key of the install directory, language bundle and setup file path.
  struct Case {
    const wchar_t* language;
    std::function<void(ConfigImp&)> select;
    const wchar_t* folder;
    const wchar_t* subfolder;
    const wchar_t* registryKey;
    const wchar_t* bundle;
    const wchar_t* setupFile;
  };
  const Case cases[] = {
      {L"cn", [](ConfigImp& c) { c.setPlayer64(); }, L"Orvane64\\", L"Brisko\\Orvane64\\",
       L"Software\\brisko\\Orvane64", L"language\\downloader_cn.xml", L"D:\\Games\\\\qxinst.exe"},
      {L"kr", [](ConfigImp& c) { c.setPlayer4(); }, L"4.0\\", L"Orvane\\Orvane4.0\\", L"Software\\Tarnwell\\Orvane",
       L"language\\downloader_kr.xml", L"D:\\Games\\\\Orvane.exe"},
      {L"en", [](ConfigImp& c) { c.setPlayer3(); }, L"Orvane3.0\\", L"Orvane\\Orvane3.0\\",
       L"Software\\Pellmark\\Orvane", L"language\\downloader_en.xml", L"D:\\Games\\\\Orvane.exe"},
      {L"tr", [](ConfigImp& c) { c.setPlayerVK(); }, L"OrvaneVK\\", L"Orvane\\OrvaneVK\\",
       L"Software\\Tarnwell\\OrvaneVK", L"language\\downloader_tr.xml", L"D:\\Games\\\\Orvane.exe"},
      {L"cn", [](ConfigImp& c) { c.setPlayer9(); }, L"Orvane9\\", L"Brisko\\Orvane9\\", L"Software\\brisko\\Orvane9",
       L"language\\downloader_cn.xml", L"D:\\Games\\\\qxinst.exe"},
  };
  // The language is set before the package on a fresh config, so each getter sees both selections.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << std::wstring(c.language) << ", " << std::wstring(c.folder));
    ConfigImp cfg;
    cfg.setLanguage(c.language);
    c.select(cfg);
    EXPECT_EQ(cfg.getPackageFolderName(), c.folder);
    EXPECT_EQ(cfg.getDefaultInstallSubfolder(), c.subfolder);
    EXPECT_EQ(cfg.getInstallDirRegistryKey(), c.registryKey);
    EXPECT_EQ(cfg.getLanguageBundleName(), c.bundle);
    // Appended as it stands: a folder with a closing backslash gives a doubled one.
    EXPECT_EQ(cfg.getSetupFilePath(L"D:\\Games\\"), c.setupFile);
  }
}

// A jump URL of "00" maps to the current language's community page, an empty one stays empty, and
// any other value is returned as it stands.
TEST(ConfigImpJumpUrl, GetHomePage2CoversItsThreeCasesAndLogs) {
  ConfigImp cfg;
  cfg.setLanguage(L"kr");
  const std::wstring forum = profileString("community_pages.forum_kr");
  struct Case {
    const wchar_t* jumpUrl;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"00", forum},                                           // the market's community page
      {L"", L""},                                               // none
      {L"https://event.example/kr", L"https://event.example/kr"},  // the server's page as it is
  };
  // A capture per iteration, so each case sees exactly its own two lines: setJumpUrl's and
  // getHomePage2's, both carrying the raw jump URL.
  for (const auto& c : cases) {
    LogCapture capture;
    cfg.setJumpUrl(c.jumpUrl);
    EXPECT_EQ(cfg.getHomePage2(), c.expected) << std::wstring(c.jumpUrl);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].function, "ConfigImp::setJumpUrl");
    EXPECT_EQ(g_lines[0].line, 364);
    EXPECT_EQ(g_lines[0].text, L"jump url is:" + std::wstring(c.jumpUrl));
    EXPECT_EQ(g_lines[1].function, "ConfigImp::getHomePage2");
    EXPECT_EQ(g_lines[1].line, 302);
    EXPECT_EQ(g_lines[1].text, L"jump url: " + std::wstring(c.jumpUrl));
  }
}

// Per-language web pages and analytics property, compared with the profile file's rows.
TEST(ConfigImpMarket, PagesAndAnalyticsPropertyComeFromTheLanguagesProfileRows) {
  // site, community and property are keys into the profile's rows; languages share rows, e.g. cn
  // uses the tw site with the zh property, while tr and en fall back to the global site and the
  // default property.
  struct Case {
    const wchar_t* language;
    const char* site;
    const char* community;
    const char* property;
  };
  const Case cases[] = {
      {L"tw", "tw", "social_tw", "zh"},       {L"cn", "tw", "chat_a", "zh"},       {L"kr", "kr", "forum_kr", "kr"},
      {L"vn", "vn", "social_vn", "vn"},       {L"th", "th", "social_th", "th"},    {L"ru", "ru", "social2_ru", "ru"},
      {L"pt", "pt", "social_pt", "pt"},       {L"id", "id", "chat_a", "id"},       {L"es", "es", "chat_b", "es"},
      {L"fr", "fr", "chat_a", "fr"},          {L"jp", "jp", "chat_c", "jp"},       {L"ar", "ar", "chat_a", "ar"},
      {L"fa", "fa", "chat_a", "fa"},          {L"de", "de", "chat_a", "de"},       {L"tr", "global", "chat_a", "default"},
      {L"en", "global", "chat_a", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << std::wstring(c.language));
    ConfigImp cfg;
    cfg.setLanguage(c.language);
    const std::string site = std::string("home_pages.") + c.site;
    EXPECT_EQ(cfg.getHomePage(), profileString(site + ".address"));
    EXPECT_EQ(cfg.getHomeSiteHost(), profileString(site + ".display_host"));
    EXPECT_EQ(cfg.getHomePage2(), profileString(std::string("community_pages.") + c.community));
    const std::string prop = std::string("analytics_properties.") + c.property;
    EXPECT_EQ(cfg.getMeasurementId(), profileString(prop + ".measurement_id"));
    EXPECT_EQ(cfg.getApiSecret(), profileString(prop + ".api_secret"));
    // Only cn gets the Chinese home page as its manual download address; every other language gets
    // the cloud drive package.
    EXPECT_EQ(cfg.getManualDownloadAddress(), std::wstring(c.language) == L"cn"
                                                  ? profileString("web_pages.chinese_home_page")
                                                  : profileString("web_pages.cloud_drive_package"));
    // The licence page is the profile's site plus a fixed path, the same for every language.
    EXPECT_EQ(cfg.getLicencePage(), profileString("web_pages.licence_site") + L"/other/protocol.html");
  }
}

// Server addresses: the profile's origin followed by the fixed path.
TEST(ConfigImpAddresses, BuiltFromTheCompiledProfile) {
  // The content delivery origin serves most addresses below; the spare, Chinese, collection,
  // analytics and download addresses use their own profile rows.
  const std::wstring cdn = profileString("servers.content_delivery");
  struct Case {
    const wchar_t* language;
    std::function<void(ConfigImp&)> select;
    const char* name;
    std::function<std::wstring(const ConfigImp&)> get;
    std::wstring expected;
  };
  // Leaves the default package in place, version 9 as shown by the defaults test.
  auto none = [](ConfigImp&) {};
  // The "id from outside" case shows the id is percent-encoded: "#", "/" and "?" become %23, %2F
  // and %3F while the dots stay, so "12#/..?x" cannot leave the openidconfig path. For cn the
  // package document moves to the Chinese resource server.
  const Case cases[] = {
      {L"en", none, "version information", [](const ConfigImp& c) { return c.getPackageInfoAddress(); },
       cdn + L"/player_files/en/brisko"},
      {L"en", none, "version information, spare", [](const ConfigImp& c) { return c.getPackageInfoSpareAddress(); },
       profileString("servers.resource") + L"/player_files/en/brisko"},
      {L"en", none, "customer information", [](const ConfigImp& c) { return c.getCustomerInfoAddress(); },
       cdn + L"/player_files/en/briskoex"},
      {L"en", none, "package document", [](const ConfigImp& c) { return c.getGamePackageListAddress(L"123456"); },
       cdn + L"/player_files/openidconfig/123456.data"},
      {L"cn", none, "package document, cn", [](const ConfigImp& c) { return c.getGamePackageListAddress(L"123456"); },
       profileString("servers.chinese_resource") + L"/player_files/openidconfig/123456.data"},
      {L"en", none, "package document, id from outside",
       [](const ConfigImp& c) { return c.getGamePackageListAddress(L"12#/..?x"); },
       cdn + L"/player_files/openidconfig/12%23%2F..%3Fx.data"},
      {L"kr", none, "channel query", [](const ConfigImp& c) { return c.getChannelQueryAddress(); },
       withLanguage(profileString("servers.channel_query"), L"kr") + L"/check/machine/channel?m="},
      {L"en", none, "collection upload", [](const ConfigImp& c) { return c.getCollectionUploadAddress(); },
       profileString("servers.collection") + L"/collection/biz/upload"},
      {L"en", none, "analytics collection", [](const ConfigImp& c) { return c.getAnalyticsCollectAddress(); },
       profileString("servers.analytics") + L"/mp/collect"},
      {L"en", none, "default package, version 9", [](const ConfigImp& c) { return c.getDefaultPackageAddress(); },
       profileString("servers.download_primary") + L"/download/package/Orvane9.0.exe"},
      {L"en", [](ConfigImp& c) { c.setPlayer4(); }, "default spare package, version 4",
       [](const ConfigImp& c) { return c.getDefaultPackageSpareAddress(); },
       profileString("servers.download_secondary") + L"/download/package/Orvane4.0.exe"},
      {L"cn", [](ConfigImp& c) { c.setPlayer3(); }, "default package, version 3",
       [](const ConfigImp& c) { return c.getDefaultPackageAddress(); },
       profileString("servers.download_primary") + L"/download/package/Orvane3.0.exe"},
      {L"en", [](ConfigImp& c) { c.setPlayer64(); }, "default package, 64-bit",
       [](const ConfigImp& c) { return c.getDefaultPackageAddress(); },
       profileString("servers.download_primary") + L"/download/package/Orvane64.exe"},
      {L"en", [](ConfigImp& c) { c.setPlayerVK(); }, "default spare package, VK",
       [](const ConfigImp& c) { return c.getDefaultPackageSpareAddress(); },
       profileString("servers.download_secondary") + L"/download/package/OrvaneVK.exe"},
  };
  // The select step runs after the language is set, matching the order used in the table test.
  for (const auto& c : cases) {
    ConfigImp cfg;
    cfg.setLanguage(c.language);
    c.select(cfg);
    EXPECT_EQ(c.get(cfg), c.expected) << c.name;
  }
}

// The one-argument override redirects every server; the closing slash is dropped, so no address
// gets a doubled slash after the origin.
TEST(ConfigImpAddresses, TestServerOverrideRedirectsEveryServer) {
  ConfigImp cfg;
  cfg.setLanguage(L"kr");
  const std::wstring base = L"http://127.0.0.1:45678";
  cfg.setServerBaseForTests(base + L"/");  // a closing slash is dropped
  const std::wstring all[] = {
      cfg.getPackageInfoAddress(),       cfg.getPackageInfoSpareAddress(),  cfg.getCustomerInfoAddress(),
      cfg.getGamePackageListAddress(L"12345"), cfg.getChannelQueryAddress(),    cfg.getCollectionUploadAddress(),
      cfg.getAnalyticsCollectAddress(),  cfg.getDefaultPackageAddress(),    cfg.getDefaultPackageSpareAddress(),
  };
  // rfind with position 0 matches only at the start, so this checks that each address begins with
  // the override origin.
  for (const auto& address : all) EXPECT_EQ(address.rfind(base + L"/", 0), 0u) << address;
  EXPECT_EQ(cfg.getChannelQueryAddress(), base + L"/check/machine/channel?m=");
  EXPECT_EQ(cfg.getPackageInfoAddress(), base + L"/player_files/en/brisko");
  // Under the override, switching to cn no longer moves the package document to the Chinese
  // server: it stays on the test origin.
  cfg.setLanguage(L"cn");
  EXPECT_EQ(cfg.getGamePackageListAddress(L"12345"), base + L"/player_files/openidconfig/12345.data");
  // Web pages are not servers and stay as compiled.
  EXPECT_EQ(cfg.getHomePage(), profileString("home_pages.tw.address"));

  // One server alone: the spare version address moves, the main one does not.
  ConfigImp one;
  // The per-server overload replaces only the Resource origin, which backs the spare version
  // address alone.
  one.setServerBaseForTests(Server::Resource, L"http://127.0.0.1:23456");
  EXPECT_EQ(one.getPackageInfoSpareAddress(), L"http://127.0.0.1:23456/player_files/en/brisko");
  EXPECT_EQ(one.getPackageInfoAddress(), profileString("servers.content_delivery") + L"/player_files/en/brisko");
  // An empty origin restores the compiled one.
  one.setServerBaseForTests(Server::Resource, L"");
  EXPECT_EQ(one.getPackageInfoSpareAddress(), profileString("servers.resource") + L"/player_files/en/brisko");
}

// The salt is read as narrow bytes and widened one by one to compare with the profile's wide
// string.
TEST(ConfigImpSecrets, SaltComesFromTheProfileAndNoSecretReachesTheLog) {
  ConfigImp cfg;
  const std::wstring salt = profileString("report_signing_salt");
  const std::string compiled = cfg.getReportSigningSalt();
  EXPECT_EQ(std::wstring(compiled.begin(), compiled.end()), salt);
  EXPECT_EQ(compiled.size(), 19u);

  LogCapture capture;
  std::vector<std::wstring> secrets;
  // Runs getters and setters that log across four languages, collecting each language's API secret
  // so every one can be searched for in the captured lines.
  for (const wchar_t* language : {L"en", L"cn", L"kr", L"jp"}) {
    cfg.setLanguage(language);
    secrets.push_back(cfg.getApiSecret());
    cfg.getMeasurementId();
    cfg.getReportSigningSalt();
    cfg.setPlayer4();
    cfg.setPlayer64();
    cfg.setJumpUrl(L"00");
    cfg.getHomePage2();
    cfg.getAnalyticsCollectAddress();
  }
  // Without this the loop below could pass with nothing captured.
  ASSERT_FALSE(g_lines.empty());  // the log was live during the calls
  // Every captured line is searched for the salt and for each collected secret as a substring,
  // with the logging function named on failure.
  for (const auto& line : g_lines) {
    EXPECT_EQ(line.text.find(salt), std::wstring::npos) << line.function;
    for (const auto& secret : secrets) EXPECT_EQ(line.text.find(secret), std::wstring::npos) << line.function;
  }
}
