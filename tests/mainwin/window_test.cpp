// The main window built from the shipped skin, driven through its controls and the model's
// notification slots; the machine, the boxes and the model's long operations are a recording fake.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config_imp.h"
#include "config/language_resources.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "support.h"
#include "support/fake_main_frame_env.h"
#include "support/window_shots.h"
#include "telemetry/event_sinks.h"
#include "ui/main_frame.h"
#include "utility/archive.h"
#include "utility/dispatcher.h"

using framework::CControlUI;

namespace {

// ---- recording fakes -----------------------------------------------------------------------------

// The one fake of the window's environment (tests/support/fake_main_frame_env.h).
using Fake = testsupport::FakeMainFrameEnvironment;

// A posted quit (the window's postQuit) is taken off the queue and does nothing.
using testsupport::pump;

// Runs the message loop until pred holds or limitMs have passed, and returns whether pred held. It
// is used where the window answers through posted messages or its own timers rather than inside
// the call.
bool pumpUntil(const std::function<bool()>& pred, unsigned limitMs) {
  return testsupport::pumpWindowsUntil(pred, limitMs);
}

// ---- screenshots ----------------------------------------------------------------------------------------

// From the screen, so that the folder edit (a native child window) is in the picture too.
void saveScreenshot(HWND hwnd, const std::wstring& name) {
  // Captures the window's area of the screen and saves it as a PNG under the ui group, with the
  // given name.
  testsupport::savePng(testsupport::captureFromScreen(hwnd), L"ui", name);
}

// ---- the fixture --------------------------------------------------------------------------------------------

class MainWindow : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The dispatcher is created only if none exists yet, and the skin
  // is loaded. The language table is rebuilt for en_US from a folder that does not exist, so it
  // must come from the archive, which the assert checks. The lookup hook then lets the framework
  // resolve text ids through that table, which outlives every test.
  static void SetUpTestSuite() {
    if (!utility::Dispatcher::instance()) utility::Dispatcher::create();
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
    config::LanguageTable::instance().clear();
    ASSERT_EQ(config::LanguageTable::instance().load(L"Z:\\no-such-folder\\", &framework::UiResources::readFile, L"en_US"),
              config::TableSource::Archive);
    framework::UiResources::setTextLookup(
        [](const std::wstring& id, std::wstring& text) { return config::LanguageTable::instance().lookup(id, text); });
  }

  void SetUp() override {
    // Scale and resource folder are reset here because the language tests point the resource
    // folder at a temporary directory.
    framework::UiResources::setScale(1.0);
    framework::UiResources::setResourceFolder(L"");
    ConfigImp::instance()->setLanguage(L"en");
    // Free space per drive letter, in MB. F and G sit on either side of the 17408 MB space-advice
    // limit, and E is far below it. Only D reports TRIM, matching the recommended SSD drive.
    fake_.freeMB = {{L"C", 50000}, {L"D", 80000}, {L"E", 1000}, {L"F", 17407.9}, {L"G", 17408.0}};
    fake_.trim = {{L"D", true}};
    // No earlier installation is read, and the best drive is D: as an SSD. A folder counts as
    // existing only when its path contains Existing. With these sources, _calcInstallPath gives
    // the default folder on D that the start page shows.
    InstallPathSources sources;
    sources.readInstallDir = [](const std::wstring&) { return std::wstring(); };
    sources.bestDrive = [](bool& ssd) {
      ssd = true;
      return std::wstring(L"D:\\");
    };
    sources.isSsd = [](const std::wstring& d) { return d == L"D:"; };
    sources.exists = [this](const std::wstring& p) { return p.find(L"Existing") != std::wstring::npos; };
    model_.setInstallPathSources(sources);
    model_.setUiLocale(L"en_US");
    model_._calcInstallPath();
    // The game package step asks the model, as the program's environment does.
    fake_.folderTrusted = [this](const std::wstring& folder) { return model_.folderTrustedForRuns(folder); };
  }

  void TearDown() override {
    // The window goes first, while the model it observes still exists; the language and the
    // resource folder are then reset for the next test.
    destroy();
    ConfigImp::instance()->setLanguage(L"en");
    framework::UiResources::setResourceFolder(L"");
  }

  CMainFrame* open(const std::wstring& skin = L"mainframe.xml") {
    // The window may not delete itself, so destroy() owns the delete and frame_ stays valid after
    // the HWND is gone.
    frame_ = new CMainFrame(&model_, fake_.env());
    frame_->setDeletesItself(false);
    frame_->setSkinFile(skin);
    // The second timing is large, so the simulated install advances only through explicit
    // fakeInstallTick calls. The timer test lowers it to 10 after opening.
    frame_->setTimings(20, 1000000);
    HWND h = frame_->create(nullptr, L"", 0x86000000, 0, 40, 30);
    EXPECT_NE(h, nullptr);
    // A failed create leaves a window without an HWND; the caller's checks then fail on it.
    if (!h) return frame_;
    frame_->showWindow(true, true);
    // Lets the first size and paint messages run, so checks that depend on the layout see the
    // final positions.
    pump(50);
    return frame_;
  }
  // The model reports that the main program is not running. This ends the checking state and shows
  // the install button and the licence row.
  void ready() { model_.observers().onMainExeRunning(false); }
  void destroy() {
    if (!frame_) return;
    // A window closed through its own path already has no HWND, so only a live one is destroyed
    // before the delete.
    if (frame_->getHWND()) DestroyWindow(frame_->getHWND());
    delete frame_;
    frame_ = nullptr;
  }
  CControlUI* c(const std::wstring& name) { return frame_->findControl(name); }
  std::wstring textOf(const std::wstring& name) {
    CControlUI* ctl = c(name);
    // A missing control yields a marker text, so a wrong control name fails the comparison instead
    // of dereferencing null.
    return ctl ? ctl->getText() : L"<missing>";
  }
  int bar(const std::wstring& name = L"installprogressbar") {
    auto* p = frame_->find<framework::CProgressUI>(name);
    // -1 marks a missing progress control, a value the bar never takes.
    return p ? p->getValue() : -1;
  }
  void click(const std::wstring& name) {
    CControlUI* ctl = c(name);
    ASSERT_NE(ctl, nullptr);
    // The click notification goes straight to the window's handler and skips the control's enabled
    // state, so a disabled button can still be clicked here.
    frame_->paintManager().sendNotify(ctl, L"click");
  }
  RECT windowRect() {
    RECT rc;
    GetWindowRect(frame_->getHWND(), &rc);
    return rc;
  }
  std::wstring lang(const std::wstring& id) { return config::LanguageTable::instance().text(id); }

  // fake_ refers into the object held by fakeOwner_, so assigning a fresh Fake through it resets
  // the same object that env() gives the window. fakeOwner_ is declared first because fake_ is
  // bound from it.
  std::shared_ptr<Fake> fakeOwner_ = std::make_shared<Fake>();
  Fake& fake_ = *fakeOwner_;
  DownloaderModel model_;
  // Owned by the fixture; it is null before open() and after destroy().
  CMainFrame* frame_ = nullptr;
};

// ---- set-up and the start page ------------------------------------------------------------------------------

TEST_F(MainWindow, StartsCheckingThenBecomesReady) {
  testsupport::LogCapture log;
  open();
  // Opening starts exactly one check, and until that check answers only the pre-ready label shows.
  EXPECT_EQ(fake_.checks, 1);
  EXPECT_TRUE(c(L"preReadyLabel")->isVisible());
  EXPECT_FALSE(c(L"installnowbtn")->isVisible());
  EXPECT_FALSE(c(L"protocoleLayout")->isVisible());
  // The edit shows the folder from the fixture's sources, the logo shows the English title image,
  // and the licence link text is wrapped in <u> markup.
  EXPECT_EQ(textOf(L"pathedit"), L"D:\\Orvane\\Orvane9\\");
  EXPECT_EQ(c(L"logoTitleControl")->getBkImage(), L"title_en.png");
  EXPECT_EQ(textOf(L"protocollinkbtn"), L"<u>" + lang(L"protocol_accept_btn") + L"</u>");
  wchar_t title[256];
  GetWindowTextW(frame_->getHWND(), title, 256);
  EXPECT_EQ(std::wstring(title), lang(L"Title_wndTitle"));
  // The 680 × 460 size comes from the skin and is logged by the size handler.
  EXPECT_TRUE(log.has(L"OnSize, w = 680, h = 460", "CMainFrame::OnSize")) << log.dump();
  saveScreenshot(frame_->getHWND(), L"mainwin_page0_checking");

  ready();
  EXPECT_FALSE(c(L"preReadyLabel")->isVisible());
  EXPECT_TRUE(c(L"installnowbtn")->isVisible());
  EXPECT_TRUE(c(L"installnowbtn")->isEnabled());
  EXPECT_TRUE(c(L"protocoleLayout")->isVisible());
  EXPECT_EQ(textOf(L"installnowbtn"), lang(L"Button_install_now"));
  pump(50);
  saveScreenshot(frame_->getHWND(), L"mainwin_page0_ready");
}

TEST_F(MainWindow, InstallPreChecks) {
  open();
  ready();
  // The licence option cleared: the button is disabled; a click that still arrives is refused.
  auto* accept = frame_->find<framework::COptionUI>(L"acceptprotocolopt");
  // Clearing the option disables the button. The direct click still reaches the handler, which
  // refuses with a one-button error box.
  accept->selected(false);
  EXPECT_FALSE(c(L"installnowbtn")->isEnabled());
  click(L"installnowbtn");
  ASSERT_NE(fake_.lastBox(), nullptr);
  EXPECT_EQ(fake_.lastBox()->textId, L"MsgBox_accept_protocol");
  EXPECT_EQ(fake_.lastBox()->titleId, L"MsgBox_error");
  ASSERT_EQ(fake_.lastBox()->buttons.size(), 1u);
  EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"confirm");
  accept->selected(true);
  EXPECT_TRUE(c(L"installnowbtn")->isEnabled());

  // Once the licence is accepted, an invalid folder is the next refusal.
  fake_.allValid = false;
  click(L"installnowbtn");
  EXPECT_EQ(fake_.lastBox()->textId, L"MsgBox_error_path");
  fake_.allValid = true;

  // Space on D is checked against 4096 MB. 4095 and 4095.9 are refused unless the program file
  // already sits in the install folder, and 4096 passes.
  struct Case {
    double freeMB;
    bool exeThere;
    bool refused;
  } cases[] = {{4095, false, true}, {4095.9, false, true}, {4095, true, false}, {4096, false, false}};
  for (const Case& k : cases) {
    // Boxes and files are cleared for each case, so lastBox and the file check belong to this case
    // only.
    fake_.boxes.clear();
    fake_.freeMB[L"D"] = k.freeMB;
    fake_.files.clear();
    if (k.exeThere) fake_.files.push_back(L"D:\\Orvane\\Orvane9\\vuradaza.exe");
    if (k.refused) {
      click(L"installnowbtn");
      ASSERT_NE(fake_.lastBox(), nullptr) << k.freeMB;
      EXPECT_EQ(fake_.lastBox()->textId, L"MsgBox_disk_notEnough");
      EXPECT_EQ(frame_->curPage(), 0);
      EXPECT_EQ(fake_.downloads, 0);
      // A refusal stays on page 0 with no download started and no start tick recorded.
      EXPECT_EQ(frame_->downloadStartTick(), 0u);
    } else {
      // Accepted: a fresh window for each accepted case.
      click(L"installnowbtn");
      EXPECT_EQ(fake_.lastBox(), nullptr) << k.freeMB;
      EXPECT_EQ(frame_->curPage(), 1);
      EXPECT_EQ(fake_.downloads, 1);
      EXPECT_TRUE(frame_->installStarted());
      // The start tick is the fake's clock at the click, and the last awake request is on.
      EXPECT_EQ(frame_->downloadStartTick(), fake_.tick);
      EXPECT_TRUE(fake_.sinksRecord.hasAnalytics(L"download_installBtnClick"));
      ASSERT_FALSE(fake_.awake.empty());
      EXPECT_TRUE(fake_.awake.back());
      // An accepted case has left page 0, so the window is rebuilt and the counters are reset
      // before the next case.
      destroy();
      fake_.downloads = 0;
      fake_.sinksRecord.analytics.clear();
      open();
      ready();
    }
  }
}

TEST_F(MainWindow, CustomPathViewResizesKeepingLeftTopWidth) {
  open();
  ready();
  RECT before = windowRect();
  // 460 is the start view. The custom view is 488 high, so the window grows downward only.
  EXPECT_EQ(before.bottom - before.top, 460);
  click(L"userdefinitionBtn");
  RECT custom = windowRect();
  EXPECT_EQ(custom.bottom - custom.top, 488);
  EXPECT_EQ(custom.left, before.left);
  EXPECT_EQ(custom.top, before.top);
  EXPECT_EQ(custom.right - custom.left, before.right - before.left);
  EXPECT_TRUE(c(L"userdefinitionsui")->isVisible());
  EXPECT_TRUE(c(L"backLayout")->isVisible());
  EXPECT_FALSE(c(L"userdefinitionLayout")->isVisible());
  EXPECT_EQ(c(L"backgroundImage")->getBkImage(), L"bg488.png");
  pump(50);
  saveScreenshot(frame_->getHWND(), L"mainwin_custom_path");
  click(L"userdefinitionBtn");  // again: nothing moves
  RECT again = windowRect();
  EXPECT_TRUE(EqualRect(&again, &custom));
  // Back restores the exact earlier rectangle and the first background.
  click(L"backBtn");
  RECT back = windowRect();
  EXPECT_TRUE(EqualRect(&back, &before));
  EXPECT_EQ(c(L"backgroundImage")->getBkImage(), L"bg.png");
  EXPECT_FALSE(c(L"userdefinitionsui")->isVisible());
}

TEST_F(MainWindow, CommunityImageByLanguage) {
  struct Case {
    const wchar_t* code;
    const wchar_t* file;
  } cases[] = {{L"es", L"facebook.png"}, {L"kr", L"never.png"}, {L"de", L"discord.png"},
               {L"jp", L"twitter.png"},  {L"ru", L"vk.png"},    {L"pt", L"customer.png"}};
  for (const Case& k : cases) {
    // The image is picked from the language when the window opens, so each code gets a fresh
    // window.
    ConfigImp::instance()->setLanguage(k.code);
    open();
    EXPECT_EQ(c(L"joinfacebookBtn")->getBkImage(), std::wstring(L"file='") + k.file + L"' dest='10,9,26,25'") << k.code;
    click(L"joinfacebookBtn");
    destroy();
  }
  // Each of the six clicks is counted once as a community visit.
  EXPECT_EQ(fake_.community, 6);
  // The logo title image follows the language code too.
  ConfigImp::instance()->setLanguage(L"tw");
  open();
  EXPECT_EQ(c(L"logoTitleControl")->getBkImage(), L"title_tw.png");
}

TEST_F(MainWindow, LinksOpenTheirPages) {
  open();
  ready();
  click(L"protocollinkbtn");
  ASSERT_EQ(fake_.addresses.size(), 1u);
  // The licence link opens the configured licence page, whose path is checked on the next line.
  EXPECT_EQ(fake_.addresses[0], ConfigImp::instance()->getLicencePage());
  EXPECT_NE(fake_.addresses[0].find(L"/other/protocol.html"), std::wstring::npos);
  click(L"homepageBtn");
  ASSERT_EQ(fake_.addresses.size(), 2u);
  EXPECT_EQ(fake_.addresses[1], ConfigImp::instance()->getHomePage());
  ASSERT_FALSE(fake_.sinksRecord.analytics.empty());
  // The home page click records an analytics event with the downloading page as its label.
  EXPECT_EQ(fake_.sinksRecord.analytics.back().name, L"Download_googleDriver");
  EXPECT_EQ(fake_.sinksRecord.analytics.back().label, L"downloadingPage");
  // The home link shows the configured site host, underlined.
  EXPECT_EQ(textOf(L"homepageBtn"), L"<u>" + ConfigImp::instance()->getHomeSiteHost() + L"</u>");
}

// ---- closing ----------------------------------------------------------------------------------------------------

TEST_F(MainWindow, CloseBeforeTheDownloadOpensTheExitConfirmation) {
  open();
  ready();
  click(L"closebtn");
  ASSERT_EQ(fake_.exitConfirmations.size(), 1u);
  // Before any download, the confirmation is opened with 0.
  EXPECT_EQ(fake_.exitConfirmations[0], 0);
  // Escape and Alt+F4 or the taskbar's Close (SC_CLOSE) run the same request; the window stays.
  PostMessageW(frame_->getHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  // The posted key needs the pump to arrive; the system command is sent synchronously and needs no
  // pump.
  pump(50);
  SendMessageW(frame_->getHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(fake_.exitConfirmations.size(), 3u);
  // All three routes only ask, so the window stays open until the confirmation answers.
  EXPECT_TRUE(IsWindow(frame_->getHWND()));
}

TEST_F(MainWindow, CloseDuringTheDownloadReportsPercentSecondsAndRoute) {
  // The route is the model's (the download's running attempt), set here as a download would.
  model_.setDownloadRouteForTests(PackageRoute{false, false});
  // Both buttons of the slow-download box cancel. Each reports once, hides the window and quits,
  // and only the browser button also opens the package address.
  struct Case {
    const wchar_t* button;
    bool browser;
  } cases[] = {{L"download_close", false}, {L"downloadBybrowser", true}};
  for (const Case& k : cases) {
    open();
    ready();
    click(L"installnowbtn");
    // This is 40 percent after 65400 ms. The report field starts with 40_65, because the seconds
    // are cut from 65.4 to 65. Two parts chosen by the route's flags follow.
    model_.observers().onDownloadPercent(40);
    fake_.tick += 65400;
    click(L"closebtn");
    ASSERT_NE(fake_.lastBox(), nullptr);
    EXPECT_EQ(fake_.lastBox()->textId, L"download_slowtip");
    EXPECT_EQ(fake_.lastBox()->titleId, L"MSGBox_noice");
    ASSERT_EQ(fake_.lastBox()->buttons.size(), 2u);
    EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"downloadBybrowser");
    EXPECT_TRUE(fake_.lastBox()->buttons[0].highlighted);
    EXPECT_EQ(fake_.lastBox()->buttons[1].id, L"download_close");
    // Reports and addresses are cleared, so only the pressed button's effects are counted.
    fake_.sinksRecord.reports.clear();
    fake_.addresses.clear();
    fake_.press(k.button);
    ASSERT_EQ(fake_.sinksRecord.reports.size(), 1u);
    EXPECT_EQ(fake_.sinksRecord.reports[0].name, L"cancel_download");
    ASSERT_EQ(fake_.sinksRecord.reports[0].properties.members().size(), 1u);
    EXPECT_EQ(fake_.sinksRecord.reports[0].properties.members()[0].name, "ext_field");
    EXPECT_EQ(fake_.sinksRecord.reports[0].properties.members()[0].text, L"40_65_aws_Curl");
    EXPECT_TRUE(fake_.sinksRecord.hasAnalytics(L"cancel_download_downloading"));
    EXPECT_EQ(fake_.quits, 1);
    // The window hides at once; its HWND still exists until destroy().
    EXPECT_FALSE(IsWindowVisible(frame_->getHWND()));
    EXPECT_EQ(fake_.addresses.size(), k.browser ? 1u : 0u);
    if (k.browser) {
      EXPECT_EQ(fake_.addresses[0], L"https://download.example.test/Orvane9.exe");
    }
    destroy();
    fake_.quits = 0;
    fake_.boxes.clear();
  }
  // The other route: 7 percent after 3000 ms gives 7_3, followed by the other pair of route parts.
  model_.setDownloadRouteForTests(PackageRoute{true, true});
  open();
  ready();
  click(L"installnowbtn");
  model_.observers().onDownloadPercent(7);
  fake_.tick += 3000;
  click(L"closebtn");
  fake_.press(L"download_close");
  EXPECT_EQ(fake_.sinksRecord.reports.back().properties.members()[0].text, L"7_3_res_IE");
}

TEST_F(MainWindow, CloseWhileInstallingOnlyTellsAndAfterItConfirms) {
  open();
  ready();
  click(L"installnowbtn");
  // The finished download starts one install. From then on, closing only informs with a single
  // sure button and opens no exit confirmation.
  model_.observers().onDownloadFinished();
  EXPECT_EQ(fake_.installs, 1);
  click(L"closebtn");
  ASSERT_NE(fake_.lastBox(), nullptr);
  EXPECT_EQ(fake_.lastBox()->textId, L"installing_exit_tip");
  EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"sure");
  EXPECT_TRUE(fake_.exitConfirmations.empty());
  // Everything installed (a game package page): the exit confirmation, never the browser download.
  fake_.state = DownloadState::finished;
  fake_.boxes.clear();
  click(L"closebtn");
  EXPECT_EQ(fake_.exitConfirmations.size(), 1u);
  EXPECT_TRUE(fake_.boxes.empty());
}

// The window observes the session's model until its tear-down and then tells the session it is gone;
// the model stays with the session, which shuts it down after the window (app_session_tests).
TEST_F(MainWindow, TearDownLogsLeavesTheModelAndTellsTheSession) {
  testsupport::LogCapture log;
  open();
  int gone = 0;
  frame_->onGone = [&] { ++gone; };
  // Opening registers the window as the model's only observer.
  EXPECT_EQ(model_.observerCount(), 1u);
  ready();
  click(L"installnowbtn");
  ASSERT_FALSE(fake_.awake.empty());
  EXPECT_TRUE(fake_.awake.back());
  // A download failure turns the awake request off again.
  model_.observers().onDownloadFailed(5);
  EXPECT_FALSE(fake_.awake.back());
  // The window closes through its own path; the pump waits for its HWND to clear.
  frame_->closeWindow();
  EXPECT_TRUE(pumpUntil([&] { return frame_->getHWND() == nullptr; }, 2000));
  EXPECT_TRUE(log.has(L"rootwindow onDestroy!!!!")) << log.dump();
  // onGone runs once, and the window quits the loop once.
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(fake_.quits, 1);
  // No notification reaches the window any more.
  EXPECT_EQ(model_.observerCount(), 0u);
  // These notifications would change the page or open boxes if they were still delivered.
  model_.observers().onDownloadSizes(50, 1, 2);
  model_.observers().onMainExeRunning(true);
  // The error box answering after the window is gone changes nothing.
  ASSERT_TRUE(fake_.downloadErrorResult);
  // The error box's retry answer after the tear-down starts no second download and turns nothing
  // back on.
  fake_.downloadErrorResult(true);
  EXPECT_EQ(fake_.downloads, 1);
  EXPECT_FALSE(fake_.awake.back());
}

// The tear-down releases the window's one lifetime guard: a task queued under the window's key never
// runs, and a box that outlives the window answers into nothing.
TEST_F(MainWindow, AfterTheTearDownQueuedTasksAndBoxAnswersDoNothing) {
  open();
  model_.observers().onMainExeRunning(true);  // the "already running" box: cancel / continue
  ASSERT_NE(fake_.lastBox(), nullptr);
  ASSERT_EQ(fake_.lastBox()->textId, L"install_mainframe_running_notice");
  int ran = 0;
  // Posting under the window's key is accepted while the window lives.
  ASSERT_TRUE(utility::post(frame_->ownerKey(), [&] { ++ran; }));
  DestroyWindow(frame_->getHWND());  // the tear-down runs before the queued task's turn
  pump(50);
  EXPECT_EQ(ran, 0);
  // Both answers of the running-program box go nowhere, so no process is killed.
  fake_.press(L"continue_install");
  fake_.press(L"update_cancel_insatll");
  EXPECT_EQ(fake_.kills, 0);
  // A window alive runs its queued task (the test above is not vacuous).
  delete frame_;
  frame_ = nullptr;
  open();
  ASSERT_TRUE(utility::post(frame_->ownerKey(), [&] { ++ran; }));
  pump(50);
  EXPECT_EQ(ran, 1);
  // The same box on a live window kills the running program once when continue is pressed.
  model_.observers().onMainExeRunning(true);
  fake_.press(L"continue_install");
  EXPECT_EQ(fake_.kills, 1);
}

// ---- the language switch ------------------------------------------------------------------------------------------

class MainWindowLanguage : public MainWindow {
 protected:
  void SetUp() override {
    // The base set-up runs first. The small layout is then written to a temporary folder, and that
    // folder becomes the resource folder, so open() with the layout's name loads it instead of the
    // shipped skin. The browse button's @browser text is a text id resolved through the table.
    MainWindow::SetUp();
    std::string layout =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Window size=\"680,460\"><VerticalLayout>"
        "<Label name=\"titlename\" height=\"30\"/>"
        "<Combo name=\"languageCombo\" height=\"30\"/>"
        "<Button name=\"browsebtn\" text=\"@browser\" height=\"30\"/>"
        "<Button name=\"installnowbtn\" height=\"30\"/>"
        "<Button name=\"backBtn\" height=\"30\"/>"
        "<Button name=\"confirmprotocolbtn\" height=\"30\"/>"
        "<Label name=\"pathErrorLabel\" height=\"30\"/>"
        "</VerticalLayout></Window>";
    ASSERT_TRUE(testsupport::writeFile(dir_.file(L"mainwin_language_test.xml"), layout));
    framework::UiResources::setResourceFolder(dir_.path());
  }
  // Selects the combo item whose display text matches, so that the window's language switch runs;
  // if no item matches, the test fails.
  void pick(const std::wstring& name) {
    auto* combo = frame_->find<framework::CComboUI>(L"languageCombo");
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->getCount(); ++i)
      if (combo->getItemText(i) == name) {
        ASSERT_TRUE(combo->selectItem(i, true));
        return;
      }
    FAIL() << "no item";
  }
  testsupport::TempDir dir_;
};

TEST_F(MainWindowLanguage, SwitchLoadsTheBundleAndRefreshesTheTexts) {
  testsupport::LogCapture log;
  open(L"mainwin_language_test.xml");
  // English is the starting language set by the fixture.
  EXPECT_EQ(frame_->languageName(), L"English");
  EXPECT_EQ(textOf(L"browsebtn"), lang(L"browser"));
  pick(L"Deutsch");
  EXPECT_EQ(frame_->languageName(), L"Deutsch");
  EXPECT_EQ(ConfigImp::instance()->getLanguage(), L"de");
  // The combo handler logs exactly one load of the German bundle.
  EXPECT_EQ(log.count(L"load language language\\downloader_de.xml", "CMainFrame::onLanguageComSelected"), 1u)
      << log.dump();
  // The browse text is compared with the literal German text; the other texts are compared with
  // the model's strings for the new language.
  EXPECT_EQ(textOf(L"browsebtn"), L"Durchsuchen");
  EXPECT_EQ(textOf(L"installnowbtn"), model_.languageStrings().at(L"Button_install_fast"));
  EXPECT_EQ(textOf(L"backBtn"), model_.languageStrings().at(L"Button_install_back"));
  EXPECT_EQ(textOf(L"confirmprotocolbtn"), model_.languageStrings().at(L"sure"));
  EXPECT_EQ(textOf(L"pathErrorLabel"), model_.languageStrings().at(L"Label_path_error"));
}

TEST_F(MainWindowLanguage, AnUnreadableBundleIsTriedThreeTimes) {
  testsupport::LogCapture log;
  // Every read of the bundle fails. The handler tries three times, logging each load and each read
  // error, and then keeps the old texts.
  fake_.skinReadFails = true;
  open(L"mainwin_language_test.xml");
  pick(L"Deutsch");
  EXPECT_EQ(log.count(L"load language language\\downloader_de.xml", "CMainFrame::onLanguageComSelected"), 3u)
      << log.dump();
  EXPECT_EQ(log.count(L"get resource error. 2", "CMainFrame::onLanguageComSelected"), 3u) << log.dump();
  // The old texts stay.
  EXPECT_EQ(textOf(L"browsebtn"), lang(L"browser"));
}

// ---- progress and notifications ----------------------------------------------------------------------------

TEST_F(MainWindow, DownloadProgress) {
  open();
  ready();
  click(L"installnowbtn");
  // Percent 1 maps to the bar's floor of 3 and 100 maps to 63, as percentBarValue gives.
  model_.observers().onDownloadPercent(1);
  EXPECT_EQ(bar(), 3);
  EXPECT_EQ(frame_->downloadPercent(), 1);
  model_.observers().onDownloadPercent(100);
  EXPECT_EQ(bar(), 63);
  EXPECT_EQ(frame_->downloadPercent(), 100);
  // A percent of 0 is stored as 1.
  model_.observers().onDownloadPercent(0);
  EXPECT_EQ(frame_->downloadPercent(), 1);  // kept within 1-100

  // The first argument drives the bar through sizesBarValue, so 50 stays 50 and 1 becomes 3. The
  // label switches to the downloading text.
  model_.observers().onDownloadSizes(50, 512, 1048576);
  EXPECT_EQ(textOf(L"filenamelabel"), L"512B<c 8a8a8c> / 1M</c>");
  EXPECT_EQ(textOf(L"installprogresslabel"), lang(L"Label_downloading"));
  EXPECT_EQ(bar(), 50);
  model_.observers().onDownloadSizes(1, 36700160, 545259520);
  EXPECT_EQ(textOf(L"filenamelabel"), L"35M<c 8a8a8c> / 520M</c>");
  EXPECT_EQ(bar(), 3);
  // Zero sizes change nothing.
  model_.observers().onDownloadSizes(70, 0, 545259520);
  // The bar keeps 3 as well, so the percent given with a zero size is dropped together with the
  // text.
  model_.observers().onDownloadSizes(70, 1000, 0);
  EXPECT_EQ(textOf(L"filenamelabel"), L"35M<c 8a8a8c> / 520M</c>");
  EXPECT_EQ(bar(), 3);
  pump(50);
  saveScreenshot(frame_->getHWND(), L"mainwin_page1_download");

  // In Arabic the floor of 3 does not apply, so percent 1 shows as 1.
  ConfigImp::instance()->setLanguage(L"ar");
  model_.observers().onDownloadPercent(1);
  EXPECT_EQ(bar(), 1);
}

// Page 1 right after the Install click, before any progress: the layout's "@Label_getversion_info"
// shows its text, in English and in Arabic, never as written.
TEST_F(MainWindow, InstallClickShowsTheVersionTextInEveryLanguage) {
  // The suite-wide table is reloaded from the archive for each locale, and English is restored at
  // the end so that later tests see it.
  auto reloadTable = [](const std::wstring& locale) {
    config::LanguageTable::instance().clear();
    return config::LanguageTable::instance().load(L"Z:\\no-such-folder\\", &framework::UiResources::readFile, locale);
  };
  struct Case {
    std::wstring locale, code, shot;
  } cases[] = {{L"en_US", L"en", L"mainwin_page1_install_click_en"}, {L"ar_IL", L"ar", L"mainwin_page1_install_click_ar"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.locale.begin(), k.locale.end()));
    ASSERT_EQ(reloadTable(k.locale), config::TableSource::Archive);
    ConfigImp::instance()->setLanguage(k.code);
    model_.setUiLocale(k.locale);
    open();
    ready();
    click(L"installnowbtn");
    ASSERT_EQ(frame_->curPage(), 1);
    std::wstring version;
    ASSERT_TRUE(config::LanguageTable::instance().lookup(L"Label_getversion_info", version));
    EXPECT_EQ(textOf(L"installprogresslabel"), version);
    // The @ form written in the layout must have been resolved, not shown as written.
    EXPECT_EQ(textOf(L"installprogresslabel").find(L'@'), std::wstring::npos);
    pump(50);
    saveScreenshot(frame_->getHWND(), k.shot);
    destroy();
  }
  ASSERT_EQ(reloadTable(L"en_US"), config::TableSource::Archive);
  model_.setUiLocale(L"en_US");
}

// A text id the table lacks shows as itself and is entered into the table as its own text.
TEST_F(MainWindow, AMissingTextIdIsEnteredAsItself) {
  open();
  std::wstring t;
  ASSERT_FALSE(config::LanguageTable::instance().lookup(L"no_such_text_id", t));
  // An unknown id returns the id itself and is entered into the suite-wide table, where it stays
  // for later tests.
  EXPECT_EQ(static_cast<const CMainFrame*>(frame_)->text(L"no_such_text_id"), L"no_such_text_id");
  ASSERT_TRUE(config::LanguageTable::instance().lookup(L"no_such_text_id", t));
  EXPECT_EQ(t, L"no_such_text_id");
  // A known id is untouched.
  EXPECT_EQ(static_cast<const CMainFrame*>(frame_)->text(L"sure"), lang(L"sure"));
}

TEST_F(MainWindow, SimulatedInstallProgress) {
  open();
  ready();
  click(L"installnowbtn");
  // The finished download starts one install and shows the waiting label, with the bar at 3 and 3%
  // as text.
  model_.observers().onDownloadFinished();
  EXPECT_EQ(fake_.installs, 1);
  EXPECT_EQ(textOf(L"installprogresslabel"), lang(L"Label_installing_waiting"));
  EXPECT_EQ(bar(), 3);
  EXPECT_EQ(textOf(L"filenamelabel"), L"3%");
  // Thirty ticks of 3 reach 90 and one more tick gives 91. Twenty further ticks would pass 99 but
  // stop there.
  for (int i = 0; i < 30; ++i) frame_->fakeInstallTick();
  EXPECT_EQ(bar(), 90);
  EXPECT_EQ(textOf(L"filenamelabel"), L"90%");
  frame_->fakeInstallTick();
  EXPECT_EQ(bar(), 91);
  for (int i = 0; i < 20; ++i) frame_->fakeInstallTick();
  EXPECT_EQ(bar(), 99);
  // Success fills the bar, starts the emulator once because there are no game packages, quits and
  // clears the taskbar state.
  model_.observers().onInstallFinished(true);
  EXPECT_EQ(bar(), 100);
  EXPECT_EQ(fake_.runs, 1);  // no game packages: the emulator starts
  EXPECT_EQ(fake_.quits, 1);
  ASSERT_FALSE(fake_.taskbar.empty());
  EXPECT_EQ(fake_.taskbar.back(), mainwin::TaskbarState::None);
}

TEST_F(MainWindow, SimulatedInstallProgressRunsOnItsTimer) {
  open();
  // Lowering the second timing after open lets the window's own timer drive the progress.
  frame_->setTimings(20, 10);
  ready();
  click(L"installnowbtn");
  model_.observers().onDownloadFinished();
  // Reaching 9 takes at least two automatic steps beyond the starting 3.
  EXPECT_TRUE(pumpUntil([&] { return bar() >= 9; }, 3000)) << bar();
  // After a failed install the bar no longer moves through a further pump. One install error box
  // opens, and the taskbar shows the error state.
  model_.observers().onInstallFinished(false);
  int stopped = bar();
  pump(100);
  EXPECT_EQ(bar(), stopped);  // the failure leaves the bar where it was
  EXPECT_EQ(fake_.installErrorOpens, 1);
  EXPECT_EQ(fake_.taskbar.back(), mainwin::TaskbarState::Error);
  saveScreenshot(frame_->getHWND(), L"mainwin_page1_install");
}

TEST_F(MainWindow, ErrorBoxesOpenOnce) {
  open();
  ready();
  click(L"installnowbtn");
  // A second failure while the box is open opens no second box.
  model_.observers().onDownloadFailed(100);
  model_.observers().onDownloadFailed(200);
  EXPECT_EQ(fake_.downloadErrorOpens, 1);
  ASSERT_TRUE(fake_.downloadErrorResult);
  EXPECT_EQ(fake_.downloads, 1);
  fake_.downloadErrorResult(true);  // retry
  EXPECT_EQ(fake_.downloads, 2);
  // Answering clears the window's pointer to the box, so the next failure may open a new one.
  EXPECT_EQ(frame_->downloadErrorBox(), nullptr);
  model_.observers().onDownloadFailed(300);
  EXPECT_EQ(fake_.downloadErrorOpens, 2);
  // Declining starts no download.
  fake_.downloadErrorResult(false);
  EXPECT_EQ(fake_.downloads, 2);

  // The install error box opened by hand counts as open, so the failure that follows opens none.
  frame_->showInstallErrorBox();
  model_.observers().onInstallFinished(false);
  EXPECT_EQ(fake_.installErrorOpens, 1);
}

TEST_F(MainWindow, StartUpAnswers) {
  open();
  // The running-program notice has a cancel button, a highlighted continue button and a close
  // action.
  model_.observers().onMainExeRunning(true);
  ASSERT_NE(fake_.lastBox(), nullptr);
  EXPECT_EQ(fake_.lastBox()->textId, L"install_mainframe_running_notice");
  ASSERT_EQ(fake_.lastBox()->buttons.size(), 2u);
  EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"update_cancel_insatll");
  EXPECT_EQ(fake_.lastBox()->buttons[1].id, L"continue_install");
  EXPECT_TRUE(fake_.lastBox()->buttons[1].highlighted);
  EXPECT_TRUE(fake_.lastBox()->closeAction);
  // Continue kills the running program once and shows the ready start page. The pre-ready label is
  // now hidden and holds the wait text.
  fake_.press(L"continue_install");
  EXPECT_EQ(fake_.kills, 1);
  EXPECT_TRUE(c(L"installnowbtn")->isVisible());
  EXPECT_FALSE(c(L"preReadyLabel")->isVisible());
  EXPECT_EQ(textOf(L"preReadyLabel"), lang(L"exist_wait"));
  EXPECT_TRUE(c(L"protocoleLayout")->isVisible());

  // "update_cancel_insatll" (and the box's close button) closes the window.
  model_.observers().onMainExeRunning(true);
  // The box's close action takes the cancel path: the window closes and quits once.
  fake_.lastBox()->closeAction();
  EXPECT_TRUE(pumpUntil([&] { return frame_->getHWND() == nullptr; }, 2000));
  EXPECT_EQ(fake_.quits, 1);
}

TEST_F(MainWindow, NoNetworkRetriesOrExits) {
  open();
  model_.observers().onNoNetwork();
  ASSERT_NE(fake_.lastBox(), nullptr);
  EXPECT_EQ(fake_.lastBox()->textId, L"no_network");
  EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"do_exit");
  EXPECT_EQ(fake_.lastBox()->buttons[1].id, L"retry");
  // Retry starts a second check; exit quits.
  fake_.press(L"retry");
  EXPECT_EQ(fake_.checks, 2);
  fake_.press(L"do_exit");
  EXPECT_EQ(fake_.quits, 1);
}

TEST_F(MainWindow, TitleShowsTheVersionAndStartOnly) {
  open();
  ready();
  // The window picks up the version some time after it is up, so the pump waits for the title. The
  // version is joined with one space, as titleWithVersion does.
  fake_.version = L"9.1.2";
  EXPECT_TRUE(pumpUntil([&] { return textOf(L"titlename") == lang(L"Title_wndTitle") + L" 9.1.2"; }, 2000))
      << std::string(textOf(L"titlename").begin(), textOf(L"titlename").end());
  // An answer that no install is needed switches to start-only: the button shows the start text
  // and the licence row is hidden.
  model_.observers().onInstallNeeded(false);
  EXPECT_TRUE(frame_->startOnly());
  EXPECT_EQ(textOf(L"installnowbtn"), lang(L"Button_start_player"));
  EXPECT_FALSE(c(L"protocoleLayout")->isVisible());
}

// Start-only: the installation in the folder is current. The button starts the emulator as after an
// installation: no download, no setup; a channel game is handed over as after an installation.
TEST_F(MainWindow, StartOnlyStartsTheEmulatorWithoutADownload) {
  struct Case {
    const char* what;
    std::vector<GamePackage> games;
    int withPackageRuns;
    std::vector<std::wstring> launches;
  };
  GamePackage byId;
  byId.packageName = L"com.id";
  byId.gameId = L"4711";
  // With no games the emulator is run once. A channel game is instead handed over as one launch
  // string carrying its package and id, with no plain run.
  const Case cases[] = {
      {"no games", {}, 1, {}},
      {"a channel game", {byId}, 0, {L"apk=|show=true|package=com.id|downloadgameid=4711"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Assigning through the reference resets the fake in place, clearing every count from the
    // previous case.
    fake_ = Fake();
    fake_.games = k.games;
    // The path contains Existing, which the fixture's sources count as an existing installation.
    model_.setInstallPath(L"D:\\Existing\\");  // an installation is there
    open();
    // The two start-up answers in either order: the version's (start-only) first or the check's.
    if (k.games.empty()) {
      model_.observers().onInstallNeeded(false);
      ready();
    } else {
      ready();
      model_.observers().onInstallNeeded(false);
    }
    EXPECT_TRUE(frame_->startOnly());
    EXPECT_EQ(textOf(L"installnowbtn"), lang(L"Button_start_player"));
    EXPECT_TRUE(c(L"installnowbtn")->isVisible());
    EXPECT_TRUE(c(L"installnowbtn")->isEnabled());
    EXPECT_FALSE(c(L"protocoleLayout")->isVisible());
    if (k.games.empty()) {
      pump(50);
      saveScreenshot(frame_->getHWND(), L"mainwin_page0_start_only");
      // A later answer that the installation is needed (another folder) brings the licence row back.
      model_.observers().onInstallNeeded(true);
      EXPECT_TRUE(c(L"protocoleLayout")->isVisible());
      EXPECT_NE(textOf(L"installnowbtn"), lang(L"Button_start_player"));
      model_.observers().onInstallNeeded(false);
      EXPECT_FALSE(c(L"protocoleLayout")->isVisible());
    }
    // The click starts no download or install and opens no box; it runs or launches, then quits.
    click(L"installnowbtn");
    EXPECT_EQ(fake_.downloads, 0);
    EXPECT_EQ(fake_.installs, 0);
    EXPECT_TRUE(fake_.boxes.empty());
    EXPECT_EQ(fake_.runs, k.withPackageRuns);
    EXPECT_EQ(fake_.launches, k.launches);
    EXPECT_EQ(fake_.quits, 1);
    EXPECT_TRUE(fake_.addresses.empty());  // an existing installation opens no home page
    EXPECT_TRUE(fake_.sinksRecord.hasAnalytics(L"download_startPlayerBtnClick"));
    EXPECT_FALSE(fake_.sinksRecord.hasAnalytics(L"download_installBtnClick"));
    // A later answer no longer changes the page.
    model_.observers().onInstallNeeded(true);
    EXPECT_EQ(textOf(L"installnowbtn"), lang(L"Button_start_player"));
    destroy();
  }
}

TEST_F(MainWindow, GamePackagePageScreenshot) {
  open();
  ready();
  // The page is selected directly, and the tab layout shows the same selection.
  frame_->selectPage(2);
  EXPECT_EQ(frame_->curPage(), 2);
  EXPECT_EQ(frame_->find<framework::CTabLayoutUI>(L"maintab")->getCurSel(), 2);
  pump(50);
  saveScreenshot(frame_->getHWND(), L"mainwin_page2");
}

// ---- the install folder -----------------------------------------------------------------------------------------

TEST_F(MainWindow, ChosenFoldersAreCompleted) {
  open();
  ready();
  struct Case {
    const wchar_t* chosen;
    const wchar_t* folder;
  } cases[] = {{L"D:\\", L"D:\\Orvane\\Orvane9\\"}, {L"D:\\Games", L"D:\\Games\\Orvane\\Orvane9\\"},
               {L"E:\\brisko", L"E:\\brisko\\Orvane9\\"}, {L"E:\\Apps\\Orvane9", L"E:\\Apps\\Orvane9\\"}};
  for (const Case& k : cases) {
    // Each chosen folder is completed as completeInstallPath does, and the model and the edit hold
    // the same result.
    frame_->applyInstallPath(k.chosen);
    EXPECT_EQ(model_.installPath(), k.folder);
    EXPECT_EQ(textOf(L"pathedit"), k.folder);
  }
  // The model's folder changed behind the window (the package switch of a 32-bit system).
  model_.setInstallPath(L"C:\\Orvane\\Orvane4\\");
  // showModelPath copies the model's folder into the edit.
  frame_->showModelPath();
  EXPECT_EQ(textOf(L"pathedit"), L"C:\\Orvane\\Orvane4\\");
  // A folder holding an installation: the overlay text, the folder edit locked.
  model_.setInstallPath(L"C:\\Existing\\");
  frame_->showModelPath();
  EXPECT_EQ(textOf(L"installnowbtn"), lang(L"install_overlay_install"));
  EXPECT_FALSE(c(L"pathedit")->isEnabled());
}

TEST_F(MainWindow, TypedFolderTakenOnFocusLossAndEnter) {
  open();
  ready();
  click(L"userdefinitionBtn");
  auto* edit = frame_->find<framework::CEditUI>(L"pathedit");
  ASSERT_NE(edit, nullptr);
  edit->setText(L"C:\\Games");
  // Losing the focus takes the typed folder and completes it.
  frame_->paintManager().sendNotify(edit, L"killfocus");
  EXPECT_EQ(model_.installPath(), L"C:\\Games\\Orvane\\Orvane9\\");
  // Enter in the edit takes the folder too (and does not press the install button).
  SetFocus(edit->editWindow());
  SetWindowTextW(edit->editWindow(), L"C:\\Other");
  // The key goes to the native edit window, which must have the focus; the pump lets the key
  // arrive.
  PostMessageW(edit->editWindow(), WM_KEYDOWN, VK_RETURN, 0);
  pump(50);
  EXPECT_EQ(model_.installPath(), L"C:\\Other\\Orvane\\Orvane9\\");
  EXPECT_EQ(fake_.downloads, 0);
}

TEST_F(MainWindow, SameFolderOtherwiseWrittenOrASubFolderChangesNothing) {
  open();
  ready();
  std::wstring folder = model_.installPath();
  // Three writings of the current folder or of a sub folder. The model keeps its folder, the edit
  // is set back to it, and no box opens.
  for (const wchar_t* typed : {L"D:/Orvane/Orvane9", L"D:\\Orvane\\Orvane9\\sub", L"d:\\Orvane\\Orvane9"}) {
    if (auto* edit = frame_->find<framework::CEditUI>(L"pathedit")) edit->setText(typed);
    frame_->changePathClac(typed, true);
    EXPECT_EQ(model_.installPath(), folder) << std::string(folder.begin(), folder.end());
    EXPECT_EQ(textOf(L"pathedit"), folder);  // what is shown is what is used
    EXPECT_TRUE(fake_.boxes.empty());
  }
}

TEST_F(MainWindow, SsdAdviceThenSpaceAdvice) {
  testsupport::LogCapture log;
  open();
  ready();
  // E has 1000 MB and no TRIM, while the recommended D is an SSD. So the completed E folder is
  // taken, and the SSD question opens, filled with E and D.
  frame_->changePathClac(L"E:\\", true);
  EXPECT_EQ(model_.installPath(), L"E:\\Orvane\\Orvane9\\");
  ASSERT_NE(fake_.lastBox(), nullptr);
  EXPECT_EQ(fake_.lastBox()->textId, L"path_ssd");
  EXPECT_EQ(fake_.lastBox()->titleId, L"path_noice");
  EXPECT_EQ(fake_.lastBox()->text, config::fillText(lang(L"path_ssd"), {L"E", L"D"}));
  EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"path_not");
  EXPECT_EQ(fake_.lastBox()->buttons[1].id, L"path_ok");
  EXPECT_TRUE(fake_.lastBox()->buttons[1].highlighted);
  // Declining moves on to the space check. 1000 MB is below 17408, so the space box opens naming
  // D, and the log shows the limit as 17G.
  fake_.press(L"path_not");
  ASSERT_EQ(fake_.boxes.size(), 2u);
  EXPECT_EQ(fake_.lastBox()->textId, L"path_more");
  EXPECT_EQ(fake_.lastBox()->text, config::fillText(lang(L"path_more"), {L"D"}));
  EXPECT_TRUE(log.has(L"left 17G")) << log.dump();
  // Accepting takes the advised folder on D.
  fake_.press(L"path_ok");
  EXPECT_EQ(model_.installPath(), L"D:\\Orvane\\Orvane9\\");

  // A folder that needed no completion is already the install folder when "path_not" checks again.
  fake_.boxes.clear();
  frame_->changePathClac(L"E:\\Apps\\Orvane9\\", true);
  ASSERT_EQ(fake_.boxes.size(), 1u);
  // E still has only 1000 MB, so no space box opens here only because the folder is unchanged, not
  // because there is enough space.
  fake_.press(L"path_not");
  EXPECT_EQ(fake_.boxes.size(), 1u);
  EXPECT_EQ(model_.installPath(), L"E:\\Apps\\Orvane9\\");
}

TEST_F(MainWindow, RecommendedDriveAndSameDriveAndSpaceLimit) {
  testsupport::LogCapture log;
  open();
  ready();
  // On the recommended drive even 10 MB gets no box, and the log names the case.
  fake_.freeMB[L"D"] = 10;
  frame_->changePathClac(L"d:\\Games", true);
  EXPECT_TRUE(fake_.boxes.empty());
  EXPECT_TRUE(log.has(L"same best path"));
  fake_.freeMB[L"D"] = 80000;

  // C has no TRIM, so the first C folder gets the SSD question. The second C folder is on the
  // drive just chosen, and C has 50000 MB.
  fake_.trim[L"C"] = false;
  frame_->changePathClac(L"C:\\One", true);
  ASSERT_EQ(fake_.boxes.size(), 1u);  // the SSD question once
  fake_.boxes.clear();
  frame_->changePathClac(L"C:\\Two", true);
  EXPECT_TRUE(fake_.boxes.empty());  // the same drive as before: no SSD question, enough space

  // With TRIM on both drives there is no SSD question. F's 17407.9 MB is 0.1 MB below the limit
  // and gets the space box; G's 17408 MB does not.
  fake_.trim[L"F"] = true;
  fake_.trim[L"G"] = true;
  frame_->changePathClac(L"F:\\", true);
  ASSERT_EQ(fake_.boxes.size(), 1u);
  EXPECT_EQ(fake_.lastBox()->textId, L"path_more");
  fake_.boxes.clear();
  frame_->changePathClac(L"G:\\", true);
  EXPECT_TRUE(fake_.boxes.empty());
}

TEST_F(MainWindow, BrowseTakesTheChosenFolder) {
  open();
  ready();
  fake_.folderChoice = L"C:\\Picked";
  // The browser is titled with the choice text, and the picked folder is completed.
  click(L"browsebtn");
  EXPECT_EQ(fake_.browserTitle, lang(L"Label_choice_path"));
  EXPECT_EQ(model_.installPath(), L"C:\\Picked\\Orvane\\Orvane9\\");
  // A cancelled browser changes nothing.
  fake_.folderChoice.clear();
  click(L"browsebtn");
  EXPECT_EQ(model_.installPath(), L"C:\\Picked\\Orvane\\Orvane9\\");
}

}  // namespace

namespace {

TEST_F(MainWindow, BrowseOverTheEarlierInstallationAsksFirst) {
  // The registry source returns an earlier install folder, which _calcInstallPath takes as the
  // install path, as the assert checks.
  InstallPathSources sources;
  sources.readInstallDir = [](const std::wstring&) { return std::wstring(L"C:\\Old\\Orvane9\\"); };
  sources.bestDrive = [](bool& ssd) {
    ssd = false;
    return std::wstring(L"D:\\");
  };
  sources.isSsd = [](const std::wstring&) { return false; };
  sources.exists = [](const std::wstring&) { return false; };
  // This model is local, so the window is built here without open(). destroy() at the end must run
  // before this model leaves scope, because the window observes it.
  DownloaderModel model;
  model.setInstallPathSources(sources);
  model._calcInstallPath();
  ASSERT_EQ(model.registryInstallPath(), model.installPath());
  frame_ = new CMainFrame(&model, fake_.env());
  frame_->setDeletesItself(false);
  ASSERT_NE(frame_->create(nullptr, L"", 0x86000000, 0, 40, 30), nullptr);
  model.observers().onMainExeRunning(false);
  fake_.folderChoice = L"C:\\Picked";
  // With an earlier installation present, browse asks first: cancel is highlighted and the folder
  // browser has not opened yet.
  click(L"browsebtn");
  ASSERT_NE(fake_.lastBox(), nullptr);
  EXPECT_EQ(fake_.lastBox()->textId, L"change_path_tip");
  EXPECT_EQ(fake_.lastBox()->buttons[0].id, L"cancel");
  EXPECT_TRUE(fake_.lastBox()->buttons[0].highlighted);
  EXPECT_TRUE(fake_.browserTitle.empty());
  // Cancel keeps the earlier folder; sure then opens the browser and takes the pick.
  fake_.press(L"cancel");
  EXPECT_EQ(model.installPath(), L"C:\\Old\\Orvane9\\");
  fake_.press(L"sure");
  EXPECT_EQ(fake_.browserTitle, lang(L"Label_choice_path"));
  EXPECT_EQ(model.installPath(), L"C:\\Picked\\Orvane\\Orvane9\\");
  destroy();
}

}  // namespace

namespace {

struct TempDirHolder {
  testsupport::TempDir dir;
};

TEST_F(MainWindow, FinishWithGamePackages) {
  GamePackage store;
  store.packageName = L"com.maker.game";
  store.gameName = L"Dragon";
  store.fromAppStore = true;
  store.downloadUrl = L"https://store.example.test/g";
  fake_.games = {store};
  // An app-store entry comes first. After the install succeeds, it is launched with its download
  // address, and the window quits from page 1.
  open();
  ready();
  click(L"installnowbtn");
  model_.observers().onDownloadFinished();
  model_.observers().onInstallFinished(true);
  EXPECT_EQ(bar(), 100);
  // An app-store first entry is handed to the emulator and never reaches page 2.
  ASSERT_EQ(fake_.launches.size(), 1u);
  EXPECT_EQ(fake_.launches[0].find(L"apk=|show=true|package=com.maker.game|downloadapkurl="), 0u);
  EXPECT_EQ(frame_->curPage(), 1);
  EXPECT_EQ(fake_.quits, 1);
  destroy();

  // A game to download here: page 2, the game package step, its final launch (the download
  // fails: nothing listens on the port).
  TempDirHolder folder;
  model_.setInstallPath(folder.dir.path());
  store.fromAppStore = false;
  store.downloadUrl = L"http://127.0.0.1:9/g.apk";
  fake_.games = {store};
  fake_.quits = 0;
  open();
  ready();
  click(L"installnowbtn");
  model_.observers().onDownloadFinished();
  model_.observers().onInstallFinished(true);
  // A game to download here opens page 2, with the game's name in the progress label.
  EXPECT_EQ(frame_->curPage(), 2);
  EXPECT_EQ(frame_->gamePackages().apkAppName(), L"Dragon");
  EXPECT_NE(textOf(L"apkinstallprogresslabel").find(L"Dragon"), std::wstring::npos);
  pump(50);
  saveScreenshot(frame_->getHWND(), L"mainwin_page2_games");
  // The failed game download still ends in the final launch of the program file and one quit; the
  // wait allows up to 20 s.
  EXPECT_TRUE(pumpUntil([&] { return fake_.quits == 1; }, 20000));
  ASSERT_EQ(fake_.finalLaunches.size(), 1u);
  EXPECT_NE(fake_.finalLaunches[0].find(L"vuradaza.exe"), std::wstring::npos);
}

}  // namespace

namespace {

TEST_F(MainWindow, EnterOnTheReadyStartPageInstallsAndTheCloseButtonIsFlush) {
  open();
  // While checking, the install button is hidden: Enter does nothing.
  PostMessageW(frame_->getHWND(), WM_KEYDOWN, VK_RETURN, 0);
  pump(50);
  EXPECT_EQ(fake_.downloads, 0);
  ready();
  SetFocus(frame_->getHWND());
  // With the focus on the window, Enter on the ready page presses install: one download starts and
  // page 1 shows.
  PostMessageW(frame_->getHWND(), WM_KEYDOWN, VK_RETURN, 0);
  pump(50);
  EXPECT_EQ(fake_.downloads, 1);
  EXPECT_EQ(frame_->curPage(), 1);
  // The title bar's last control is flush with the window's right edge.
  RECT client;
  GetClientRect(frame_->getHWND(), &client);
  EXPECT_EQ(c(L"closebtn")->getPos().right, client.right);
}

}  // namespace
