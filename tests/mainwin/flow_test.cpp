// The install flow without a window: a state and an event give the next state and what the flow asks
// of its delegate, which records every request as a line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fake_main_frame_env.h"
#include "telemetry/event_sinks.h"
#include "ui/install_flow.h"

using namespace mainwin;

namespace {

// Turns a taskbar state into the word used in the recorded lines, so a line such as "taskbar Error
// 42" reads as a state and a value.
std::wstring taskbarName(TaskbarState s) {
  switch (s) {
    case TaskbarState::None: return L"None";
    case TaskbarState::Normal: return L"Normal";
    case TaskbarState::Error: return L"Error";
  }
  // Reached only for a value outside the three enumerators the switch names.
  return L"?";
}

// The window as facts to set, and every request as a line; the machine and the model's long
// operations are the environment's fake, whose lines go to the same record.
class FakeDelegate : public InstallFlow::Delegate {
 public:
  // Stands for the machine and the model's long operations; its own requests land in the same
  // record as the delegate's.
  testsupport::FakeMainFrameEnvironment env;
  // Bound to the environment's record, so delegate and environment lines interleave in call order;
  // this works because env is declared above and is built first.
  std::vector<std::wstring>& calls = env.calls;

  // Plenty of free space by default, so only cases that lower it meet the disk or space boxes; the
  // tick is nonzero, so a default download start keeps it as given.
  FakeDelegate() {
    env.freeMBElsewhere = 100000;
    env.tick = 5000;
  }

  // facts
  bool accepted = true;
  std::wstring language = L"en";
  // The folder as the delegate holds it, with a trailing separator; setInstallFolder overwrites it
  // and FolderAdviceAnswers reads it back.
  std::wstring folder = L"C:\\Orvane\\Orvane9\\";
  std::wstring recommended = L"C:\\Orvane\\Orvane9\\";
  bool recommendedSsd = false;
  // Empty means no earlier installation; ChooseFolder fills it to make the flow ask before
  // replacing that folder.
  std::wstring earlier;
  // What the folder browser returns; empty stands for a cancelled browser.
  std::wstring browsed;

  // The buttons of the latest box, kept so press can answer that box later.
  std::vector<BoxButton> lastButtons;

  // Answers the latest box by button id, running that button's action if it has one.
  void press(const std::wstring& id) {
    // A copy, because an action may open another box, whose messageBox moves new buttons into
    // lastButtons while the loop would still be walking them.
    std::vector<BoxButton> buttons = lastButtons;
    for (const BoxButton& b : buttons)
      if (b.id == id) {
        if (b.action) b.action();
        return;
      }
    // An unknown id is recorded as a test failure and the test goes on.
    ADD_FAILURE() << "no button " << std::string(id.begin(), id.end());
  }

  // Wraps the id in angle brackets, so expected lines show which text was asked for, as in
  // "<path_ssd>".
  std::wstring text(const std::wstring& id) override { return L"<" + id + L">"; }
  // Appends each fill value after a bar: path_ssd filled with E and C gives "<path_ssd>|E|C".
  std::wstring filledText(const std::wstring& id, const std::vector<std::wstring>& fill) override {
    std::wstring s = text(id);
    for (const std::wstring& f : fill) s += L"|" + f;
    return s;
  }
  bool licenceAccepted() override { return accepted; }
  std::wstring languageCode() override { return language; }
  std::wstring installFolder() override { return folder; }
  void setInstallFolder(const std::wstring& f) override {
    folder = f;
    calls.push_back(L"setFolder " + f);
  }
  std::wstring recommendedFolder() override { return recommended; }
  bool recommendedIsSsd() override { return recommendedSsd; }
  std::wstring earlierInstallFolder() override { return earlier; }
  InstallFolderNames folderNames() override { return {L"Orvane\\Orvane9\\", L"Orvane9\\"}; }
  std::wstring browseForFolder(const std::wstring& title) override {
    calls.push_back(L"browse " + title);
    return browsed;
  }
  std::wstring openid() override { return L"ID"; }
  bool spareAddressInUse() override { return false; }
  bool wininetInUse() override { return false; }

  // Records the text id, title id and button ids, a star marking the highlighted button; the
  // unnamed last argument is ignored.
  void messageBox(const std::wstring& textId, const std::wstring& shown, const std::wstring& titleId,
                  std::vector<BoxButton> buttons, std::function<void()>) override {
    std::wstring line = L"box " + textId + L" " + titleId + L" [";
    for (const BoxButton& b : buttons) line += L" " + b.id + (b.highlighted ? L"*" : L"");
    line += L" ]";
    // The shown text is added only when it differs from the plain text of the id, so filled texts
    // appear in the line and plain ones don't.
    if (shown != text(textId)) line += L" " + shown;
    calls.push_back(line);
    lastButtons = std::move(buttons);
  }
  void exitConfirmation(int percent) override { calls.push_back(L"exitBox " + std::to_wstring(percent)); }
  // Kept so a test can answer the download error box later, with retry or without.
  std::function<void(bool)> downloadErrorResult;
  void openDownloadErrorBox(std::function<void(bool)> result) override {
    calls.push_back(L"downloadErrorBox");
    downloadErrorResult = std::move(result);
  }
  void openInstallErrorBox() override { calls.push_back(L"installErrorBox"); }
  void taskbar(TaskbarState s, int value) override {
    calls.push_back(L"taskbar " + taskbarName(s) + L" " + std::to_wstring(value));
  }
  void openPackageAddress() override { calls.push_back(L"openPackage"); }
  void hideAndQuit() override { calls.push_back(L"hideAndQuit"); }
  void finishInstallation() override { calls.push_back(L"finish"); }
  void startFakeInstallTimer() override { calls.push_back(L"fakeTimer on"); }
  void stopFakeInstallTimer() override { calls.push_back(L"fakeTimer off"); }
  void showPage(int index) override { calls.push_back(L"page " + std::to_wstring(index)); }
  void refreshStartPage() override { calls.push_back(L"startPage"); }
  void layoutRefresh() override { calls.push_back(L"layout"); }
  void showFolder(const std::wstring& f) override { calls.push_back(L"showFolder " + f); }
  void setControlText(const wchar_t* name, const std::wstring& t) override {
    calls.push_back(std::wstring(L"text ") + name + L"=" + t);
  }
  void setVisible(const wchar_t* name, bool visible) override {
    calls.push_back(std::wstring(L"visible ") + name + L"=" + (visible ? L"1" : L"0"));
  }
  void setProgress(int value) override { calls.push_back(L"bar " + std::to_wstring(value)); }
  void startModeChanged() override { calls.push_back(L"startMode"); }
  // page 2 (the game package flow's part)
  void selectPage(int page) override { calls.push_back(L"select " + std::to_wstring(page)); }
  void setApkLabel(const std::wstring& t) override { calls.push_back(L"apkLabel " + t); }
  void setApkBar(int value) override { calls.push_back(L"apkBar " + std::to_wstring(value)); }
  // Returns the asked id, so this fake never refuses a timer.
  UINT startApkTimer(UINT id, UINT periodMs) override {
    calls.push_back(L"apkTimer on " + std::to_wstring(id) + L" " + std::to_wstring(periodMs));
    return id;
  }
  void killApkTimer(UINT id) override { calls.push_back(L"apkTimer off " + std::to_wstring(id)); }
  void hideWindow() override { calls.push_back(L"hide"); }
};

// Copies each wide character into a char, enough for the ASCII these lines hold.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// One recorded line per indented row, for failure messages.
std::string joined(const std::vector<std::wstring>& lines) {
  std::string s;
  for (const std::wstring& l : lines) s += "\n  " + narrow(l);
  return s;
}

// A flow brought to a state by events, the delegate's record then cleared.
using Setup = std::function<void(FakeDelegate&, InstallFlow&)>;

void idle(FakeDelegate&, InstallFlow&) {}
// The fake environment's state is set by hand to match the events given to the flow.
void downloadingAt42(FakeDelegate& d, InstallFlow& f) {
  f.requestInstall();
  f.onDownloadPercent(42);
  d.env.state = DownloadState::downloading;
}
void installing(FakeDelegate& d, InstallFlow& f) {
  downloadingAt42(d, f);
  f.onDownloadFinished();
  d.env.state = DownloadState::installing;
}
// Ends with the download having reached 42, which the close case shows as "exitBox 42".
void finishedAfterDownload(FakeDelegate& d, InstallFlow& f) {
  installing(d, f);
  f.onInstallFinished(true);
  d.env.state = DownloadState::finished;
}
// A false answer puts the flow in start-only mode, as InstallNeededFollowsUntilStarted checks.
void startOnlyMode(FakeDelegate&, InstallFlow& f) { f.onInstallNeeded(false); }

// What a flow looks like after the event.
struct After {
  // The page index the flow reports as current.
  int page;
  bool installStarted;
  bool busy;
};

struct FlowCase {
  const char* name;
  Setup setup;
  // Changes facts after the setup, such as putting the download state back to idle after a started
  // download.
  std::function<void(FakeDelegate&)> facts;
  std::function<void(InstallFlow&)> event;
  std::vector<std::wstring> calls;
  After after;
};

// Each case gets a new delegate and flow; the record is cleared after setup and facts, so only the
// event's requests are compared, followed by the flow's page, started and busy flags.
void runCases(const std::vector<FlowCase>& cases) {
  for (const FlowCase& c : cases) {
    FakeDelegate d;
    InstallFlow flow(d, d.env);
    c.setup(d, flow);
    if (c.facts) c.facts(d);
    d.calls.clear();
    c.event(flow);
    EXPECT_EQ(d.calls, c.calls) << c.name << ": got" << joined(d.calls);
    EXPECT_EQ(flow.curPage(), c.after.page) << c.name;
    EXPECT_EQ(flow.installStarted(), c.after.installStarted) << c.name;
    EXPECT_EQ(flow.busy(), c.after.busy) << c.name;
  }
}

}  // namespace

// A started download still gets the slow tip after its state fell back to idle; once installed,
// the exit box carries the last percent, 42, and before anything it carries 0.
TEST(InstallFlow, CloseRequest) {
  auto close = [](InstallFlow& f) { f.requestClose(); };
  runCases({
      {"idle: the exit box", idle, {}, close, {L"exitBox 0"}, {0, false, false}},
      {"downloading: the slow-download tip", downloadingAt42, {}, close,
       {L"box download_slowtip MSGBox_noice [ downloadBybrowser* download_close ]"}, {1, true, true}},
      {"download failed (state back to idle) but started: still the tip", downloadingAt42,
       [](FakeDelegate& d) { d.env.state = DownloadState::idle; }, close,
       {L"box download_slowtip MSGBox_noice [ downloadBybrowser* download_close ]"}, {1, true, true}},
      {"installing: the install tip only", installing, {}, close,
       {L"box installing_exit_tip MSGBox_noice [ sure* ]"}, {1, true, true}},
      {"installed: the exit box with the percent reached", finishedAfterDownload, {}, close, {L"exitBox 42"},
       {1, true, false}},
      {"start-only before anything: the exit box", startOnlyMode, {}, close, {L"exitBox 0"}, {0, false, false}},
  });
}

// Both answers to the slow tip record the cancel and quit; only the browser button opens the
// package address first.
TEST(InstallFlow, SlowTipAnswers) {
  struct Case {
    const wchar_t* button;
    std::vector<std::wstring> calls;
  } cases[] = {
      {L"downloadBybrowser", {L"openPackage", L"analytics cancel_download_downloading", L"event cancel_download", L"hideAndQuit"}},
      {L"download_close", {L"analytics cancel_download_downloading", L"event cancel_download", L"hideAndQuit"}},
  };
  for (const Case& c : cases) {
    FakeDelegate d;
    InstallFlow flow(d, d.env);
    downloadingAt42(d, flow);
    // Opens the slow tip, whose buttons press then finds in lastButtons.
    flow.requestClose();
    d.calls.clear();
    d.press(c.button);
    EXPECT_EQ(d.calls, c.calls) << narrow(c.button) << ": got" << joined(d.calls);
  }
}

TEST(InstallFlow, InstallRequest) {
  auto install = [](InstallFlow& f) { f.requestInstall(); };
  // A started installation in order: free space on C:\, the emulator file check, page 1, keep
  // awake, taskbar, download and the click event.
  const std::vector<std::wstring> started = {L"userFree C:\\", L"exists C:\\Orvane\\Orvane9\\vuradaza.exe", L"page 1",
                                             L"awake 1", L"taskbar Normal 0", L"download 1",
                                             L"analytics download_installBtnClick"};
  // The licence is judged first and folder validity next, neither asking the disk anything; 4095.9
  // MB, just under 4096, brings the disk box after the two disk questions.
  runCases({
      {"licence unchecked: the licence box, nothing asked of the disk", idle,
       [](FakeDelegate& d) { d.accepted = false; }, install,
       {L"box MsgBox_accept_protocol MsgBox_error [ confirm* ]"}, {0, false, false}},
      {"invalid folder: the path box", idle, [](FakeDelegate& d) { d.env.allValid = false; }, install,
       {L"box MsgBox_error_path MsgBox_error [ confirm* ]"}, {0, false, false}},
      {"too little space: the disk box", idle, [](FakeDelegate& d) { d.env.freeMBElsewhere = 4095.9; }, install,
       {L"userFree C:\\", L"exists C:\\Orvane\\Orvane9\\vuradaza.exe",
        L"box MsgBox_disk_notEnough MsgBox_error [ confirm* ]"},
       {0, false, false}},
      {"too little space but the emulator is there: installs", idle,
       [](FakeDelegate& d) {
         // Little space, yet the emulator file already in place lets the installation start with
         // the same requests.
         d.env.freeMBElsewhere = 10;
         d.env.files = {L"C:\\Orvane\\Orvane9\\vuradaza.exe"};
       },
       install, started, {1, true, true}},
      {"enough space: page 1, awake, taskbar, download", idle, {}, install, started, {1, true, true}},
      {"start-only: the current installation starts", startOnlyMode, {}, install,
       {L"layout", L"analytics download_startPlayerBtnClick", L"finish"}, {0, true, false}},
  });
}

// A tick of 0 is stored as 1; any other tick is kept as it is.
TEST(InstallFlow, DownloadStartTickIsNeverZero) {
  struct Case {
    DWORD tick, expected;
  } cases[] = {{0, 1}, {1, 1}, {123456, 123456}};
  for (const Case& c : cases) {
    FakeDelegate d;
    d.env.tick = c.tick;
    InstallFlow flow(d, d.env);
    // requestInstall takes the start tick from the fake environment.
    flow.requestInstall();
    EXPECT_EQ(flow.downloadStartTick(), c.expected) << c.tick;
  }
}

TEST(InstallFlow, FolderChange) {
  struct Case {
    const char* name;
    std::function<void(FakeDelegate&)> facts;
    const wchar_t* candidate;
    bool askAboutSsd;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"the same folder written otherwise: only shown again", {}, L"c:/Orvane/Orvane9", true,
       {L"showFolder C:\\Orvane\\Orvane9\\"}},
      {"a folder on the recommended drive: applied, no advice", {}, L"C:\\Games", true,
       {L"setFolder C:\\Games\\Orvane\\Orvane9\\", L"showFolder C:\\Games\\Orvane\\Orvane9\\", L"startPage"}},
      {"a hard disk beside a recommended SSD: the SSD box",
       [](FakeDelegate& d) { d.recommendedSsd = true; }, L"E:\\", true,
       {L"setFolder E:\\Orvane\\Orvane9\\", L"showFolder E:\\Orvane\\Orvane9\\", L"startPage",
        L"box path_ssd path_noice [ path_not path_ok* ] <path_ssd>|E|C"}},
      {"an SSD chosen beside a recommended SSD: no advice",
       [](FakeDelegate& d) {
         d.recommendedSsd = true;
         // Marks drive E as supporting trim, so the chosen drive counts as an SSD and no advice
         // follows.
         d.env.trim[L"E"] = true;
       },
       L"E:\\", true, {L"setFolder E:\\Orvane\\Orvane9\\", L"showFolder E:\\Orvane\\Orvane9\\", L"startPage"}},
      {"SSD not asked, too little space: the space box",
       [](FakeDelegate& d) {
         d.recommendedSsd = true;
         // 17407.9 MB, just under 17408, brings the space box, filled with the recommended drive's
         // letter.
         d.env.freeMBElsewhere = 17407.9;
       },
       L"E:\\", false,
       {L"setFolder E:\\Orvane\\Orvane9\\", L"showFolder E:\\Orvane\\Orvane9\\", L"startPage",
        L"box path_more path_noice [ path_not path_ok* ] <path_more>|C"}},
      {"enough space on another drive: applied, no advice", {}, L"E:\\Games", true,
       {L"setFolder E:\\Games\\Orvane\\Orvane9\\", L"showFolder E:\\Games\\Orvane\\Orvane9\\", L"startPage"}},
  };
  for (const Case& c : cases) {
    FakeDelegate d;
    if (c.facts) c.facts(d);
    InstallFlow flow(d, d.env);
    // The flow is new, so the record needs no clearing here.
    flow.changePathClac(c.candidate, c.askAboutSsd);
    EXPECT_EQ(d.calls, c.calls) << c.name << ": got" << joined(d.calls);
  }
}

TEST(InstallFlow, FolderAdviceAnswers) {
  struct Case {
    const char* name;
    double usableFree;
    const wchar_t* button;
    std::vector<std::wstring> calls;
    const wchar_t* folderAfter;
  } cases[] = {
      // "path_not" asks again without the SSD question: the chosen folder is applied again and only
      // the space is judged.
      {"SSD box, keep", 100000, L"path_not", {L"setFolder E:\\Orvane\\Orvane9\\", L"showFolder E:\\Orvane\\Orvane9\\", L"startPage"},
       L"E:\\Orvane\\Orvane9\\"},
      {"SSD box, keep, too little space: the space box", 100, L"path_not",
       {L"setFolder E:\\Orvane\\Orvane9\\", L"showFolder E:\\Orvane\\Orvane9\\", L"startPage",
        L"box path_more path_noice [ path_not path_ok* ] <path_more>|C"},
       L"E:\\Orvane\\Orvane9\\"},
      {"SSD box, take the advised folder", 100000, L"path_ok",
       {L"setFolder C:\\Orvane\\Orvane9\\", L"showFolder C:\\Orvane\\Orvane9\\", L"startPage"},
       L"C:\\Orvane\\Orvane9\\"},
  };
  for (const Case& c : cases) {
    FakeDelegate d;
    d.recommendedSsd = true;
    // The free space decides whether path_not ends quietly or brings the space box: 100000
    // quietly, 100 the box.
    d.env.freeMBElsewhere = c.usableFree;
    InstallFlow flow(d, d.env);
    flow.changePathClac(L"E:\\", true);
    d.calls.clear();
    // Runs the chosen button's action from the box the change opened.
    d.press(c.button);
    EXPECT_EQ(d.calls, c.calls) << c.name << ": got" << joined(d.calls);
    // path_not keeps the E folder, path_ok moves to the recommended C folder.
    EXPECT_EQ(d.folder, c.folderAfter) << c.name;
  }
}

// Without an earlier installation the browsed folder is applied as in a change, and a cancelled
// browser stops after the browse; an earlier installation's folder brings a box before any
// browser.
TEST(InstallFlow, ChooseFolder) {
  struct Case {
    const char* name;
    const wchar_t* earlier;
    const wchar_t* browsed;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"cancelled browser: nothing", L"", L"", {L"browse <Label_choice_path>"}},
      {"a folder chosen: applied", L"", L"C:\\Games",
       {L"browse <Label_choice_path>", L"setFolder C:\\Games\\Orvane\\Orvane9\\",
        L"showFolder C:\\Games\\Orvane\\Orvane9\\", L"startPage"}},
      {"the folder of an earlier installation: asks first", L"C:\\Orvane\\Orvane9\\", L"C:\\Games",
       {L"box change_path_tip MSGBox_noice [ cancel* sure ]"}},
  };
  for (const Case& c : cases) {
    FakeDelegate d;
    d.earlier = c.earlier;
    d.browsed = c.browsed;
    InstallFlow flow(d, d.env);
    flow.chooseFolder();
    EXPECT_EQ(d.calls, c.calls) << c.name << ": got" << joined(d.calls);
  }
}

// On every result the fake install timer stops; keep-awake is released only after a download set
// it; success fills the bar and finishes, failure marks the taskbar and opens the error box.
TEST(InstallFlow, InstallFinished) {
  auto succeeded = [](InstallFlow& f) { f.onInstallFinished(true); };
  auto failed = [](InstallFlow& f) { f.onInstallFinished(false); };
  runCases({
      {"success while installing", installing, {}, succeeded,
       {L"fakeTimer off", L"awake 0", L"bar 100", L"taskbar None 0", L"finish"}, {1, true, false}},
      {"failure while installing", installing, {}, failed,
       {L"fakeTimer off", L"awake 0", L"taskbar Error 100", L"installErrorBox"}, {1, true, false}},
      // Not kept awake (no download ran): nothing to release.
      {"failure when not busy", idle, {}, failed, {L"fakeTimer off", L"taskbar Error 100", L"installErrorBox"},
       {0, false, false}},
  });
}

// One flow and delegate through the whole test: the failure, then both answers to the same error
// box.
TEST(InstallFlow, DownloadFailedAndRetried) {
  FakeDelegate d;
  InstallFlow flow(d, d.env);
  downloadingAt42(d, flow);
  d.calls.clear();
  flow.onDownloadFailed(1234);
  // The taskbar keeps the last percent, 42, in its error state; the code 1234 appears in none of
  // these lines.
  EXPECT_EQ(d.calls, (std::vector<std::wstring>{L"awake 0", L"taskbar Error 42", L"downloadErrorBox"}));
  EXPECT_FALSE(flow.busy());
  struct Case {
    bool retry;
    std::vector<std::wstring> calls;
    bool busy;
  } cases[] = {{false, {}, false}, {true, {L"awake 1", L"taskbar Normal 42", L"download 1"}, true}};
  // Declining first changes nothing, so the retry that follows still starts from the failed state;
  // it keeps the machine awake again and downloads from 42.
  for (const Case& c : cases) {
    d.calls.clear();
    d.downloadErrorResult(c.retry);
    EXPECT_EQ(d.calls, c.calls) << c.retry << ": got" << joined(d.calls);
    EXPECT_EQ(flow.busy(), c.busy);
  }
}

TEST(InstallFlow, InstallNeededFollowsUntilStarted) {
  FakeDelegate d;
  InstallFlow flow(d, d.env);
  // Entering start-only mode asks the delegate to show the mode change.
  flow.onInstallNeeded(false);
  EXPECT_TRUE(flow.startOnly());
  EXPECT_EQ(d.calls, std::vector<std::wstring>{L"startMode"});
  // Installation needed again, so requestInstall starts a real download.
  flow.onInstallNeeded(true);
  flow.requestInstall();
  d.calls.clear();
  // Once the installation started, a late answer changes the mode but not the page.
  flow.onInstallNeeded(false);
  EXPECT_TRUE(flow.startOnly());
  EXPECT_TRUE(d.calls.empty()) << joined(d.calls);
}
