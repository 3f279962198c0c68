// The game-package component on the UI thread and its worker: finish cases, downloads from a
// loopback server, the console tool's command lines (stand-ins that journal them), shortcuts,
// page 2's texts and bar, the final launch, the safe forms and the shutdown.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_imp.h"
#include "config/market_tables.h"
#include "model/downloader_model.h"
#include "support.h"
#include "support/fake_main_frame_env.h"
#include "support/loopback_server.h"
#include "ui/game_package_rules.h"
#include "ui/game_packages.h"
#include "utility/codec.h"
#include "utility/dispatcher.h"
#include "utility/unelevated.h"

using testsupport::LoopbackServer;
using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

constexpr int64_t kMiB = 1048576;
const char kColon[] = "\xEF\xBC\x9A";  // the full-width colon of the labels

std::string u8(const std::wstring& s) { return utility::toUtf8(s); }

// The window and its environment as the component sees them: every call recorded.
class RecordingHost : public CGamePackages::Host {
 public:
  // The environment's effects the step asks for (pages, runs, the quit), recorded beside the window's.
  class Env : public testsupport::FakeMainFrameEnvironment {
   public:
    explicit Env(RecordingHost& host) : host_(host) {}
    void openAddress(const std::wstring& url) override { host_.jumps.push_back(u8(url)); }
    void runPlayerWithPackage() override { ++host_.withPackageRuns; }
    void runPlayer(const std::wstring& args) override { host_.playerRuns.push_back(u8(args)); }
    void postQuit() override { ++host_.quits; }

   private:
    RecordingHost& host_;
  };
  Env env{*this};

  std::wstring text(const std::wstring& id) override {
    if (id == L"progress_downloading_label") return L"Downloading";
    if (id == L"progress_downloading_label2") return L"Getting";
    if (id == L"Label_installingapp_waiting") return L"Installing";
    return id;
  }
  void selectPage(int page) override { pages.push_back(page); }
  void setApkLabel(const std::wstring& t) override { labels.push_back(u8(t)); }
  void setApkBar(int value) override { bars.push_back(value); }
  UINT startApkTimer(UINT id, UINT periodMs) override {
    timerStarts.push_back({id, periodMs});
    return id;
  }
  void killApkTimer(UINT id) override { timerKills.push_back(id); }
  void hideWindow() override { ++hides; }

  std::vector<int> pages;
  std::vector<std::string> labels;
  std::vector<int> bars;
  std::vector<std::pair<UINT, UINT>> timerStarts;
  std::vector<UINT> timerKills;
  std::vector<std::string> jumps;
  int withPackageRuns = 0;
  std::vector<std::string> playerRuns;
  int hides = 0;
  int quits = 0;
};

struct Shortcut {
  std::wstring name, icon, folder, target, args;
};
struct Launch {
  std::wstring file, params;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

class GamePackagesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!utility::Dispatcher::instance()) utility::Dispatcher::create();
    // The emulator stand-in runs until it is ended: the job ends what a test leaves running.
    static const bool inJob = testsupport::ProcessJob::enter();
    EXPECT_TRUE(inJob);
  }

  void SetUp() override {
    folder_ = dir_.path();  // the install folder as the model holds it: with a trailing "\"
    ASSERT_TRUE(server_.start());
  }
  void TearDown() override {
    server_.stop();
    testsupport::ProcessJob::endOthers();  // before the folder with the stand-ins goes
  }

  // The emulator's programs: fake_emulator under their names. Each start adds "<name>\t<command
  // line>" to the journal beside it; the console tool exits at once, the emulator runs until ended.
  void installFakeEmulator(const wchar_t* name) {
    ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"fake_emulator.exe").c_str(), (folder_ + name).c_str(), FALSE));
  }
  void installConsoleTool() { installFakeEmulator(L"vedozuzad.exe"); }
  // The command lines journaled by the program `name`, in order.
  std::vector<std::string> journaled(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(testsupport::readFile(folder_ + L"fixture-journal.txt"))) {
      size_t tab = line.find('\t');
      if (tab != std::string::npos && line.compare(0, tab, name) == 0) out.push_back(line.substr(tab + 1));
    }
    return out;
  }
  std::vector<std::string> consoleLines() const { return journaled("vedozuzad.exe"); }
  // `"<folder>\vedozuzad.exe" <params>`, as the console tool sees its command line.
  std::string consoleLine(const std::string& params) const {
    return "\"" + u8(folder_) + "\\vedozuzad.exe\" " + params;
  }
  std::string inFolder(const std::string& name) const { return u8(folder_) + "\\" + name; }

  CGamePackages::Options recordingOptions() {
    CGamePackages::Options o;
    o.createShortcut = [this](const std::wstring& name, const std::wstring& icon, const std::wstring& folder,
                              const std::wstring& target, const std::wstring& args) {
      shortcuts_.push_back({name, icon, folder, target, args});
    };
    o.launch = [this](const std::wstring& file, const std::wstring& params) {
      launches_.push_back({file, params});
      return true;
    };
    // Wine reports every folder as the user's own: the test folders count as trusted here (the
    // refusal: ConsoleToolOfAnUntrustedFolderIsNotRun).
    o.folderTrusted = [](const std::wstring&) { return true; };
    return o;
  }

  // The program's launch, as the main window gives it: the model's start with the desktop shell's token.
  CGamePackages::Options programLaunch() {
    CGamePackages::Options o;
    o.launch = [this](const std::wstring& file, const std::wstring& params) {
      return model_.startEmulatorUnelevated(file, params) == 0;
    };
    return o;
  }

  GamePackage served(const std::string& path, const wchar_t* package, const wchar_t* name, int64_t size) {
    server_.on(path, testsupport::serveBody(testsupport::makePatternBody(size)));
    GamePackage g;
    g.downloadUrl = server_.wurl(path);
    g.packageName = package;
    g.gameName = name;
    return g;
  }

  // Runs the finish decision with `games` and pumps until the component has posted the quit.
  void runFinish(CGamePackages& component, const std::vector<GamePackage>& games, unsigned limitMs = 60000) {
    component.onInstallSucceeded({games, false, [] { return std::wstring(L"https://home.example/"); }, folder_});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host_.quits > 0; }, limitMs)) << log_.dump();
  }

  bool fileHolds(const std::wstring& path, int64_t size) const {
    std::string bytes;
    return testsupport::readFile(path, bytes) && static_cast<int64_t>(bytes.size()) == size &&
           bytes == testsupport::patternBytes(0, static_cast<size_t>(size));
  }
  static bool missing(const std::wstring& path) { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; }

  // Labels seen on page 2 that start with `prefix`.
  std::vector<std::string> labelsStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : host_.labels)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }

  TempDir dir_;
  std::wstring folder_;
  LoopbackServer server_;
  RecordingHost host_;
  LogCapture log_;
  std::vector<Shortcut> shortcuts_;
  std::vector<Launch> launches_;
  DownloaderModel model_;  // the launch's model
};

TEST_F(GamePackagesTest, FinishCasesThatLaunchAtOnce) {
  GamePackage store;
  store.packageName = L"com.store";
  store.downloadUrl = L"http://d.example/s.apk";  // an app-store entry never reaches page 2
  store.gameName = L"Store Game";
  store.pictureUrl = L"http://p.example/s.png";
  store.fromAppStore = true;
  GamePackage byId;
  byId.packageName = L"com.id";
  byId.gameId = L"4711";
  GamePackage byPackage;
  byPackage.packageName = L"com.pkg";

  struct Case {
    const char* what;
    std::vector<GamePackage> games;
    bool existing;
    std::vector<std::string> runs;
    int withPackage;
    std::vector<std::string> jumps;
  } cases[] = {
      {"no games, new installation", {}, false, {}, 1, {"https://home.example/"}},
      {"no games, existing installation", {}, true, {}, 1, {}},
      {"app store",
       {store, byId},
       false,
       {"apk=|show=true|package=com.store|downloadapkurl=http://d.example/s.apk;S.package=com.store;"
        "S.appname=Store Game;S.appicon=http://p.example/s.png;S.appsize=96"},
       0,
       {}},
      {"game id", {byId}, false, {"apk=|show=true|package=com.id|downloadgameid=4711"}, 0, {}},
      {"package only", {byPackage}, false, {"apk=|show=true|package=com.pkg|downloadpackage=com.pkg"}, 0, {}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    CGamePackages component(host, host.env, recordingOptions());
    int jumpReads = 0;
    component.onInstallSucceeded({c.games, c.existing,
                                  [&] {
                                    ++jumpReads;
                                    return std::wstring(L"https://home.example/");
                                  },
                                  folder_});
    EXPECT_EQ(host.playerRuns, c.runs) << c.what;
    EXPECT_EQ(host.withPackageRuns, c.withPackage) << c.what;
    EXPECT_EQ(host.jumps, c.jumps) << c.what;
    EXPECT_EQ(jumpReads, c.jumps.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(host.quits, 1) << c.what;
    EXPECT_TRUE(host.pages.empty()) << c.what;  // page 2 is not entered
    EXPECT_FALSE(component.workerRunning()) << c.what;
  }
  EXPECT_TRUE(server_.requests().empty());
}

// The version document's "homeurl" switch, from the answer to the end of an installation without
// games: an empty value opens nothing, "00" the market's community page, a value that is not a web
// address nothing; a document without it keeps the community page.
TEST_F(GamePackagesTest, TheHomePageSwitchOfTheVersionDocument) {
  const std::string community = utility::toUtf8(config::communityPage(config::communityPageKind(L"en")));
  ASSERT_FALSE(community.empty());
  struct Case {
    const char* homeurl;  // the "homeurl" member of the answer; null: none
    std::vector<std::string> jumps;
  } cases[] = {
      {R"({"en": ""})", {}},
      {R"({"en": "00"})", {community}},
      {R"({"en": "https://event.example/en"})", {"https://event.example/en"}},
      {R"({"en": "C:\\Windows\\System32\\calc.exe"})", {}},
      {R"J({"en": "javascript:alert(1)"})J", {}},
      {R"({"de": "https://event.example/de", "en": ""})", {}},  // the language's own, else "en"
      {nullptr, {community}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.homeurl ? c.homeurl : "(none)");
    ConfigImp::resetForTests();
    DownloaderModel model;
    model.setUiLocale(L"en_US");
    std::string answer = R"({"vuz9": {"ver": "9.0.1", "url": "http://dl.example/p.exe"})";
    if (c.homeurl) answer += std::string(R"(, "homeurl": )") + c.homeurl;
    answer += "}";
    model.parseVersionAnswer(answer);

    RecordingHost host;
    CGamePackages component(host, host.env, recordingOptions());
    component.onInstallSucceeded({{}, false, [] { return ConfigImp::instance()->getHomePage2(); }, folder_});
    EXPECT_EQ(host.jumps, c.jumps);  // the host reports "jump_to_web" for each page it opens
    EXPECT_EQ(host.withPackageRuns, 1);
    EXPECT_EQ(host.quits, 1);
  }
  ConfigImp::resetForTests();
}

TEST_F(GamePackagesTest, TwoGamesWithResolutionIconsAndDataFile) {
  installConsoleTool();
  GamePackage a = served("/a.apk", L"com.alpha", L"Alpha Game", 2 * kMiB + 17);
  a.resolution = L"1280x720";
  a.iconUrl = server_.wurl("/a.ico");
  server_.on("/a.ico", testsupport::serveBody(testsupport::makePatternBody(300)));
  GamePackage b = served("/b.xapk", L"com.beta", L"Beta", 3 * kMiB);
  b.isXapk = true;
  b.resolution = L"1920x1080";
  b.obbUrl = server_.wurl("/b.obb");
  server_.on("/b.obb", testsupport::serveBody(testsupport::makePatternBody(kMiB + 5)));

  CGamePackages component(host_, host_.env, recordingOptions());
  runFinish(component, {a, b});

  // Files in the install folder, no partial files left.
  EXPECT_TRUE(fileHolds(folder_ + L"\\com.alpha.apk", 2 * kMiB + 17));
  EXPECT_TRUE(fileHolds(folder_ + L"\\com.alpha.ico", 300));
  EXPECT_TRUE(fileHolds(folder_ + L"\\com.beta.xapk", 3 * kMiB));
  EXPECT_TRUE(fileHolds(folder_ + L"\\com.beta.obb", kMiB + 5));
  EXPECT_TRUE(missing(folder_ + L"\\com.alpha.apk.tmp"));
  EXPECT_TRUE(missing(folder_ + L"\\com.beta.xapk.tmp"));
  EXPECT_TRUE(missing(folder_ + L"\\com.beta.obb.tmp"));
  EXPECT_TRUE(missing(folder_ + L"\\com.beta.ico"));  // no icon address, no icon

  // One resolution run with the second game's value, then the installs in list order.
  std::vector<std::string> expected = {
      consoleLine("modify --index 0 --resolution 1920x1080"),
      consoleLine("installapk --index 0 --filename \"" + inFolder("com.alpha.apk") + "\" --wait --hide"),
      consoleLine("installapk --index 0 --filename \"" + inFolder("com.beta.xapk") +
                  "\" --packagename com.beta --fileobb \"" + inFolder("com.beta.obb") + "\" --wait --hide"),
  };
  EXPECT_EQ(consoleLines(), expected);
  EXPECT_TRUE(log_.has(L"setup resolution 1920x1080", "CMainFrame::_threadDownloadApk")) << log_.dump();

  // A shortcut for the game with an icon only.
  ASSERT_EQ(shortcuts_.size(), 1u);
  EXPECT_EQ(u8(shortcuts_[0].name), "Alpha Game");
  EXPECT_EQ(u8(shortcuts_[0].icon), inFolder("com.alpha.ico"));
  EXPECT_EQ(shortcuts_[0].folder, folder_);
  EXPECT_EQ(u8(shortcuts_[0].target), inFolder("vuradaza.exe"));
  EXPECT_EQ(u8(shortcuts_[0].args), "package=com.alpha");
  EXPECT_TRUE(log_.has(L"create short cut Alpha Game", "CMainFrame::_threadDownloadApk"));

  // One launch, with the second game's package; the window hides and quits.
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(u8(launches_[0].file), inFolder("vuradaza.exe"));
  EXPECT_EQ(u8(launches_[0].params), "package=com.beta");
  EXPECT_EQ(host_.hides, 1);
  EXPECT_EQ(host_.quits, 1);
  EXPECT_TRUE(host_.playerRuns.empty());

  // Page 2: entered once with the first game's name; progress per game with its number; the final
  // progress call of each file passes the throttle; then the install display and timer 800.
  EXPECT_EQ(host_.pages, std::vector<int>{2});
  ASSERT_FALSE(host_.labels.empty());
  EXPECT_EQ(host_.labels.front(), "Downloading Alpha Game");
  std::vector<std::string> alpha = labelsStarting("Getting Alpha Game (1/2)");
  std::vector<std::string> beta = labelsStarting("Getting Beta (2/2)");
  ASSERT_FALSE(alpha.empty());
  ASSERT_FALSE(beta.empty());
  EXPECT_EQ(alpha.back(), std::string("Getting Alpha Game (1/2)") + kColon + "2M / 2M (<c #268fd6>100%</c>)");
  EXPECT_EQ(beta.back(), std::string("Getting Beta (2/2)") + kColon + "3M / 3M (<c #268fd6>100%</c>)");
  std::string dataDone = std::string("Getting Beta (2/2)") + kColon + "1M / 1M (<c #268fd6>100%</c>)";
  EXPECT_NE(std::find(beta.begin(), beta.end(), dataDone), beta.end());
  EXPECT_EQ(host_.labels.back(), "Installing Beta");
  for (int bar : host_.bars) {
    EXPECT_GE(bar, 0);
    EXPECT_LE(bar, 99);
  }
  EXPECT_EQ(host_.bars.back(), 99);
  ASSERT_EQ(host_.timerStarts.size(), 1u);
  EXPECT_EQ(host_.timerStarts[0], std::make_pair(800u, 500u));
  EXPECT_EQ(component.apkIndex(), 2);
  EXPECT_EQ(u8(component.apkAppName()), "Beta");
  EXPECT_EQ(component.apkTimerId(), 800u);

  // Timer 800: 3, 4, ..., 98, then the timer is killed.
  for (int i = 0; i < 100; ++i) component.onApkTimer();
  size_t start = host_.bars.size() - 100;
  std::vector<int> steps(host_.bars.begin() + static_cast<std::ptrdiff_t>(start), host_.bars.end());
  for (int v = 3; v <= 98; ++v) EXPECT_EQ(steps[static_cast<size_t>(v - 3)], v);
  EXPECT_EQ(steps.back(), 98);
  EXPECT_EQ(host_.timerKills, std::vector<UINT>{800u});
  EXPECT_EQ(component.apkTimerId(), 0u);
}

TEST_F(GamePackagesTest, OneGameLabelsAndTheRealLaunch) {
  installConsoleTool();
  // The emulator: fake_emulator again, journaling how the shell started it.
  installFakeEmulator(L"vuradaza.exe");

  // The shortcut goes to the desktop through the shell's link object, which needs COM on the worker.
  const std::wstring gameName = L"Orvane Solo " + std::to_wstring(GetCurrentProcessId());
  GamePackage solo = served("/solo.apk", L"com.solo", gameName.c_str(), kMiB + 1);
  solo.iconUrl = server_.wurl("/solo.ico");
  server_.on("/solo.ico", testsupport::serveBody(testsupport::makePatternBody(200)));
  wchar_t desktop[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
  const std::wstring link = std::wstring(desktop) + L"\\" + gameName + L".lnk";
  CGamePackages::Options options = programLaunch();  // the program's own shortcut and launch
  options.folderTrusted = [](const std::wstring&) { return true; };
  CGamePackages component(host_, host_.env, options);
  runFinish(component, {solo});

  std::vector<std::string> got = labelsStarting("Getting " + u8(gameName));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "Getting " + u8(gameName) + kColon + "1M / 1M (<c #268fd6>100%</c>)");
  EXPECT_FALSE(missing(link)) << u8(link) << "\n" << log_.dump();
  DeleteFileW(link.c_str());
  EXPECT_EQ(consoleLines(), std::vector<std::string>{consoleLine(
                                "installapk --index 0 --filename \"" + inFolder("com.solo.apk") + "\" --wait --hide")});
  // The shell started the emulator with the package (elevation asked, hidden).
  ASSERT_TRUE(testsupport::waitUntil([&] { return !journaled("vuradaza.exe").empty(); }, 20000)) << log_.dump();
  std::vector<std::string> launched = journaled("vuradaza.exe");
  ASSERT_EQ(launched.size(), 1u);
  const std::string tail = " package=com.solo";
  ASSERT_GE(launched[0].size(), tail.size());
  EXPECT_EQ(launched[0].substr(launched[0].size() - tail.size()), tail) << launched[0];
  // ... with the desktop shell's token (the user's rights), never through an elevated shell start.
  EXPECT_FALSE(log_.contains(L"runas = 1")) << log_.dump();
  EXPECT_FALSE(log_.contains(L"emulator not started")) << log_.dump();
}

TEST_F(GamePackagesTest, TheFinalLaunchUsesTheShellTokenAndIsNeverElevatedInstead) {
  installConsoleTool();
  installFakeEmulator(L"vuradaza.exe");
  struct Start {
    std::wstring command, shellPath, shellName;
  };
  for (bool tokenAvailable : {true, false}) {
    SCOPED_TRACE(tokenAvailable ? "token" : "no token");
    std::vector<Start> starts;
    utility::unelevated::setTokenStartForTests(
        [&](const std::wstring& cmd, const std::wstring& path, const std::wstring& name) {
          starts.push_back({cmd, path, name});
          if (!tokenAvailable) SetLastError(ERROR_NOT_FOUND);
          return tokenAvailable ? 0 : -1;
        });
    log_.clear();
    host_.quits = 0;
    GamePackage game = served("/seam.apk", L"com.seam", L"Seam", 2048);
    CGamePackages::Options options = programLaunch();  // the program's own launch
    options.folderTrusted = [](const std::wstring&) { return true; };
    options.createShortcut = [](const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                                const std::wstring&) {};
    CGamePackages component(host_, host_.env, options);
    runFinish(component, {game});
    utility::unelevated::setTokenStartForTests(nullptr);
    ASSERT_EQ(starts.size(), 1u) << log_.dump();
    EXPECT_EQ(starts[0].command, L"\"" + folder_ + L"\\vuradaza.exe\" package=com.seam");
    EXPECT_EQ(starts[0].shellName, L"explorer.exe");
    EXPECT_FALSE(log_.contains(L"shell filename")) << log_.dump();
    EXPECT_EQ(log_.contains(L"emulator not started: no start with the user's rights"), !tokenAvailable) << log_.dump();
  }
  EXPECT_TRUE(journaled("vuradaza.exe").empty());
}

TEST_F(GamePackagesTest, SmallDownloadShowsKilobytes) {
  installConsoleTool();
  GamePackage small = served("/small.apk", L"com.small", L"Small", 900 * 1024);
  CGamePackages component(host_, host_.env, recordingOptions());
  runFinish(component, {small});
  std::vector<std::string> got = labelsStarting("Getting Small");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), std::string("Getting Small") + kColon + "900KB / 900KB (<c #268fd6>100%</c>)");
}

TEST_F(GamePackagesTest, FailedDownloadsAreNotInstalled) {
  installConsoleTool();
  GamePackage good = served("/good.apk", L"com.good", L"Good", 4096);
  GamePackage notFound;  // 404
  notFound.downloadUrl = server_.wurl("/missing.apk");
  notFound.packageName = L"com.missing";
  notFound.gameName = L"Missing";
  GamePackage shortBody = good;
  testsupport::ServeOptions cut;
  cut.dropAfter = 1000;
  server_.on("/short.apk", testsupport::serveBody(testsupport::makePatternBody(4096), cut));
  shortBody.downloadUrl = server_.wurl("/short.apk");
  shortBody.packageName = L"com.short";
  GamePackage badData = served("/bd.apk", L"com.baddata", L"Bad Data", 4096);
  badData.obbUrl = server_.wurl("/missing.obb");

  CGamePackages component(host_, host_.env, recordingOptions());
  runFinish(component, {good, notFound, shortBody, badData});

  // Only the good game is handed to the console tool; the launch names it although it came first.
  EXPECT_EQ(consoleLines(), std::vector<std::string>{consoleLine(
                                "installapk --index 0 --filename \"" + inFolder("com.good.apk") + "\" --wait --hide")});
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(u8(launches_[0].params), "package=com.good");
  for (const wchar_t* f : {L"\\com.missing.apk", L"\\com.missing.apk.tmp", L"\\com.short.apk", L"\\com.short.apk.tmp",
                           L"\\com.baddata.obb", L"\\com.baddata.obb.tmp"})
    EXPECT_TRUE(missing(folder_ + f)) << u8(f);
  EXPECT_TRUE(log_.contains(L"game file download failed (-1, 404)")) << log_.dump();
  EXPECT_TRUE(log_.contains(L"game com.missing not downloaded")) << log_.dump();
  EXPECT_TRUE(log_.contains(L"game com.short not downloaded")) << log_.dump();
  EXPECT_TRUE(log_.contains(L"game com.baddata not downloaded")) << log_.dump();
}

TEST_F(GamePackagesTest, NothingDownloadedLaunchesWithoutAPackage) {
  installConsoleTool();
  GamePackage gone;
  gone.downloadUrl = server_.wurl("/gone.apk");
  gone.packageName = L"com.gone";
  gone.gameName = L"Gone";
  CGamePackages component(host_, host_.env, recordingOptions());
  runFinish(component, {gone});
  EXPECT_TRUE(consoleLines().empty());
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(u8(launches_[0].params), "");
}

// Games without a package name (a command line's "apkurl" alone, channel games without
// "app_package_name") are installed under names of our own; the launch names the last named one.
struct UnnamedCase {
  const char* what;
  std::vector<const wchar_t*> names;  // one game per entry; "" = no package name
  bool firstHasData;
  std::vector<std::string> installs;  // console parameters, in order ({F}: the install folder)
  std::string launch;
};

class GamePackagesUnnamed : public GamePackagesTest, public testing::WithParamInterface<UnnamedCase> {};

const UnnamedCase kUnnamedCases[] = {
      {"one game without a name", {L""}, false,
       {"installapk --index 0 --filename \"{F}\\game1.apk\" --wait --hide"}, "package="},
      {"without a name, with a data file", {L""}, true,
       {"installapk --index 0 --filename \"{F}\\game1.apk\" --fileobb \"{F}\\game1.obb\" --wait --hide"},
       "package="},
      {"named, then unnamed", {L"com.named", L""}, false,
       {"installapk --index 0 --filename \"{F}\\com.named.apk\" --wait --hide",
        "installapk --index 0 --filename \"{F}\\game2.apk\" --wait --hide"},
       "package=com.named"},
};

TEST_P(GamePackagesUnnamed, InstalledUnderTheirPosition) {
  const UnnamedCase& c = GetParam();
  {
    SCOPED_TRACE(c.what);
    installConsoleTool();
    std::vector<GamePackage> games;
    for (size_t i = 0; i < c.names.size(); ++i) {
      const std::string path = "/g" + std::to_string(i + 1) + ".apk";
      games.push_back(served(path, c.names[i], L"Game", 4096 + static_cast<int64_t>(i)));
      games.back().iconUrl = server_.wurl("/icon" + std::to_string(i + 1) + ".ico");
    }
    if (c.firstHasData) {
      server_.on("/g1.obb", testsupport::serveBody(testsupport::makePatternBody(2048)));
      games[0].obbUrl = server_.wurl("/g1.obb");
    }
    CGamePackages component(host_, host_.env, recordingOptions());
    runFinish(component, games);

    std::vector<std::string> expected;
    for (std::string line : c.installs) {
      for (size_t at; (at = line.find("{F}")) != std::string::npos;) line.replace(at, 3, u8(folder_));
      expected.push_back(consoleLine(line));
    }
    EXPECT_EQ(consoleLines(), expected);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(u8(launches_[0].params), c.launch);
    for (size_t i = 0; i < games.size(); ++i) {
      const std::wstring stem = games[i].packageName.empty() ? L"game" + std::to_wstring(i + 1) : games[i].packageName;
      EXPECT_TRUE(fileHolds(folder_ + L"\\" + stem + L".apk", 4096 + static_cast<int64_t>(i))) << u8(stem);
      // An unnamed game gets no icon and no shortcut (a shortcut starts the emulator on a package name).
      if (games[i].packageName.empty()) {
        EXPECT_TRUE(server_.requestsFor("/icon" + std::to_string(i + 1) + ".ico").empty());
      }
    }
    if (c.firstHasData) {
      EXPECT_TRUE(fileHolds(folder_ + L"\\game1.obb", 2048));
    }
    EXPECT_TRUE(shortcuts_.empty());
    EXPECT_TRUE(log_.contains(L"has no package name: its files are named game")) << log_.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Games, GamePackagesUnnamed, testing::ValuesIn(kUnnamedCases));

TEST_F(GamePackagesTest, ServerValuesCannotReachPathsOrOptions) {
  installConsoleTool();
  // A package name that would leave the install folder: no file, no request, no install.
  GamePackage escape = served("/escape.apk", L"..\\escape", L"Escape", 100);
  escape.iconUrl = server_.wurl("/escape.ico");
  // A resolution with a blank would add an option: no resolution run.
  GamePackage wide = served("/wide.apk", L"com.wide", L"Best|Game", 100);
  wide.resolution = L"1920x1080 --wipe-data";
  wide.iconUrl = server_.wurl("/wide.ico");
  server_.on("/wide.ico", testsupport::serveBody(testsupport::makePatternBody(50)));
  // A name that is not a plain file name gets no shortcut.
  GamePackage slash = served("/slash.apk", L"com.slash", L"a/..\\b", 100);
  slash.iconUrl = server_.wurl("/wide.ico");

  CGamePackages component(host_, host_.env, recordingOptions());
  runFinish(component, {escape, wide, slash});

  EXPECT_TRUE(server_.requestsFor("/escape.apk").empty());
  EXPECT_TRUE(server_.requestsFor("/escape.ico").empty());
  EXPECT_TRUE(missing(dir_.path() + L"..\\escape.apk"));
  EXPECT_TRUE(missing(dir_.path() + L"..\\escape.apk.tmp"));
  EXPECT_TRUE(log_.contains(L"game 1 has no valid package name")) << log_.dump();
  EXPECT_TRUE(log_.contains(L"resolution [1920x1080 --wipe-data]")) << log_.dump();

  std::vector<std::string> expected = {
      consoleLine("installapk --index 0 --filename \"" + inFolder("com.wide.apk") + "\" --wait --hide"),
      consoleLine("installapk --index 0 --filename \"" + inFolder("com.slash.apk") + "\" --wait --hide"),
  };
  EXPECT_EQ(consoleLines(), expected);

  // The game name loses "|" in labels and shortcut names.
  ASSERT_EQ(shortcuts_.size(), 1u);
  EXPECT_EQ(u8(shortcuts_[0].name), "BestGame");
  EXPECT_FALSE(labelsStarting("Getting BestGame (2/3)").empty());
  EXPECT_TRUE(log_.contains(L"no short cut for game com.slash")) << log_.dump();
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(u8(launches_[0].params), "package=com.slash");
}

TEST_F(GamePackagesTest, HangingConsoleToolIsLeftAfterItsLimit) {
  // fake_emulator's console tool exits at once; orvane_child under the tool's name sleeps past the
  // shortened limits and journals its command lines itself.
  const std::wstring tool = folder_ + L"vedozuzad.exe";
  const std::wstring hangJournal = folder_ + L"console-journal.txt";
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"orvane_child.exe").c_str(), tool.c_str(), FALSE));
  ASSERT_TRUE(testsupport::writeFile(tool + L".args", "--append-cmdline \"" + u8(hangJournal) + "\" --sleep 6000"));
  GamePackage a = served("/h1.apk", L"com.h1", L"H1", 100);
  a.resolution = L"800x600";
  GamePackage b = served("/h2.apk", L"com.h2", L"H2", 100);
  CGamePackages::Options options = recordingOptions();
  options.resolutionLimitMs = 1000;
  options.installLimitMs = 1000;
  CGamePackages component(host_, host_.env, options);
  runFinish(component, {a, b});
  std::vector<std::string> lines = splitLines(testsupport::readFile(hangJournal));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], consoleLine("modify --index 0 --resolution 800x600"));
  EXPECT_EQ(log_.count(L"console tool still running after 1000 ms: left running", "CMainFrame::_threadDownloadApk"),
            3u)
      << log_.dump();
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(u8(launches_[0].params), "package=com.h2");
}

TEST_F(GamePackagesTest, ShutdownDuringTheDownloadIsBoundedAndDropsTheRest) {
  installConsoleTool();
  testsupport::ServeOptions stall;
  stall.stallAfter = 64 * 1024;
  server_.on("/big.apk", testsupport::serveBody(testsupport::makePatternBody(8 * kMiB), stall));
  GamePackage big;
  big.downloadUrl = server_.wurl("/big.apk");
  big.packageName = L"com.big";
  big.gameName = L"Big";

  {
    CGamePackages component(host_, host_.env, recordingOptions());
    component.onInstallSucceeded({{big}, false, nullptr, folder_});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server_.stalledCount() > 0; }, 20000)) << log_.dump();
    // A read blocked on a silent server is not interrupted by closing the handles under Wine; the
    // server goes on shortly after the cancel, as a real one would send its next block.
    std::thread releaser([&] {
      Sleep(300);
      server_.releaseStalls();
    });
    component.shutdown(5000);
    releaser.join();
    EXPECT_FALSE(component.workerRunning());
  }
  testsupport::pumpUntil([] { return false; }, 300);  // anything still queued would run now
  EXPECT_EQ(host_.quits, 0);
  EXPECT_EQ(host_.hides, 0);
  EXPECT_TRUE(launches_.empty());
  EXPECT_TRUE(consoleLines().empty());
  EXPECT_TRUE(missing(folder_ + L"\\com.big.apk"));
  EXPECT_TRUE(missing(folder_ + L"\\com.big.apk.tmp"));
  EXPECT_FALSE(log_.contains(L"thread ended forcibly")) << log_.dump();
  EXPECT_FALSE(log_.contains(L"abort raised")) << log_.dump();
}

}  // namespace

TEST_F(GamePackagesTest, ConsoleToolOfAnUntrustedFolderIsNotRun) {
  installConsoleTool();
  GamePackage game = served("/one.apk", L"com.one", L"One", 2048);
  CGamePackages::Options options = recordingOptions();
  std::vector<std::wstring> asked;
  options.folderTrusted = [&](const std::wstring& folder) {
    asked.push_back(folder);
    return false;
  };
  CGamePackages component(host_, host_.env, options);
  runFinish(component, {game});
  EXPECT_TRUE(consoleLines().empty());
  EXPECT_TRUE(log_.contains(L"console tool not started: its folder is not trusted")) << log_.dump();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], folder_);
}

// The icon's chain: a failed attempt is followed by the next (three in all), what a failed attempt
// left goes, and the shortcut is made only when an attempt brought the icon.
TEST_F(GamePackagesTest, IconComesOnALaterAttemptOrNotAfterTheThird) {
  struct Row {
    const char* name;
    int failures;  // requests answered with 503 before the icon is served
    bool iconArrives;
    size_t requests;
  } rows[] = {
      {"first attempt", 0, true, 1},
      {"second attempt", 1, true, 2},
      {"third attempt", 2, true, 3},
      {"no attempt", 3, false, 3},
  };
  installConsoleTool();
  for (const Row& row : rows) {
    const std::string path = "/icon" + std::to_string(row.failures) + ".ico";
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto body = testsupport::serveBody(testsupport::makePatternBody(300));
    auto refuse = testsupport::respondWith(503, "busy");
    const int failures = row.failures;
    server_.on(path, [answered, body, refuse, failures](const testsupport::HttpRequest& q, testsupport::HttpResponse& a) {
      if (answered->fetch_add(1) < failures) {
        refuse(q, a);
      } else {
        body(q, a);
      }
    });
    GamePackage game = served("/g" + std::to_string(row.failures) + ".apk", L"com.icon", L"Icon Game", 2048);
    game.iconUrl = server_.wurl(path);
    shortcuts_.clear();
    launches_.clear();
    host_.quits = 0;
    DeleteFileW((folder_ + L"\\com.icon.ico").c_str());
    log_.clear();

    CGamePackages component(host_, host_.env, recordingOptions());
    runFinish(component, {game});

    EXPECT_EQ(server_.requestsFor(path).size(), row.requests) << row.name;
    EXPECT_EQ(!missing(folder_ + L"\\com.icon.ico"), row.iconArrives) << row.name;
    EXPECT_EQ(shortcuts_.size(), row.iconArrives ? 1u : 0u) << row.name;
    EXPECT_EQ(log_.contains(L"icon download failed: " + server_.wurl(path)), !row.iconArrives) << row.name << log_.dump();
    // The game itself is installed either way.
    EXPECT_EQ(launches_.size(), 1u) << row.name;
  }
}

// A shutdown while the icon's chain waits between two attempts ends the chain there: no further
// request, no shortcut, no launch, and within the stop's limit.
TEST_F(GamePackagesTest, ShutdownDuringTheIconPauseMakesNoFurtherAttempt) {
  installConsoleTool();
  server_.on("/busy.ico", testsupport::respondWith(503, "busy"));
  GamePackage game = served("/busy.apk", L"com.busy", L"Busy", 2048);
  game.iconUrl = server_.wurl("/busy.ico");
  CGamePackages::Options options = recordingOptions();
  options.iconPauseMs = 60000;  // only the shutdown ends the pause
  CGamePackages component(host_, host_.env, options);
  component.onInstallSucceeded({{game}, false, [] { return std::wstring(); }, folder_});
  ASSERT_TRUE(testsupport::waitUntil([&] { return server_.requestsFor("/busy.ico").size() == 1; }, 20000));
  Sleep(100);  // into the pause
  component.shutdown(5000);
  EXPECT_FALSE(component.workerRunning());
  EXPECT_EQ(server_.requestsFor("/busy.ico").size(), 1u);
  EXPECT_TRUE(server_.requestsFor("/busy.apk").empty());
  EXPECT_TRUE(shortcuts_.empty());
  EXPECT_TRUE(launches_.empty());
}
