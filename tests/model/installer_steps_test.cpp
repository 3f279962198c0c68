// The installation's and the emulator start's decisions as plain functions.
#include <gtest/gtest.h>

#include "model/installer_steps.h"
#include "utility/codec.h"
#include "utility/process.h"

using utility::toUtf8;

// The table has one full set of values, one where an empty language and googleId drop their
// switches, and one where a folder with a blank stays inside the quoted -path; the other six are
// refused: a quote or newline in the folder, a blank in openid, language or googleId, or an empty
// openid.
TEST(SetupParameters, BuildsTheSwitchesOrRefusesValuesThatCouldAddSwitches) {
  struct Case {
    const wchar_t* openid;
    const wchar_t* language;
    const wchar_t* folder;
    const wchar_t* googleId;
    bool ok;
    const wchar_t* params;
  } cases[] = {
      {L"12345", L"en", L"C:\\Orvane\\Orvane9\\", L"ab_cd", true,
       L"-silence -downloader -openid=12345 -language=en -path=\"C:\\Orvane\\Orvane9\\\" -googleid=ab_cd"},
      {L"12345", L"", L"C:\\Orvane\\Orvane9\\", L"", true,
       L"-silence -downloader -openid=12345 -path=\"C:\\Orvane\\Orvane9\\\""},
      {L"12345", L"en", L"D:\\Program Files\\O\\", L"", true,
       L"-silence -downloader -openid=12345 -language=en -path=\"D:\\Program Files\\O\\\""},
      // A closing quote in the folder would end -path early and let the rest become switches.
      {L"12345", L"en", L"C:\\a\" -evil=1 \"", L"", false, nullptr},
      {L"12345", L"en", L"C:\\a\nb\\", L"", false, nullptr},
      {L"123 -x", L"en", L"C:\\a\\", L"", false, nullptr},
      {L"", L"en", L"C:\\a\\", L"", false, nullptr},
      {L"12345", L"e n", L"C:\\a\\", L"", false, nullptr},
      {L"12345", L"en", L"C:\\a\\", L"ab cd", false, nullptr},
  };
  for (const Case& c : cases) {
    // Seeding the output with a marker shows that a refused call leaves it as it was rather than
    // half-written.
    std::wstring params = L"untouched";
    // The folder goes through toUtf8 so gtest can print it and show which row failed.
    EXPECT_EQ(install::setupParameters(c.openid, c.language, c.folder, c.googleId, params), c.ok) << toUtf8(c.folder);
    EXPECT_EQ(params, c.ok ? c.params : L"untouched") << toUtf8(c.folder);
  }
  // The whole setup command line for the package in that folder.
  std::wstring params;
  // The program path is the folder plus a name joined with one more backslash, which is why the
  // expected text has a doubled separator.
  ASSERT_TRUE(install::setupParameters(L"12345", L"en", L"C:\\Orvane\\Orvane9\\", L"ab_cd", params));
  // commandLine quotes the program, then appends one blank and the parameters unchanged, so the
  // -path quotes built above reach the setup program as they are.
  EXPECT_EQ(utility::process::commandLine(L"C:\\Orvane\\Orvane9\\\\Orvane.exe", params),
            L"\"C:\\Orvane\\Orvane9\\\\Orvane.exe\" -silence -downloader -openid=12345 -language=en "
            L"-path=\"C:\\Orvane\\Orvane9\\\" -googleid=ab_cd");
}

TEST(EndingProcesses, OnlyExactNamesOfTheOwnSessionByIdWithTheSystemTaskkill) {
  using utility::process::ProcessEntry;
  std::vector<ProcessEntry> list = {
      {L"vuradaza.exe", 10, true, 1},  {L"Vuradaza.exe", 11, true, 1}, {L"vuradaza.exe", 12, true, 2},
      {L"vuradaza.exe", 13, false, 0}, {L"other.exe", 14, true, 1},    {L"vuradaza.exe", 15, true, 1},
  };
  // Only exact, case-sensitive name matches in the asked session count: 11 differs in case, 12 is
  // in session 2, 13 is in session 0 and 14 has another name, so session 1 leaves 10 and 15 in
  // list order.
  EXPECT_EQ(utility::process::idsInSession(list, L"vuradaza.exe", 1), (std::vector<DWORD>{10, 15}));
  EXPECT_EQ(utility::process::idsInSession(list, L"vuradaza.exe", 2), (std::vector<DWORD>{12}));
  EXPECT_TRUE(utility::process::idsInSession(list, L"bugreport.exe", 1).empty());

  // /F forces the end, /PID names the process by id and /T also ends the processes it started.
  EXPECT_EQ(install::taskkillParameters(4242), L"/F /PID 4242 /T");
  EXPECT_EQ(install::taskkillProgram(L"C:\\windows\\system32"), L"C:\\windows\\system32\\taskkill.exe");
  // A separator is added only when the system folder does not already end with one, so both
  // spellings give the same program path.
  EXPECT_EQ(install::taskkillProgram(L"C:\\windows\\system32\\"), L"C:\\windows\\system32\\taskkill.exe");
  // The names are compared in order and exactly, so adding, removing or reordering one changes
  // this expectation.
  EXPECT_EQ(install::processesEndedBeforeSetup(),
            (std::vector<std::wstring>{L"vuradaza.exe", L"zqmultiplayer.exe", L"zqmultiplayerex.exe", L"bugreport.exe"}));
}

// In these rows success needs kEnded and no error message, plus exit code 0 or a success message;
// for example, exit 5 with a success message succeeds. A silent failure is kEnded, a nonzero exit
// and neither message. An error message rules out both, even with exit 0, and every other run
// state gives neither.
TEST(SetupOutcome, SuccessNeedsAnEndInTimeNoErrorMessageAndExitZeroOrASuccessMessage) {
  using install::SetupRun;
  struct Case {
    SetupRun run;
    DWORD exit;
    bool error, success;
    bool ok, silentFailure;
  } cases[] = {
      {SetupRun::kEnded, 0, false, true, true, false},     {SetupRun::kEnded, 0, false, false, true, false},
      {SetupRun::kEnded, 5, false, false, false, true},    {SetupRun::kEnded, 5, false, true, true, false},
      {SetupRun::kEnded, 0, true, false, false, false},    {SetupRun::kEnded, 0, true, true, false, false},
      {SetupRun::kEnded, 5, true, false, false, false},    {SetupRun::kTimeout, 0, false, true, false, false},
      {SetupRun::kCreateFailed, 0, false, false, false, false}, {SetupRun::kWaitFailed, 0, false, false, false, false},
      {SetupRun::kOther, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    // The enum is cast to int so gtest can print it next to the failing row's values.
    EXPECT_EQ(install::setupSucceeded(c.run, c.exit, c.error, c.success), c.ok)
        << static_cast<int>(c.run) << " " << c.exit << c.error << c.success;
    EXPECT_EQ(install::setupFailedSilently(c.run, c.exit, c.error, c.success), c.silentFailure)
        << static_cast<int>(c.run) << " " << c.exit << c.error << c.success;
  }
}

TEST(ChannelOpenIdRewrite, ReplacesOnlyTheStringMemberKeepingOrderAndIndentsByFour) {
  std::string out;
  std::wstring old;
  ASSERT_EQ(install::rewriteChannelOpenId("{\"channelOpenId\": \"5\", \"a\": 1}", L"777", out, old),
            install::ConfigRewrite::kWritten);
  // Members keep their input order, each is indented by four spaces and the closing brace sits on
  // its own line; only the channelOpenId value changes, and the old value comes back as wide text.
  EXPECT_EQ(out, "{\n    \"channelOpenId\": \"777\",\n    \"a\": 1\n}");
  EXPECT_EQ(old, L"5");

  // Nested arrays and objects each add four more spaces per level, and null and true are written
  // back as they were read.
  ASSERT_EQ(install::rewriteChannelOpenId("{\"z\":[1,{\"q\":null}],\"channelOpenId\":\"\xC3\xA9\",\"b\":true}",
                                          L"9", out, old),
            install::ConfigRewrite::kWritten);
  EXPECT_EQ(out,
            "{\n    \"z\": [\n        1,\n        {\n            \"q\": null\n        }\n    ],\n"
            "    \"channelOpenId\": \"9\",\n    \"b\": true\n}");
  // The old value is handed back decoded from its UTF-8 bytes into one wide character.
  EXPECT_EQ(old, L"\u00e9");

  // A missing member and a member that is not a string both give kNoChannelId; a top-level array,
  // truncated text and empty input give kNotObject.
  struct Refused {
    const char* json;
    install::ConfigRewrite result;
  } refused[] = {
      {"{\"a\": 1}", install::ConfigRewrite::kNoChannelId},
      {"{\"channelOpenId\": 5}", install::ConfigRewrite::kNoChannelId},
      {"[]", install::ConfigRewrite::kNotObject},
      {"{\"channelOpenId\": ", install::ConfigRewrite::kNotObject},
      {"", install::ConfigRewrite::kNotObject},
  };
  for (const Refused& r : refused) {
    // The output is reset for each row so a previous write cannot hide a refused call that touched
    // it.
    out = "unchanged";
    EXPECT_EQ(install::rewriteChannelOpenId(r.json, L"1", out, old), r.result) << r.json;
    EXPECT_EQ(out, "unchanged") << r.json;
  }
}

TEST(SettingsEntries, OnlySettingsAwayFromTheirDefaultsInWritingOrder) {
  using E = std::vector<std::pair<std::wstring, std::wstring>>;
  auto entries = [](const LaunchSettings& s) {
    E out;
    for (const auto& e : install::settingsEntries(s)) out.emplace_back(e.key, e.value);
    return out;
  };
  LaunchSettings defaults;
  EXPECT_TRUE(entries(defaults).empty());
  EXPECT_FALSE(install::removesStartupEntry(defaults));

  LaunchSettings s;
  s.ad = false;
  EXPECT_EQ(entries(s), (E{{L"adshow", L"0"}}));
  EXPECT_TRUE(install::removesStartupEntry(s));

  LaunchSettings clean;
  clean.cleanModel = true;
  EXPECT_EQ(entries(clean), (E{{L"cleanmodel", L"1"}}));
  EXPECT_TRUE(install::removesStartupEntry(clean));

  for (int root : {1, -1}) {
    LaunchSettings r;
    r.root = root;
    EXPECT_TRUE(entries(r).empty()) << root;
  }
  LaunchSettings all;
  all.ad = false;
  all.cleanModel = true;
  all.root = 0;
  all.runAppStore = false;
  all.title = L"T\u00eftle \u4e2d";
  all.heapSize = L"512m";
  all.qqLink = L"q";
  all.runApp = L"com.x";
  EXPECT_EQ(entries(all), (E{{L"adshow", L"0"},
                             {L"cleanmodel", L"1"},
                             {L"useroot", L"0"},
                             {L"runappstore", L"0"},
                             {L"title", L"T\u00eftle \u4e2d"},
                             {L"heapsize", L"512m"},
                             {L"qqlink", L"q"},
                             {L"runapp", L"com.x"}}));
  for (const auto& e : install::settingsEntries(all))
    EXPECT_EQ(e.ansiToUtf8, e.key == L"title" || e.key == L"heapsize") << toUtf8(e.key);

  EXPECT_TRUE(install::isSingleLineValue(L"a b\tc"));
  EXPECT_FALSE(install::isSingleLineValue(L"a\r"));
  EXPECT_FALSE(install::isSingleLineValue(L"a\nb=1"));
  EXPECT_FALSE(install::isSingleLineValue(std::wstring(L"a\0b", 3)));
}

TEST(EmulatorStart, VersionRuleCommandLineLimitAndArgumentTexts) {
  struct V {
    unsigned major, minor;
    bool token;
  } versions[] = {{5, 1, false}, {6, 0, false}, {6, 1, false}, {6, 2, true}, {6, 3, true}, {10, 0, true}, {7, 0, true}};
  for (const V& v : versions) EXPECT_EQ(install::startsWithShellToken(v.major, v.minor), v.token) << v.major << "." << v.minor;

  std::wstring cmd;
  ASSERT_TRUE(install::tokenCommandLine(L"C:\\F\\\\vuradaza.exe", L"", cmd));
  EXPECT_EQ(cmd, L"\"C:\\F\\\\vuradaza.exe\" ");
  const std::wstring exe = L"C:\\x.exe";  // 8 characters, 11 with quotes and blank
  cmd = L"untouched";
  EXPECT_TRUE(install::tokenCommandLine(exe, std::wstring(1022 - 11, L'a'), cmd));
  EXPECT_EQ(cmd.size(), 1022u);
  cmd = L"untouched";
  EXPECT_FALSE(install::tokenCommandLine(exe, std::wstring(1023 - 11, L'a'), cmd));
  EXPECT_EQ(cmd, L"untouched");

  EXPECT_EQ(install::packageRunArguments(L"com.p"), L"downloadpackage=com.p|package=com.p");
  EXPECT_EQ(install::packageRunArguments(L""), L"");
  EXPECT_TRUE(install::isSafeRunArguments(L"downloadpackage=a|package=a"));
  EXPECT_TRUE(install::isSafeRunArguments(L""));
  EXPECT_FALSE(install::isSafeRunArguments(L"package=a\" -x"));
  EXPECT_FALSE(install::isSafeRunArguments(L"package=a\r\n"));

  EXPECT_EQ(install::shortcutArguments(L"com.game"), L"package=com.game");
  EXPECT_EQ(install::shortcutArguments(L""), L"package=");
  EXPECT_EQ(install::shortcutArguments(L"com.game -x"), L"package=");
  EXPECT_EQ(install::shortcutArguments(L"a\"b"), L"package=");
  EXPECT_EQ(install::shortcutArguments(L"a\tb"), L"package=");
}
