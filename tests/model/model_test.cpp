/*
 * Tests for the downloader model and the rules it uses: how the installer's file name and command
 * line set identity, language, package kind and game packages; how the install folder is chosen
 * from registry entries, the best drive and the market's default subfolder; when an installation
 * is needed; and how a job flag follows work on a worker. FakeMachine supplies registry reads,
 * drive choice, SSD checks, file existence and product versions as lambdas. ModelTest wires a
 * DownloaderModel to them and resets the shared ConfigImp instance around each test, because the
 * model writes language and package kind there. Log lines are checked by their text.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "config/config_imp.h"
#include "config/market_tables.h"
#include "model/downloader_model.h"
#include "model/install_needed.h"
#include "support.h"
#include "support/function_observer.h"
#include "utility/codec.h"
#include "utility/ufile.h"

namespace {

// Drive and file facts for the install-path choice, all under the test's control.
struct FakeMachine {
  // A key that is not in the map reads as an empty string, which stands for a missing registry
  // entry.
  std::map<std::wstring, std::wstring> installDirs;  // registry key -> InstallDir
  // Every key asked for is appended in order, so tests can check which keys were read and in what
  // order.
  std::vector<std::wstring> keysRead;
  // bestDrive returns this root and reports bestSsd; an empty root stands for no usable drive.
  std::wstring bestRoot = L"D:\\";
  bool bestSsd = true;
  // exists matches whole strings, so an entry must be spelled exactly as the lookup builds it,
  // doubled separators included.
  std::set<std::wstring> existing;
  std::map<std::wstring, std::wstring> versions;  // program -> product version

  // The lambdas capture this, so the machine must outlive the sources, and changes made after
  // sources() are seen by later calls.
  InstallPathSources sources() {
    InstallPathSources s;
    s.readInstallDir = [this](const std::wstring& key) {
      keysRead.push_back(key);
      auto it = installDirs.find(key);
      return it == installDirs.end() ? std::wstring() : it->second;
    };
    s.bestDrive = [this](bool& ssd) {
      ssd = bestSsd;
      return bestRoot;
    };
    // Only "C:" counts as an SSD here, so startup SSD results depend on which drive letter the
    // chosen folder has.
    s.isSsd = [](const std::wstring& drive) { return drive == L"C:"; };
    s.exists = [this](const std::wstring& path) { return existing.count(path) > 0; };
    s.productVersion = [this](const std::wstring& file) {
      auto it = versions.find(file);
      return it == versions.end() ? std::wstring() : it->second;
    };
    return s;
  }
};

class ModelTest : public testing::Test {
 protected:
  // ConfigImp holds process-wide state, so resetting it before and after each test keeps one
  // test's language and package kind out of the next.
  void SetUp() override { ConfigImp::resetForTests(); }
  void TearDown() override { ConfigImp::resetForTests(); }

  // All fakes are set before initFrom runs in run(), so the install-path choice made during init
  // reads machine_. 0x0409 is the US English language ID.
  std::unique_ptr<DownloaderModel> makeModel(unsigned short systemLanguage = 0x0409) {
    auto m = std::make_unique<DownloaderModel>();
    m->setInstallPathSources(machine_.sources());
    m->setSystemUiLanguage([systemLanguage] { return systemLanguage; });
    m->setStartsReporter(false);
    return m;
  }
  // The file name is placed under a fixed download folder; a null cmdline means the installer got
  // no command line.
  std::unique_ptr<DownloaderModel> run(const std::wstring& fileName, const wchar_t* cmdline = nullptr,
                                       unsigned short systemLanguage = 0x0409) {
    auto m = makeModel(systemLanguage);
    m->initFrom(L"C:\\Downloads\\" + fileName, cmdline);
    return m;
  }
  ConfigImp* config() { return ConfigImp::instance(); }

  testsupport::LogCapture log_;
  FakeMachine machine_;
};

}  // namespace

// One row per installer file name: openid, package and googleId are read from the model, while
// server language, package kind and ad id are read from ConfigImp.
struct IdentityCase {
  const wchar_t* file;
  const wchar_t* openid;
  const wchar_t* package;
  const wchar_t* googleId;
  const wchar_t* serverLanguage;
  const wchar_t* uiLanguage;
  const wchar_t* uiLocale;
  config::PackageKind kind;
  const wchar_t* adId;
};

class ModelIdentity : public ModelTest, public testing::WithParamInterface<IdentityCase> {};

TEST_P(ModelIdentity, FileNameSelectsIdentityLanguageAndPackage) {
  const IdentityCase& c = GetParam();
  // With a Korean system language, rows whose language field the model does not accept show the
  // fallback: the UI language becomes kr with ko_KR while the server language is en.
  auto m = run(c.file, nullptr, 0x0412);  // the system's UI language is Korean
  EXPECT_EQ(m->openid(), c.openid);
  EXPECT_EQ(m->package(), c.package);
  EXPECT_EQ(m->googleId(), c.googleId);
  EXPECT_EQ(config()->getLanguage(), c.serverLanguage);
  EXPECT_EQ(m->uiLanguage(), c.uiLanguage);
  EXPECT_EQ(m->uiLocale(), c.uiLocale);
  EXPECT_EQ(config()->packageKind(), c.kind);
  EXPECT_EQ(config()->getAdId(), c.adId);
}

using K = config::PackageKind;
// Traced example: "orvane64_ens_com.example.game_5678_ab_cd_x.exe" gives Bit64, package
// com.example.game, openid 5678, googleId ab_cd, server language en and a Korean UI. The ad id
// changes only for openids 2001, 2500 and 2999; 2000 and 3000 keep "Downloader". An upper-case
// name keeps "EN" as its language but maps the locale to en_US. An unknown prefix falls back to
// Version9. setup.exe and the rejected openid "12&calc" both end up with openid 100, and the
// rejected package "com.a..b;x" leaves the package empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelIdentity,
    testing::Values(
        IdentityCase{L"orvane9_kr_1234_gclid.exe", L"1234", L"", L"", L"kr", L"kr", L"ko_KR", K::Version9, L"Downloader"},
        IdentityCase{L"orvane64_ens_com.example.game_5678_ab_cd_x.exe", L"5678", L"com.example.game", L"ab_cd", L"en",
                     L"kr", L"ko_KR", K::Bit64, L"Downloader"},
        IdentityCase{L"Orvane9_en_2500_x.exe", L"2500", L"", L"", L"en", L"en", L"en_US", K::Version9,
                     L"Orvane Installer_200"},
        IdentityCase{L"orvane9_en_2001_x.exe", L"2001", L"", L"", L"en", L"en", L"en_US", K::Version9,
                     L"Orvane Installer_200"},
        IdentityCase{L"orvane9_en_2000_x.exe", L"2000", L"", L"", L"en", L"en", L"en_US", K::Version9, L"Downloader"},
        IdentityCase{L"orvane9_en_2999_x.exe", L"2999", L"", L"", L"en", L"en", L"en_US", K::Version9,
                     L"Orvane Installer_200"},
        IdentityCase{L"orvane9_en_3000_x.exe", L"3000", L"", L"", L"en", L"en", L"en_US", K::Version9, L"Downloader"},
        IdentityCase{L"setup.exe", L"100", L"", L"", L"en", L"kr", L"ko_KR", K::Version9, L"Downloader"},
        IdentityCase{L"orvane4_ens_100_x.exe", L"100", L"", L"", L"en", L"kr", L"ko_KR", K::Version4, L"Downloader"},
        IdentityCase{L"orvane3_tw_9_x.exe", L"9", L"", L"", L"tw", L"tw", L"zh_TW", K::Version3, L"Downloader"},
        IdentityCase{L"orvanevk_ru_9_x.exe", L"9", L"", L"", L"ru", L"ru", L"ru_RU", K::VK, L"Downloader"},
        IdentityCase{L"orvane9_en_77_gid_x.exe", L"77", L"", L"gid", L"en", L"en", L"en_US", K::Version9, L"Downloader"},
        IdentityCase{L"ORVANE64_EN_1_X.EXE", L"1", L"", L"", L"EN", L"EN", L"en_US", K::Bit64, L"Downloader"},
        IdentityCase{L"orvane9_engl_5_x.exe", L"5", L"", L"", L"en", L"kr", L"ko_KR", K::Version9, L"Downloader"},
        IdentityCase{L"orvane9_en_short_5_x.exe", L"5", L"", L"", L"en", L"en", L"en_US", K::Version9, L"Downloader"},
        IdentityCase{L"unknown_en_5_x.exe", L"5", L"", L"", L"en", L"en", L"en_US", K::Version9, L"Downloader"},
        // Values that cannot be what they claim are treated as absent.
        IdentityCase{L"orvane9_en_12&calc_x.exe", L"100", L"", L"", L"en", L"en", L"en_US", K::Version9, L"Downloader"},
        IdentityCase{L"orvane9_e1_com.a..b;x_5_x.exe", L"5", L"", L"", L"en", L"kr", L"ko_KR", K::Version9,
                     L"Downloader"}));

TEST_F(ModelTest, TheIdentityLinesAreLogged) {
  auto m = run(L"orvane64_ens_com.example.game_5678_ab_cd_x.exe");
  // The logged file name drops the ".exe" extension; dump() prints the whole capture when the
  // check fails.
  EXPECT_TRUE(log_.has(L"DownloaderModel exe filename= orvane64_ens_com.example.game_5678_ab_cd_x")) << log_.dump();
  EXPECT_TRUE(log_.has(L"type: orvane64, package:com.example.game, openID:5678 google id ab_cd"));
  EXPECT_TRUE(log_.has(L"model. type: orvane64, language ens package:com.example.game, openID:5678"));
  EXPECT_TRUE(log_.has(L"openid is 5678, package is com.example.game"));
  EXPECT_TRUE(log_.has(L"ad id : Downloader"));
  EXPECT_TRUE(log_.has(L"player is 64"));
}

// A name with no underscore fields logs only itself, writes no "type:" line and leaves openid 100
// with an empty package.
TEST_F(ModelTest, AShortFileNameLogsTheNameOnlyAndKeepsDefaults) {
  auto m = run(L"setup.exe");
  EXPECT_TRUE(log_.has(L"DownloaderModel exe filename= setup"));
  EXPECT_FALSE(log_.contains(L"type: "));
  EXPECT_TRUE(log_.has(L"openid is 100, package is "));
}

TEST_F(ModelTest, ARejectedFieldIsLogged) {
  auto m = run(L"orvane9_en_12&calc_x.exe");
  EXPECT_TRUE(log_.has(L"ignored openid from the file name: not a valid value")) << log_.dump();
}

TEST_F(ModelTest, CommandLineAddsAGamePackage) {
  // The quotes around the argument are stripped and its pipe-separated pairs are read; apkurl,
  // package and name fill downloadUrl, packageName and gameName, and the log lists name, package
  // and url in that order.
  auto m = run(L"setup.exe", L"\"apkurl=https://dl.example/g.apk|package=com.example.game|name=Example\"");
  ASSERT_EQ(m->gamePackages().size(), 1u);
  EXPECT_EQ(m->gamePackages()[0].downloadUrl, L"https://dl.example/g.apk");
  EXPECT_EQ(m->gamePackages()[0].packageName, L"com.example.game");
  EXPECT_EQ(m->gamePackages()[0].gameName, L"Example");
  EXPECT_TRUE(log_.has(L"cmdline is Example, com.example.game, https://dl.example/g.apk"));
}

TEST_F(ModelTest, AnEmptyApkurlAddsNothingButLogs) {
  // An empty apkurl adds no package, but the line is still logged with empty fields.
  auto m = run(L"setup.exe", L"apkurl=|name=Example");
  EXPECT_TRUE(m->gamePackages().empty());
  EXPECT_TRUE(log_.has(L"cmdline is Example, , "));
}

TEST_F(ModelTest, ACommandLineWithoutPairsLogsNothing) {
  // An argument with no key=value pair neither adds a package nor writes the cmdline line.
  auto m = run(L"setup.exe", L"--silent");
  EXPECT_TRUE(m->gamePackages().empty());
  EXPECT_FALSE(log_.contains(L"cmdline is"));
}

TEST_F(ModelTest, AnApkurlThatIsNotAWebAddressIsDropped) {
  // A local path in apkurl is dropped: no package is added, the cmdline line shows an empty url
  // and an "ignored apkurl" line is logged.
  auto m = run(L"setup.exe", L"apkurl=C:\\Windows\\evil.apk|package=com.x.y|name=X");
  EXPECT_TRUE(m->gamePackages().empty());
  EXPECT_TRUE(log_.has(L"cmdline is X, com.x.y, "));
  EXPECT_TRUE(log_.contains(L"ignored apkurl"));
}

// For tw with the version 9 edition, the per-language key is read first and wins over the
// edition's key. Its folder becomes the install, registry and startup path, and E: is not C:, so
// the startup drive is not reported as an SSD.
TEST_F(ModelTest, TheLegacyTwKeyWinsForVersion9) {
  config()->setLanguage(L"tw");
  machine_.installDirs[L"Software\\Pellmark\\vuradaza-tw"] = L"E:\\Old\\";
  machine_.installDirs[config()->getInstallDirRegistryKey()] = L"F:\\New\\";
  auto m = run(L"orvane9_tw_5_x.exe");
  EXPECT_EQ(m->installPath(), L"E:\\Old\\");
  EXPECT_EQ(m->registryInstallPath(), L"E:\\Old\\");
  EXPECT_EQ(m->startupInstallPath(), L"E:\\Old\\");
  EXPECT_FALSE(m->startupDriveIsSsd());
  EXPECT_TRUE(log_.has(L"read from reg: path is E:\\Old\\"));
}

// The model is built without initFrom, so the language and 64-bit edition set afterwards are what
// _calcInstallPath sees; the count shows the per-language key was never even read.
TEST_F(ModelTest, TheLegacyKeyIsSkippedFor64Bit) {
  auto m = makeModel();
  config()->setLanguage(L"tw");
  config()->setPlayer64();
  machine_.installDirs[L"Software\\Pellmark\\vuradaza-tw"] = L"E:\\Old\\";
  machine_.installDirs[config()->getInstallDirRegistryKey()] = L"C:\\Pkg";
  m->_calcInstallPath();
  EXPECT_EQ(m->installPath(), L"C:\\Pkg");
  EXPECT_TRUE(m->startupDriveIsSsd());  // C: reports TRIM in this machine
  EXPECT_EQ(std::count(machine_.keysRead.begin(), machine_.keysRead.end(), L"Software\\Pellmark\\vuradaza-tw"), 0);
}

TEST_F(ModelTest, WithoutRegistryEntriesTheBestDriveAndTheDefaultSubfolder) {
  auto m = run(L"orvane9_en_5_x.exe");
  std::wstring expected = L"D:\\" + config()->getDefaultInstallSubfolder();
  EXPECT_EQ(m->installPath(), expected);
  EXPECT_EQ(m->registryInstallPath(), L"");
  EXPECT_EQ(m->startupInstallPath(), expected);
  EXPECT_TRUE(m->startupDriveIsSsd());
  EXPECT_TRUE(log_.has(L"get install path from MaxFreeSpace: " + expected));
  EXPECT_FALSE(m->existingPlayer());
}

// An empty root from bestDrive leaves the default subfolder on its own as the path.
TEST_F(ModelTest, NoDriveGivesTheBareSubfolder) {
  machine_.bestRoot = L"";
  machine_.bestSsd = false;
  auto m = run(L"setup.exe");
  EXPECT_EQ(m->installPath(), config()->getDefaultInstallSubfolder());
}

// At startup the player is found through vuradaza.exe in the registry folder, while setInstallPath
// checks the folder's "vms\" subfolder, so H:\Other, which has one, sets the flag again.
TEST_F(ModelTest, AnExistingEmulatorSetsTheFlag) {
  machine_.installDirs[config()->getInstallDirRegistryKey()] = L"G:\\Orvane";
  machine_.existing.insert(L"G:\\Orvane\\vuradaza.exe");
  auto m = run(L"setup.exe");
  EXPECT_TRUE(m->existingPlayer());
  EXPECT_TRUE(log_.has(L"player exist"));
  m->setInstallPath(L"H:\\Elsewhere");  // the setter clears it: no "\vms\" there
  EXPECT_FALSE(m->existingPlayer());
  machine_.existing.insert(L"H:\\Other\\vms\\");
  m->setInstallPath(L"H:\\Other");
  EXPECT_TRUE(m->existingPlayer());
}

TEST(InstallNeeded, VersionsComparedPartByPartAsNumbers) {
  using installcheck::Facts;
  struct Case {
    bool known, installation;
    const wchar_t* installed;
    const wchar_t* offered;
    bool needed;
  } cases[] = {
      {true, true, L"9.0.12.0", L"9.0.12", false},  // the same version, one part more
      {true, true, L"9.0.13", L"9.0.12", false},    // newer
      {true, true, L"9.0.9", L"9.0.12", true},      // numerically older ("9" < "12")
      {true, true, L"9.0.12", L"9.0.12.1", true},
      {true, true, L"10.0", L"9.9.9", false},
      {true, true, L"", L"9.0.12", true},           // no version resource
      {true, true, L"9.0.12", L"9.0.x", true},      // an offered version that is no number
      {true, true, L"9..12", L"9.0.12", true},
      {true, false, L"9.0.12", L"9.0.12", true},    // no installation
      {false, true, L"9.0.12", L"9.0.12", true},    // no version known
  };
  for (const Case& c : cases) {
    Facts f;
    f.versionKnown = c.known;
    f.installation = c.installation;
    f.installed = c.installed;
    f.offered = c.offered;
    EXPECT_EQ(installcheck::installNeeded(f), c.needed)
        << std::string(f.installed.begin(), f.installed.end()) << " / " << std::string(f.offered.begin(), f.offered.end());
  }
  // parseVersion refuses nine parts, a ten-digit part and a leading blank, but accepts leading
  // zeros, so "009.1" parses as {9, 1}.
  EXPECT_FALSE(installcheck::parseVersion(L"1.2.3.4.5.6.7.8.9"));
  EXPECT_FALSE(installcheck::parseVersion(L"1234567890"));
  EXPECT_FALSE(installcheck::parseVersion(L" 9.0"));
  ASSERT_TRUE(installcheck::parseVersion(L"009.1"));
  EXPECT_EQ(*installcheck::parseVersion(L"009.1"), (std::vector<unsigned long>{9, 1}));
}

// The observer is told on every check, even when the answer repeats, as the final 1, 1 shows.
// Checks run on setInstallPath and on a version answer, and they read the fake's files and
// versions at that moment.
TEST_F(ModelTest, TheFolderAndTheVersionDecideWhetherTheInstallationIsNeeded) {
  const std::wstring folder = L"G:\\Orvane\\";
  machine_.installDirs[config()->getInstallDirRegistryKey()] = folder;
  auto m = run(L"orvane9_en_5_x.exe");
  std::vector<int> raised;
  testsupport::FunctionObserver observer;
  observer.installNeeded = [&](bool needed) { raised.push_back(needed ? 1 : 0); };
  m->addObserver(&observer);

  // No version known yet: needed.
  m->setInstallPath(folder);
  EXPECT_EQ(raised, std::vector<int>{1});
  EXPECT_TRUE(log_.has(L"installed , offered , install needed 1")) << log_.dump();

  // A current installation there, and the version arrives: not needed.
  machine_.existing.insert(folder + L"\\vms\\");
  machine_.existing.insert(folder + L"\\vuradaza.exe");
  machine_.versions[folder + L"\\vuradaza.exe"] = L"9.0.12.0";
  // The version answer gives the offered version for this edition and runs the check again without
  // a new path.
  m->parseVersionAnswer(R"({"vuz9": {"ver": "9.0.12", "url": "http://dl.example/9.exe"}})");
  EXPECT_EQ(raised, (std::vector<int>{1, 0}));
  EXPECT_TRUE(log_.has(L"installed 9.0.12.0, offered 9.0.12, install needed 0")) << log_.dump();

  // Another folder without an installation, and back: raised each time.
  m->setInstallPath(L"H:\\Empty\\");
  m->setInstallPath(folder);
  EXPECT_EQ(raised, (std::vector<int>{1, 0, 1, 0}));

  // An older installation, or the program without "vms\": needed.
  machine_.versions[folder + L"\\vuradaza.exe"] = L"9.0.9.0";
  m->setInstallPath(folder);
  machine_.versions[folder + L"\\vuradaza.exe"] = L"9.0.12.0";
  machine_.existing.erase(folder + L"\\vms\\");
  m->setInstallPath(folder);
  EXPECT_EQ(raised, (std::vector<int>{1, 0, 1, 0, 1, 1}));
  EXPECT_TRUE(log_.has(L"installed 9.0.9.0, offered 9.0.12, install needed 1")) << log_.dump();
}

TEST_F(ModelTest, ARegistryFolderWithoutTrailingSeparatorIsKeptAndJoinedWithOne) {
  machine_.installDirs[config()->getInstallDirRegistryKey()] = L"C:\\Games\\Orv9";
  machine_.existing = {L"C:\\Games\\Orv9\\vuradaza.exe"};
  auto m = run(L"orvane9_en_5_x.exe");
  // The registry folder is kept without a trailing separator, and the player is still found
  // because inFolder adds exactly one separator when it joins.
  EXPECT_EQ(m->installPath(), L"C:\\Games\\Orv9");  // kept as read
  EXPECT_TRUE(m->existingPlayer());
  struct Join {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* joined;
  } joins[] = {{L"C:\\Games\\Orv9", L"data\\", L"C:\\Games\\Orv9\\data\\"},
               {L"C:\\Games\\Orv9\\", L"data\\", L"C:\\Games\\Orv9\\data\\"},
               {L"D:/a/", L"x", L"D:/a/x"},
               {L"D:", L"x", L"D:\\x"},
               {L"", L"x", L"x"}};
  for (const Join& j : joins) EXPECT_EQ(utility::ufile::inFolder(j.folder, j.name), j.joined);
}

TEST_F(ModelTest, ResetPackagePathsRecomputesForVersion4AndTakesItsRecord) {
  machine_.installDirs[config()->getInstallDirRegistryKey()] = L"E:\\V9";
  auto m = run(L"orvane9_en_5_x.exe");
  EXPECT_EQ(m->installPath(), L"E:\\V9");
  // Switching the edition to version 4 changes the registry key the recalculation reads; that key
  // has no entry here, so the path falls back to the best drive.
  config()->setPlayer4();
  m->setVersion4Record(L"4.0.1", L"https://dl.example/v4.exe", L"https://spare.example/v4.exe");
  m->resetPackagePaths();
  EXPECT_EQ(m->installPath(), L"D:\\" + config()->getDefaultInstallSubfolder());  // no v4 entry: best drive
  // The version and both download addresses come from the version 4 record given before
  // resetPackagePaths.
  EXPECT_EQ(m->version(), L"4.0.1");
  EXPECT_EQ(m->downloadUrl(), L"https://dl.example/v4.exe");
  EXPECT_EQ(m->spareUrl(), L"https://spare.example/v4.exe");
}

TEST(InstallDirRegistry, ReadingCreatesTheKeyAndReadsTheValue) {
  // The key lives under HKEY_CURRENT_USER with the process id in its name, so runs at the same
  // time do not share it; the test deletes it at the end.
  const std::wstring key = L"Software\\OrvaneTest\\InstallDir" + std::to_wstring(GetCurrentProcessId());
  InstallPathSources sys = InstallPathSources::system();
  // The first read finds nothing but leaves the key created, which is what the following open
  // relies on.
  EXPECT_EQ(sys.readInstallDir(key), L"");
  HKEY h;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);  // created
  const wchar_t value[] = L"D:\\Games\\Orvane\\";
  // sizeof(value) includes the terminating null, as REG_SZ data should.
  RegSetValueExW(h, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value));
  RegCloseKey(h);
  EXPECT_EQ(sys.readInstallDir(key), value);
  // A value that does not fit the 2048-byte buffer with its terminator reads as empty.
  std::wstring longValue(1024, L'x');
  RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h);
  RegSetValueExW(h, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(longValue.c_str()),
                 static_cast<DWORD>((longValue.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  EXPECT_EQ(sys.readInstallDir(key), L"");
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(ModelTest, TheAnalyticsClientGetsTheMarketLanguagesPair) {
  auto m = run(L"orvane9_kr_5_x.exe");
  EXPECT_EQ(config()->getLanguage(), L"kr");
  EXPECT_EQ(m->analytics().measurementId(), config()->getMeasurementId());
  EXPECT_EQ(m->analytics().apiSecret(), config()->getApiSecret());
  // The reset clears the kr market from ConfigImp, so the second model takes its credentials from
  // the en market alone.
  ConfigImp::resetForTests();
  auto en = run(L"orvane9_en_5_x.exe");
  EXPECT_NE(en->analytics().measurementId(), m->analytics().measurementId());  // each market has its own
}

TEST_F(ModelTest, UiThreadMembersCalledFromAWorkerAreCaught) {
  auto m = run(L"orvane9_en_700123_demo.exe");
  std::vector<std::string> caught;
  // The hook records the name of each model member that runs on a thread other than the model's
  // own.
  utility::ThreadChecker::setViolationHook(
      [&caught](const char* function, DWORD, DWORD) { caught.push_back(function); });
  testsupport::FunctionObserver observer;
  // Calls from this worker are each reported, and setInstallPath also reports the
  // checkInstallNeeded it calls, which gives five names in call order.
  std::thread([&] {
    m->setInstallPath(L"E:\\Games\\Orvane\\");
    m->noteSetupMessage(11125);
    m->addObserver(&observer);
    m->removeObserver(&observer);
  }).join();
  // The model's own thread is not reported.
  m->setInstallPath(L"F:\\Orvane\\");
  // The hook is cleared before the comparison so later calls in other tests cannot add to this
  // vector, which would no longer exist.
  utility::ThreadChecker::setViolationHook(nullptr);
  const std::vector<std::string> expected = {"DownloaderModel::setInstallPath", "DownloaderModel::checkInstallNeeded",
                                             "DownloaderModel::noteSetupMessage", "DownloaderModel::addObserver",
                                             "DownloaderModel::removeObserver"};
  EXPECT_EQ(caught, expected);
}

// The older per-language key applies to every edition but version 4 and 64-bit, only in "tw" and "kr".
TEST(InstallFolderRules, TheMarketDecidesTheKeysAndTheDefaultFolder) {
  using config::PackageKind;
  struct Case {
    const wchar_t* language;
    PackageKind kind;
    const wchar_t* legacyKey;
  };
  const Case cases[] = {
      {L"tw", PackageKind::Version9, L"Software\\Pellmark\\vuradaza-tw"},
      {L"kr", PackageKind::Version3, L"Software\\Pellmark\\vuradaza-kr"},
      {L"kr", PackageKind::VK, L"Software\\Pellmark\\vuradaza-kr"},
      {L"tw", PackageKind::Version4, L""},
      {L"kr", PackageKind::Bit64, L""},
      {L"en", PackageKind::Version9, L""},
      {L"TW", PackageKind::Version9, L""},
  };
  // The language is matched case-sensitively, so "TW" gets no per-language key, and the registry
  // key and default subfolder always equal config's free functions for the same language and
  // edition.
  for (const Case& c : cases) {
    const installfolder::MarketFolder m = installfolder::marketFolderFor(c.language, c.kind);
    EXPECT_EQ(m.legacyKey, c.legacyKey) << utility::toNarrow(c.language) << " " << static_cast<int>(c.kind);
    EXPECT_EQ(m.registryKey, config::installDirRegistryKey(c.language, c.kind));
    EXPECT_EQ(m.defaultSubfolder, config::defaultInstallSubfolder(c.language, c.kind));
  }
}

// An older key that names nothing still replaces a folder already chosen; the edition's key then
// decides, and the best drive only when that names nothing either.
TEST(InstallFolderRules, TheStartupChoiceReadsTheKeysInOrder) {
  FakeMachine machine;
  // The fields are the per-language key, the edition's key and the default subfolder, in that
  // order.
  installfolder::MarketFolder market{L"Legacy", L"Edition", L"Orvane\\Orvane9\\"};
  machine.installDirs[L"Edition"] = L"E:\\Edition\\";
  installfolder::StartupChoice c = installfolder::chooseAtStartup(L"F:\\Before\\", market, machine.sources());
  // The per-language key names nothing, so the edition's key is read next and decides both the
  // path and the registry path.
  EXPECT_EQ(c.path, L"E:\\Edition\\");
  EXPECT_EQ(c.registryPath, L"E:\\Edition\\");
  EXPECT_EQ(machine.keysRead, (std::vector<std::wstring>{L"Legacy", L"Edition"}));

  // With no per-language key and a folder already chosen, no key is read and that folder stays.
  market.legacyKey.clear();
  machine.keysRead.clear();
  c = installfolder::chooseAtStartup(L"F:\\Before\\", market, machine.sources());
  EXPECT_EQ(c.path, L"F:\\Before\\");  // kept: it stands for the registry's answer
  EXPECT_TRUE(machine.keysRead.empty());

  machine.installDirs.clear();
  machine.existing.insert(L"D:\\Orvane\\Orvane9\\\\vuradaza.exe");
  c = installfolder::chooseAtStartup(L"", market, machine.sources());
  EXPECT_EQ(c.path, L"D:\\Orvane\\Orvane9\\");
  EXPECT_EQ(c.registryPath, L"");
  EXPECT_EQ(c.recommended, L"D:\\Orvane\\Orvane9\\");
  EXPECT_TRUE(c.recommendedIsSsd);
  EXPECT_TRUE(c.playerFound);
}

TEST(InstallFolderRules, TheFolderNamesItsFiles) {
  // The second argument sets existingPlayer directly; each file name is joined with inFolder, so a
  // trailing separator on the folder is not doubled.
  const InstallFolder f(L"C:\\Orvane", true);
  EXPECT_TRUE(f.existingPlayer());
  EXPECT_EQ(f.mainExe(), L"C:\\Orvane\\vuradaza.exe");
  EXPECT_EQ(f.vmsFolder(), L"C:\\Orvane\\vms\\");
  EXPECT_EQ(f.configFile(), L"C:\\Orvane\\vms\\config\\dezarad.config");
  EXPECT_EQ(f.dataFolder(), L"C:\\Orvane\\data\\");
  EXPECT_EQ(InstallFolder(L"C:\\Orvane\\").dataFolder(), L"C:\\Orvane\\data\\");
}

// A part's job flag: busy from the request until the job is gone, whether it ran or was dropped unrun
// at the worker's stop (the model's downloadIdle and queryIdle read it).
TEST(JobFlagTest, ClearsWhenTheJobRanOrWasDroppedUnrun) {
  // Each mark() copy captured by a job keeps the flag busy until that job's function object is
  // destroyed, whether it ran or not.
  JobFlag flag;
  utility::SequencedWorker worker("jobs");
  ASSERT_TRUE(worker.start());
  // A manual-reset event holds the first job; the 20-second wait only bounds how long the test can
  // hang.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> started{false};
  std::atomic<int> runs{0};
  ASSERT_TRUE(worker.post([&, mark = flag.mark()] {
    started = true;
    WaitForSingleObject(gate, 20000);
    ++runs;
  }));
  ASSERT_TRUE(worker.post([&, mark = flag.mark()] { ++runs; }));
  EXPECT_TRUE(flag.busy());
  // waitIdle times out and returns false while marks are alive.
  EXPECT_FALSE(flag.waitIdle(50));
  // Waiting until the first job is running makes sure the stop request arrives while it runs, so
  // the second job is dropped every time.
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  worker.requestStop();  // the second job is dropped once the first returns
  SetEvent(gate);
  EXPECT_TRUE(worker.stop(10000));
  // Only the first job ran, yet the flag is idle, because dropping the second job released its
  // mark.
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(flag.busy());
  EXPECT_TRUE(flag.waitIdle(0));
  CloseHandle(gate);
}
