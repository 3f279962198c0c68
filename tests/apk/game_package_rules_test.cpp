// The game-package rules as tables: the finish decision and its launch texts, the field checks,
// file names and console lines, page 2's text and bar, the sink throttle and the install counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/markup.h"
#include "ui/game_package_rules.h"
#include "utility/codec.h"

namespace {

// Converts wide results to UTF-8 so that failed EXPECT_EQ comparisons print readable text; every
// wide comparison below goes through it.
std::string u8(const std::wstring& s) { return utility::toUtf8(s); }

// Sets only the three fields most cases vary, defaulting to an empty download address and the name
// "Game"; each case sets flags such as fromAppStore or gameId itself.
GamePackage game(const wchar_t* package, const wchar_t* url = L"", const wchar_t* name = L"Game") {
  GamePackage g;
  g.packageName = package;
  g.downloadUrl = url;
  g.gameName = name;
  return g;
}

TEST(FinishDecision, CasesAndLaunchTexts) {
  GamePackage store = game(L"com.a", L"http://d.example/a.apk", L"Star Game");
  store.fromAppStore = true;
  store.pictureUrl = L"http://p.example/s.png";
  store.gameId = L"77";  // the store flag decides first

  GamePackage byId = game(L"com.b", L"http://d.example/b.apk");
  byId.gameId = L"12345";

  // A copy of the store entry with only two fields changed; the expected launch text shows the
  // name losing "|", ";", the quotes and the control character, while the whole address is dropped
  // because it carries ";", leaving "downloadapkurl=" empty.
  GamePackage storeDirty = store;
  storeDirty.gameName = L"Bad|Name;\"x\"\x0001!";
  storeDirty.downloadUrl = L"http://d.example/a.apk;S.package=evil";

  GamePackage badId = game(L"com.c");
  // The "|" and "=" would add a launch key of their own, so the case expects the id to count as
  // missing and the text to fall back to downloadpackage.
  badId.gameId = L"1|downloadapkurl=http://evil";

  // Both package name and address are empty, yet the case expects DownloadHere with the name still
  // passed on for page 2.
  GamePackage noName = game(L"", L"");
  noName.gameName = L"Nameless";

  // Each row fixes the input games, whether an installation already existed, and the expected
  // kind, launch text, jump address and page-2 name; any expected field left empty must come back
  // empty.
  struct Case {
    const char* what;
    std::vector<GamePackage> games;
    bool existing;
    apk::FinishKind kind;
    std::wstring launch;
    std::wstring jump;
    std::wstring gameName;
  } cases[] = {
      {"empty list, new installation: jump page", {}, false, apk::FinishKind::NoGames, L"", L"https://home.example/2",
       L""},
      {"empty list, existing installation: no jump page", {}, true, apk::FinishKind::NoGames, L"", L"", L""},
      {"app store entry never reaches page 2", {store, byId}, false, apk::FinishKind::Launch,
       L"apk=|show=true|package=com.a|downloadapkurl=http://d.example/a.apk;S.package=com.a;S.appname=Star Game;"
       L"S.appicon=http://p.example/s.png;S.appsize=96", L"", L""},
      {"game id", {byId}, false, apk::FinishKind::Launch, L"apk=|show=true|package=com.b|downloadgameid=12345", L"", L""},
      {"download address: page 2", {game(L"com.d", L"http://d.example/d.apk", L"Dee")}, false,
       apk::FinishKind::DownloadHere, L"", L"", L"Dee"},
      {"no package name: page 2", {noName}, false, apk::FinishKind::DownloadHere, L"", L"", L"Nameless"},
      {"package name only", {game(L"com.e")}, false, apk::FinishKind::Launch,
       L"apk=|show=true|package=com.e|downloadpackage=com.e", L"", L""},
      {"store values lose what would split the store text", {storeDirty}, false, apk::FinishKind::Launch,
       L"apk=|show=true|package=com.a|downloadapkurl=;S.package=com.a;S.appname=BadNamex!;"
       L"S.appicon=http://p.example/s.png;S.appsize=96", L"", L""},
      {"a game id that would add a launch key counts as absent", {badId}, false, apk::FinishKind::Launch,
       L"apk=|show=true|package=com.c|downloadpackage=com.c", L"", L""},
      {"a \"..\\\" package name counts as absent: page 2", {game(L"..\\evil", L"http://d.example/e.apk", L"E")}, false,
       apk::FinishKind::DownloadHere, L"", L"", L"E"},
  };
  for (const Case& c : cases) {
    // All rows share one jump address, so only the empty list on a new installation expects it
    // back; the same list on an existing installation expects it empty.
    apk::FinishPlan plan = apk::decideFinish(c.games, c.existing, L"https://home.example/2");
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    EXPECT_EQ(u8(plan.launchArgs), u8(c.launch)) << c.what;
    EXPECT_EQ(u8(plan.jumpUrl), u8(c.jump)) << c.what;
    EXPECT_EQ(u8(plan.gameName), u8(c.gameName)) << c.what;
  }
  // Dropped values leave a note for the log.
  EXPECT_FALSE(apk::decideFinish({storeDirty}, false, L"").notes.empty());
  EXPECT_FALSE(apk::decideFinish({badId}, false, L"").notes.empty());
  EXPECT_TRUE(apk::decideFinish({byId}, false, L"").notes.empty());
  // No jump address: nothing to open.
  EXPECT_TRUE(apk::decideFinish({}, false, L"").jumpUrl.empty());
}

// Each field breaks a different rule: a blank in an address, a path that climbs folders,
// separators and control characters in a name, file: and ftp: schemes, an added option after the
// resolution, "=" in the id and "|" in the icon address.
TEST(FieldChecks, FailingFieldsCountAsAbsent) {
  GamePackage g;
  g.downloadUrl = L"http://d.example/a b.apk";
  g.packageName = L"..\\..\\Windows\\evil";
  g.gameName = L"A|B;C\"D\tE\x007F";
  g.pictureUrl = L"file:///c:/x.png";
  g.resolution = L"1920x1080 --wipe";
  g.gameId = L"9=9";
  g.iconUrl = L"http://i.example/x.ico|y";
  g.obbUrl = L"ftp://o.example/x.obb";
  apk::Notes notes;
  GamePackage c = apk::checkedEntry(g, notes);
  EXPECT_EQ(c.downloadUrl, L"");
  EXPECT_EQ(c.packageName, L"");
  // Only the name is cleaned rather than emptied: "A|B;C\"D\tE\x7F" loses "|", ";", the quote, the
  // tab and DEL and becomes "ABCDE".
  EXPECT_EQ(u8(c.gameName), "ABCDE");
  EXPECT_EQ(c.pictureUrl, L"");
  EXPECT_EQ(c.resolution, L"");
  EXPECT_EQ(c.gameId, L"");
  EXPECT_EQ(c.iconUrl, L"");
  EXPECT_EQ(c.obbUrl, L"");
  EXPECT_EQ(notes.size(), 7u);

  // Values that must pass untouched and leave no note: a query string, underscores and digits in
  // the package, parentheses, a hyphen and accented letters in the name, and a hyphenated id.
  GamePackage good;
  good.downloadUrl = L"https://d.example/a.apk?x=1";
  good.packageName = L"com.example.game_2";
  good.gameName = L"Game (2) - \x00E9t\x00E9";
  good.resolution = L"1920x1080";
  good.gameId = L"A-17";
  apk::Notes none;
  GamePackage k = apk::checkedEntry(good, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(k.downloadUrl, good.downloadUrl);
  EXPECT_EQ(k.packageName, good.packageName);
  EXPECT_EQ(k.gameName, good.gameName);
  EXPECT_EQ(k.resolution, good.resolution);
  EXPECT_EQ(k.gameId, good.gameId);
}

// The package name names the game's files: a device name cannot.
TEST(FieldChecks, DevicePackageNamesCountAsAbsent) {
  // Device names are refused in any letter case and with an extension ("aux.apk", "CON.game"),
  // each refusal leaving exactly one note.
  for (const wchar_t* device : {L"CON", L"nul", L"com1", L"LPT9", L"aux.apk", L"CON.game"}) {
    GamePackage g = game(device, L"https://d.example/a.apk");
    apk::Notes notes;
    EXPECT_EQ(apk::checkedEntry(g, notes).packageName, L"") << u8(device);
    EXPECT_EQ(notes.size(), 1u) << u8(device);
  }
  apk::Notes none;
  // "com.console" begins with the letters of device names yet is kept, so the check matches whole
  // device names rather than prefixes.
  EXPECT_EQ(apk::checkedEntry(game(L"com.console", L"https://d.example/a.apk"), none).packageName, L"com.console");
  EXPECT_TRUE(none.empty());
}

TEST(ConsoleLines, ExactCommandLinesAndFileNames) {
  // The folder already ends in a backslash and every expected path shows a second one, so these
  // helpers append "\\" without looking at the folder's end.
  const std::wstring F = L"C:\\Program Files\\Orvane\\";
  GamePackage a = game(L"com.a");
  GamePackage x = game(L"com.x");
  // isXapk changes the package file's extension to .xapk.
  x.isXapk = true;
  EXPECT_EQ(u8(apk::packageFile(F, a)), "C:\\Program Files\\Orvane\\\\com.a.apk");
  EXPECT_EQ(u8(apk::packageFile(F, x)), "C:\\Program Files\\Orvane\\\\com.x.xapk");
  EXPECT_EQ(u8(apk::dataFile(F, a)), "C:\\Program Files\\Orvane\\\\com.a.obb");
  EXPECT_EQ(u8(apk::iconFile(F, a)), "C:\\Program Files\\Orvane\\\\com.a.ico");
  EXPECT_EQ(u8(apk::partialFile(apk::packageFile(F, a))), "C:\\Program Files\\Orvane\\\\com.a.apk.tmp");
  // An empty package name gives no file name at all unless a position is passed, as the unnamed
  // cases below do.
  EXPECT_EQ(apk::packageFile(F, game(L"")), L"");  // no files without a package name
  EXPECT_EQ(apk::iconFile(F, game(L"")), L"");
  EXPECT_EQ(u8(apk::consoleTool(F)), "C:\\Program Files\\Orvane\\\\vedozuzad.exe");
  EXPECT_EQ(u8(apk::emulatorExe(F)), "C:\\Program Files\\Orvane\\\\vuradaza.exe");

  // installParams adds "--packagename" and "--fileobb" only when a data file is given; without one
  // the line holds just the quoted file name.
  struct Case {
    const char* what;
    std::wstring params;
    const char* expected;
  } cases[] = {
      {"APK", apk::installParams(apk::packageFile(F, a), L"com.a", L""),
       "installapk --index 0 --filename \"C:\\Program Files\\Orvane\\\\com.a.apk\" --wait --hide"},
      {"XAPK", apk::installParams(apk::packageFile(F, x), L"com.x", L""),
       "installapk --index 0 --filename \"C:\\Program Files\\Orvane\\\\com.x.xapk\" --wait --hide"},
      {"APK + OBB", apk::installParams(apk::packageFile(F, a), L"com.a", apk::dataFile(F, a)),
       "installapk --index 0 --filename \"C:\\Program Files\\Orvane\\\\com.a.apk\" --packagename com.a --fileobb "
       "\"C:\\Program Files\\Orvane\\\\com.a.obb\" --wait --hide"},
      {"resolution", apk::resolutionParams(L"1920x1080"), "modify --index 0 --resolution 1920x1080"},
      {"shortcut", apk::shortcutArgs(L"com.a"), "package=com.a"},
      {"final launch", apk::finalLaunchParams(L"com.b"), "package=com.b"},
      {"final launch without a package", apk::finalLaunchParams(L""), ""},
      // Games without a package name: files of our own naming, no "--packagename".
      {"unnamed APK", apk::packageFile(F, game(L""), 3), "C:\\Program Files\\Orvane\\\\game3.apk"},
      {"unnamed data file", apk::dataFile(F, game(L""), 2), "C:\\Program Files\\Orvane\\\\game2.obb"},
      {"named keeps its name", apk::packageFile(F, a, 3), "C:\\Program Files\\Orvane\\\\com.a.apk"},
      {"unnamed APK + OBB", apk::installParams(apk::packageFile(F, game(L""), 1), L"", apk::dataFile(F, game(L""), 1)),
       "installapk --index 0 --filename \"C:\\Program Files\\Orvane\\\\game1.apk\" --fileobb "
       "\"C:\\Program Files\\Orvane\\\\game1.obb\" --wait --hide"},
      {"final launch, last named", apk::finalLaunchParams(L"com.b", true), "package=com.b"},
      {"final launch, none named", apk::finalLaunchParams(L"", true), "package="},
      {"final launch, nothing installed", apk::finalLaunchParams(L"", false), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(u8(c.params), c.expected) << c.what;
}

// Sizes under 1 MiB show in KB, others in whole MiB; the percent rounds down (5 of 200 MiB is
// 2.5%, shown as 2%). The bar never reaches 100 (a complete file shows 99), while 1% and 2% show 3
// and 0% shows 0.
TEST(PageTwo, ProgressTextAndBar) {
  const int64_t MiB = 1048576;
  struct Case {
    const char* what;
    int index, count;
    int64_t received, total;
    bool changed;
    const char* text;  // after "Downloading Game"
    int bar;
  } cases[] = {
      {"second of three", 2, 3, 5 * MiB, 200 * MiB, true, " (2/3)\xEF\xBC\x9A" "5M / 200M (<c #268fd6>2%</c>)", 3},
      {"one game: the colon follows the name", 1, 1, 5 * MiB, 200 * MiB, true,
       "\xEF\xBC\x9A" "5M / 200M (<c #268fd6>2%</c>)", 3},
      {"under 1 MiB received", 1, 1, 900 * 1024, 300 * MiB, true, "\xEF\xBC\x9A" "900KB / 300M (<c #268fd6>0%</c>)", 0},
      {"1 percent", 1, 1, 3 * MiB, 300 * MiB, true, "\xEF\xBC\x9A" "3M / 300M (<c #268fd6>1%</c>)", 3},
      {"half", 1, 2, 150 * MiB, 300 * MiB, true, " (1/2)\xEF\xBC\x9A" "150M / 300M (<c #268fd6>50%</c>)", 50},
      {"complete", 1, 1, 300 * MiB, 300 * MiB, true, "\xEF\xBC\x9A" "300M / 300M (<c #268fd6>100%</c>)", 99},
      {"total under 1 MiB in KB", 1, 1, 512 * 1024, 800 * 1024, true, "\xEF\xBC\x9A" "512KB / 800KB (<c #268fd6>64%</c>)",
       64},
      {"no length: above the assumed total", 1, 1, 25 * MiB, 10 * MiB, true,
       "\xEF\xBC\x9A" "25M / 10M (<c #268fd6>100%</c>)", 99},
      {"beyond 2 GiB stays 64-bit", 1, 1, 3000 * MiB, 6000 * MiB, true,
       "\xEF\xBC\x9A" "3000M / 6000M (<c #268fd6>50%</c>)", 50},
      {"zero total changes nothing", 1, 1, 0, 0, false, "", 0},
  };
  for (const Case& c : cases) {
    apk::PageTwoProgress p = apk::downloadProgress(L"Downloading", L"Game", c.index, c.count, c.received, c.total);
    EXPECT_EQ(p.changed, c.changed) << c.what;
    // An unchanged result carries no text or bar worth comparing, so only the flag is checked.
    if (!c.changed) continue;
    EXPECT_EQ(u8(p.text), std::string("Downloading Game") + c.text) << c.what;
    EXPECT_EQ(p.bar, c.bar) << c.what;
    EXPECT_GE(p.bar, 0);
    EXPECT_LE(p.bar, 100);
  }
  EXPECT_EQ(u8(apk::labelWithName(L"Installing", L"Game")), "Installing Game");
  // The label renders markup: a game name that looks like markup shows as written and colours nothing.
  const std::wstring name = L"<c #ff0000>Red</c> & <b>";
  EXPECT_EQ(framework::plainText(apk::labelWithName(L"Installing", name)), L"Installing " + name);
  apk::PageTwoProgress marked = apk::downloadProgress(L"Downloading", name, 1, 1, MiB, 2 * MiB);
  std::vector<framework::TextRun> runs = framework::parseMarkup(marked.text);
  int coloured = 0;
  for (const framework::TextRun& r : runs)
    if (r.hasColor) {
      ++coloured;
      EXPECT_EQ(r.text, L"50%");
    }
  EXPECT_EQ(coloured, 1);
}

// A call passes on the first call, after at least 1000 ms, or when received equals total. Elapsed
// time is the unsigned difference, so 0x400 minus 0xFFFFFF00 wraps to 0x500 = 1280 ms and passes.
// Received above total is not treated as final, so it stays throttled.
TEST(PageTwo, SinkThrottle) {
  struct Case {
    const char* what;
    bool anyPassed;
    uint32_t last, now;
    int64_t received, total;
    bool passes;
  } cases[] = {
      {"first call", false, 0, 5, 10, 100, true},
      {"999 ms later", true, 1000, 1999, 20, 100, false},
      {"1000 ms later", true, 1000, 2000, 20, 100, true},
      {"final call within the second", true, 1000, 1001, 100, 100, true},
      {"tick count wrapped", true, 0xFFFFFF00u, 0x00000400u, 20, 100, true},
      {"no length: beyond the assumed total is throttled", true, 1000, 1200, 200, 100, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(apk::sinkPasses(c.anyPassed, c.last, c.now, c.received, c.total), c.passes) << c.what;
}

TEST(PageTwo, InstallCounterShows3To98AndStops) {
  std::vector<int> shown;
  int counter = 0;
  // The bound of 200 only guards against a counter that never stops; the loop ends on the step
  // whose stop flag is set.
  for (int i = 0; i < 200; ++i) {
    apk::CounterStep s = apk::installCounterStep(counter);
    counter = s.counter;
    shown.push_back(counter);
    if (s.stop) break;
  }
  std::vector<int> expected;
  for (int v = 3; v <= 98; ++v) expected.push_back(v);
  // Starting from 0, the first step shows 3, each later step adds one, and the step that reaches
  // 98 stops.
  EXPECT_EQ(shown, expected);
  // A value below 3 jumps straight to 3.
  EXPECT_EQ(apk::installCounterStep(1).counter, 3);
  EXPECT_TRUE(apk::installCounterStep(98).stop);  // a late step stays at 98
  EXPECT_EQ(apk::installCounterStep(98).counter, 98);
}

}  // namespace
