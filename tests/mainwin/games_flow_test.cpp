// The game package flow without a window or a worker: a state and an event give the next state and
// what the flow asks of the window, the environment and its runner, each request recorded as a line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_main_frame_env.h"
#include "ui/game_package_rules.h"
#include "ui/game_packages_flow.h"

using namespace mainwin;

namespace {

// The window's page 2 and the runner; the environment's fake writes into the same record.
class Recorder : public GamePackagesFlow::Delegate, public GamePackagesFlow::Runner {
 public:
  // Shares its record with the window and runner lines below.
  testsupport::FakeMainFrameEnvironment env;
  std::vector<std::wstring>& calls = env.calls;
  // False makes startWorker fail, for the case where the work cannot start.
  bool workerStarts = true;
  // Returned by startApkTimer as the timer id; 0 stands for a refused timer.
  UINT timerAnswer = 800;

  std::wstring text(const std::wstring& id) override { return L"[" + id + L"]"; }
  void selectPage(int page) override { calls.push_back(L"select " + std::to_wstring(page)); }
  void setApkLabel(const std::wstring& t) override { calls.push_back(L"label " + t); }
  void setApkBar(int value) override { calls.push_back(L"bar " + std::to_wstring(value)); }
  // The id and period in the line come from the flow; only the return value comes from
  // timerAnswer.
  UINT startApkTimer(UINT id, UINT periodMs) override {
    calls.push_back(L"timer on " + std::to_wstring(id) + L" " + std::to_wstring(periodMs));
    return timerAnswer;
  }
  void killApkTimer(UINT id) override { calls.push_back(L"timer off " + std::to_wstring(id)); }
  void hideWindow() override { calls.push_back(L"hide"); }

  // Records the number of games and the folder, then reports workerStarts.
  bool startWorker(const std::vector<GamePackage>& games, const std::wstring& folder) override {
    calls.push_back(L"worker " + std::to_wstring(games.size()) + L" " + folder);
    return workerStarts;
  }
  // Launches always succeed in this fake.
  bool launch(const std::wstring& file, const std::wstring& params) override {
    calls.push_back(L"launch " + file + L" " + params);
    return true;
  }
};

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::string joined(const std::vector<std::wstring>& lines) {
  std::string s;
  for (const std::wstring& l : lines) s += "\n  " + narrow(l);
  return s;
}

// A game with a download address and no app-store mark, so the flow fetches it itself.
GamePackage downloadHere() {
  GamePackage g;
  g.packageName = L"com.maker.dragon";
  g.gameName = L"Dragon";
  g.downloadUrl = L"http://games.example.test/dragon.apk";
  return g;
}

// The same game marked as coming from the app store, which the flow hands to the emulator instead.
GamePackage fromStore() {
  GamePackage g = downloadHere();
  g.fromAppStore = true;
  return g;
}

// The games, whether the installation existed, a callback giving the second home page address, and
// the folder with its trailing separator.
GamePackagesFlow::FinishInputs inputs(std::vector<GamePackage> games, bool existing) {
  return {std::move(games), existing, [] { return std::wstring(L"https://home.example.test/2"); },
          L"C:\\Games\\Orvane9\\"};
}

// A flow brought to a state by events, the record then cleared.
using Setup = std::function<void(Recorder&, GamePackagesFlow&)>;

void fresh(Recorder&, GamePackagesFlow&) {}
// Two games to fetch, the first started under its name Dragon.
void downloading(Recorder&, GamePackagesFlow& f) {
  f.onInstallSucceeded(inputs({downloadHere(), downloadHere()}, false));
  f.onGameStarted(0, L"Dragon");
}
void installing(Recorder& r, GamePackagesFlow& f) {
  downloading(r, f);
  f.onInstalling();
}
// Steps the counter until it reaches at least 97, one step short of its last.
void counterAt97(Recorder& r, GamePackagesFlow& f) {
  installing(r, f);
  while (f.installCounter() < 97) f.onApkTimer();
}
// The close kills the counter's timer, so later events meet a closed flow with timer id 0.
void closedWhileInstalling(Recorder& r, GamePackagesFlow& f) {
  installing(r, f);
  f.close();
}

struct After {
  std::wstring appName;
  UINT timerId;
  int counter;
  bool closed;
};

struct FlowCase {
  const char* name;
  Setup setup;
  std::function<void(Recorder&)> facts;
  std::function<void(GamePackagesFlow&)> event;
  std::vector<std::wstring> calls;
  After after;
};

// Besides the recorded lines, each case compares the flow's app name, timer id, counter and closed
// flag after the event.
void runCases(const std::vector<FlowCase>& cases) {
  for (const FlowCase& c : cases) {
    Recorder r;
    GamePackagesFlow flow(r, r.env, r);
    c.setup(r, flow);
    if (c.facts) c.facts(r);
    r.calls.clear();
    c.event(flow);
    EXPECT_EQ(r.calls, c.calls) << c.name << ": got" << joined(r.calls);
    EXPECT_EQ(flow.apkAppName(), c.after.appName) << c.name;
    EXPECT_EQ(flow.apkTimerId(), c.after.timerId) << c.name;
    EXPECT_EQ(flow.installCounter(), c.after.counter) << c.name;
    EXPECT_EQ(flow.closed(), c.after.closed) << c.name;
  }
}

}  // namespace

// Without games, a new installation opens the second home page before the emulator runs with the
// model's package, an existing one skips it; store games skip page 2; games to fetch show page 2
// and start the worker.
TEST(GamePackagesFlow, FinishAfterASuccessfulInstallation) {
  auto finish = [](std::vector<GamePackage> games, bool existing) {
    return [games, existing](GamePackagesFlow& f) { f.onInstallSucceeded(inputs(games, existing)); };
  };
  // The launch arguments come from the rule function, so this test checks only that the flow
  // passes them on.
  const std::wstring storeArgs = apk::decideFinish({fromStore()}, false, L"").launchArgs;
  // Stops here if the rule gives nothing, since "run " alone would prove little.
  ASSERT_FALSE(storeArgs.empty());
  runCases({
      {"no games, new installation: the second home page, the emulator with the model's package", fresh, {},
       finish({}, false), {L"open https://home.example.test/2", L"event jump_to_web", L"runWithPackage", L"quit"},
       {L"", 0, 0, false}},
      {"no games, existing installation: no page", fresh, {}, finish({}, true), {L"runWithPackage", L"quit"},
       {L"", 0, 0, false}},
      {"an app-store game: handed to the emulator, page 2 never shown", fresh, {}, finish({fromStore()}, false),
       {L"run " + storeArgs, L"quit"}, {L"", 0, 0, false}},
      {"games to fetch here: page 2 with the first game's name, the work started", fresh, {},
       finish({downloadHere(), downloadHere()}, false),
       {L"select 2", L"label [progress_downloading_label] Dragon", L"worker 2 C:\\Games\\Orvane9\\"},
       {L"Dragon", 0, 0, false}},
      // The folder as the model holds it ends with "\": the launch path repeats the separator,
      // which Windows takes as one.
      {"the work cannot start: the emulator at once, without a package", fresh,
       [](Recorder& r) { r.workerStarts = false; }, finish({downloadHere()}, false),
       {L"select 2", L"label [progress_downloading_label] Dragon", L"worker 1 C:\\Games\\Orvane9\\",
        L"launch C:\\Games\\Orvane9\\\\vuradaza.exe ", L"hide", L"quit"},
       {L"Dragon", 0, 0, false}},
  });
}

TEST(GamePackagesFlow, PageTwoFollowsTheWork) {
  // Game 1 of 2 at 1 MiB of 2 MiB, shaped by the rule function; the expected label and bar come
  // from its result.
  const apk::PageTwoProgress half =
      apk::downloadProgress(L"[progress_downloading_label2]", L"Tiger", 1, 2, 1048576, 2097152);
  // Without a change the flow shows nothing, and the progress case would expect no lines.
  ASSERT_TRUE(half.changed);
  runCases({
      {"the next game starts: its name kept, nothing shown yet", downloading, {},
       [](GamePackagesFlow& f) { f.onGameStarted(1, L"Tiger"); }, {}, {L"Tiger", 0, 0, false}},
      {"progress: the label and the bar", downloading, {},
       [](GamePackagesFlow& f) { f.onGameProgress(1, 2, L"Tiger", 1048576, 2097152); },
       {L"label " + half.text, L"bar " + std::to_wstring(half.bar)}, {L"Tiger", 0, 0, false}},
      {"progress without a total: nothing shown", downloading, {},
       [](GamePackagesFlow& f) { f.onGameProgress(1, 2, L"Tiger", 0, 0); }, {}, {L"Tiger", 0, 0, false}},
      {"installing: the label and the counter's timer", downloading, {},
       [](GamePackagesFlow& f) { f.onInstalling(); },
       {L"label [Label_installingapp_waiting] Dragon", L"timer on 800 500"}, {L"Dragon", 800, 0, false}},
      {"installing, the timer refused: no timer to kill later", downloading,
       [](Recorder& r) { r.timerAnswer = 0; }, [](GamePackagesFlow& f) { f.onInstalling(); },
       {L"label [Label_installingapp_waiting] Dragon", L"timer on 800 500"}, {L"Dragon", 0, 0, false}},
      {"the counter's first step", installing, {}, [](GamePackagesFlow& f) { f.onApkTimer(); }, {L"bar 3"},
       {L"Dragon", 800, 3, false}},
      {"the counter's last step stops its timer", counterAt97, {}, [](GamePackagesFlow& f) { f.onApkTimer(); },
       {L"timer off 800", L"bar 98"}, {L"Dragon", 0, 98, false}},
      {"finished with games installed: the final launch with the last package", installing, {},
       [](GamePackagesFlow& f) { f.onFinished(L"C:\\Games\\Orvane9", L"com.maker.tiger", true); },
       {L"launch C:\\Games\\Orvane9\\vuradaza.exe package=com.maker.tiger", L"hide", L"quit"},
       {L"Dragon", 800, 0, false}},
      {"finished with nothing installed: the final launch without a package", downloading, {},
       [](GamePackagesFlow& f) { f.onFinished(L"C:\\Games\\Orvane9", L"", false); },
       {L"launch C:\\Games\\Orvane9\\vuradaza.exe ", L"hide", L"quit"}, {L"Dragon", 0, 0, false}},
  });
}

// After a close, progress, installing, the final launch and a new download all do nothing, and
// startDownload returns false.
TEST(GamePackagesFlow, CloseEndsTheStep) {
  runCases({
      {"close while installing: the counter's timer killed", installing, {}, [](GamePackagesFlow& f) { f.close(); },
       {L"timer off 800"}, {L"Dragon", 0, 0, true}},
      {"close before anything: nothing to kill", fresh, {}, [](GamePackagesFlow& f) { f.close(); }, {},
       {L"", 0, 0, true}},
      {"after the close, progress shows nothing", closedWhileInstalling, {},
       [](GamePackagesFlow& f) { f.onGameProgress(1, 2, L"Tiger", 1048576, 2097152); }, {}, {L"Dragon", 0, 0, true}},
      {"after the close, no timer starts", closedWhileInstalling, {}, [](GamePackagesFlow& f) { f.onInstalling(); },
       {}, {L"Dragon", 0, 0, true}},
      {"after the close, no final launch", closedWhileInstalling, {},
       [](GamePackagesFlow& f) { f.onFinished(L"C:\\Games\\Orvane9", L"com.maker.tiger", true); }, {},
       {L"Dragon", 0, 0, true}},
      {"after the close, no new work starts", closedWhileInstalling, {},
       [](GamePackagesFlow& f) { EXPECT_FALSE(f.startDownload({downloadHere()}, L"C:\\Games\\Orvane9\\")); }, {},
       {L"Dragon", 0, 0, true}},
  });
}
