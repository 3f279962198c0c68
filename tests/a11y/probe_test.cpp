// The installer's windows as a screen reader sees them: the real main window and the real boxes,
// built from the shipped skin, read through the client side of Active Accessibility
// (AccessibleObjectFromWindow, AccessibleChildren, get_accName/Role/State, accDoDefaultAction) in
// English, Arabic and Korean. The probe runs in the window's own process: the calls still go
// through oleacc's WM_GETOBJECT exchange. Each tree is printed as the probe reads it.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "a11y/acc_client.h"
#include "config/config_imp.h"
#include "config/language_resources.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "support.h"
#include "support/message_pump.h"
#include "ui/box_environment.h"
#include "ui/main_frame.h"
#include "utility/archive.h"
#include "utility/dispatcher.h"

using accprobe::Element;
using testsupport::pump;

namespace {

// One test parameter: the locale given to the language table and the resources, and the code given
// to the configuration and used as the test-name suffix.
struct Language {
  const wchar_t* locale;
  const wchar_t* code;
};

// Looks up a text id in the language table SetUp loaded, so expectations follow the parameter's
// language.
std::wstring text(const std::wstring& id) { return config::LanguageTable::instance().text(id); }

bool pumpUntil(const std::function<bool()>& pred, unsigned limitMs) {
  return testsupport::pumpWindowsUntil(pred, limitMs);
}

struct WindowList {
  HWND except;
  std::vector<HWND> found;
};

// Skips the excluded window, hidden windows and layered windows; returning TRUE keeps the
// enumeration going over every window of the thread.
BOOL CALLBACK addWindow(HWND h, LPARAM p) {
  auto* list = reinterpret_cast<WindowList*>(p);
  if (h != list->except && IsWindowVisible(h) && !(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED))
    list->found.push_back(h);
  return TRUE;
}

// The visible top-level windows of this thread but `except` (shadows left out).
std::vector<HWND> visibleWindows(HWND except) {
  WindowList list{except, {}};
  EnumThreadWindows(GetCurrentThreadId(), &addWindow, reinterpret_cast<LPARAM>(&list));
  return list.found;
}

// The focus events the window raises, read back through AccessibleObjectFromEvent.
std::vector<std::wstring>* g_focusNames = nullptr;
// Set only while a test's hook is installed; the callback ignores events while these are null.
std::vector<DWORD>* g_dialogStarts = nullptr;

// An out-of-context hook delivers events through the hooking thread's message loop, so events
// arrive only while the test pumps.
void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD) {
  if (event == EVENT_SYSTEM_DIALOGSTART && g_dialogStarts) {
    // Only the count of dialog-start events matters, so the event code itself is stored.
    g_dialogStarts->push_back(event);
    return;
  }
  if (event != EVENT_OBJECT_FOCUS || !g_focusNames) return;
  IAccessible* acc = nullptr;
  VARIANT child;
  VariantInit(&child);
  // A failed lookup is recorded as a placeholder, so the focus sequence keeps its length and the
  // mismatch shows in the output.
  if (FAILED(AccessibleObjectFromEvent(hwnd, idObject, idChild, &acc, &child)) || !acc) {
    g_focusNames->push_back(L"<no object>");
    return;
  }
  BSTR name = nullptr;
  std::wstring n;
  // A name call that is not S_OK or gives null is recorded as an empty string.
  if (acc->get_accName(child, &name) == S_OK && name) {
    n = name;
    SysFreeString(name);
  }
  g_focusNames->push_back(n);
  acc->Release();
  VariantClear(&child);
}

// Each test runs once per language in the instantiation below; fixture state is built in SetUp and
// undone in TearDown.
class AccessibleWindows : public ::testing::TestWithParam<Language> {
 protected:
  // Runs once for the suite: creates the dispatcher only if none exists, loads the embedded skin,
  // and routes resource text lookups to the language table that SetUp reloads per parameter.
  static void SetUpTestSuite() {
    if (!utility::Dispatcher::instance()) utility::Dispatcher::create();
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
    framework::UiResources::setTextLookup(
        [](const std::wstring& id, std::wstring& t) { return config::LanguageTable::instance().lookup(id, t); });
  }

  void SetUp() override {
    CoInitialize(nullptr);
    const Language& l = GetParam();
    // Clearing first leaves no text from the previous parameter's language.
    config::LanguageTable::instance().clear();
    // The folder path is not expected to exist; the assertion requires the table to come from the
    // Archive source.
    ASSERT_EQ(config::LanguageTable::instance().load(L"Z:\\no-such-folder\\", &framework::UiResources::readFile,
                                                     l.locale),
              config::TableSource::Archive);
    framework::UiResources::setCurrentLanguage(l.locale);
    framework::UiResources::setScale(1.0);
    framework::UiResources::setResourceFolder(L"");
    ConfigImp::instance()->setLanguage(l.code);
    InstallPathSources sources;
    sources.readInstallDir = [](const std::wstring&) { return std::wstring(); };
    sources.bestDrive = [](bool& ssd) {
      ssd = true;
      return std::wstring(L"D:\\");
    };
    sources.isSsd = [](const std::wstring&) { return true; };
    sources.exists = [](const std::wstring&) { return false; };
    model_.setInstallPathSources(sources);
    model_.setUiLocale(l.locale);
    model_._calcInstallPath();
    msg::BoxEnvironment& boxes = msg::BoxEnvironment::current();
    // Box callbacks record into the fixture instead of acting: a quit request increments quits_
    // and an opened address is stored.
    boxes.postQuit = [this] { ++quits_; };
    boxes.openAddress = [this](const std::wstring& a) { addresses_.push_back(a); };
    boxes.sinks = [] { return telemetry::EventSinks(); };
    boxes.downloadStateNumber = [this] { return downloadStateNumber(downloadState_); };
    boxes.openid = [] { return std::wstring(L"700123"); };
  }

  void TearDown() override {
    // Boxes still open are destroyed first; the frame is excluded from that list and destroyed and
    // deleted below.
    for (HWND h : visibleWindows(frame_ ? frame_->getHWND() : nullptr)) DestroyWindow(h);
    if (frame_) {
      if (frame_->getHWND()) DestroyWindow(frame_->getHWND());
      delete frame_;
      frame_ = nullptr;
    }
    // The pump lets the destroy messages be handled before the box environment and the language
    // settings are reset to English.
    pump(20);
    msg::BoxEnvironment::reset();
    framework::UiResources::setCurrentLanguage(L"en_US");
    ConfigImp::instance()->setLanguage(L"en");
    CoUninitialize();
  }

  // The real boxes; the machine, the model's long operations and the telemetry are recorded.
  class ProbeEnvironment : public mainwin::SystemEnvironment {
   public:
    // The main window's environment, with the machine answered by constants: every path valid,
    // plenty of free space, nothing existing; downloads, quits and opened addresses are counted in
    // the fixture.
    ProbeEnvironment(DownloaderModel& model, AccessibleWindows& test) : SystemEnvironment(model), test_(test) {}
    bool isValidPath(const std::wstring&) override { return true; }
    double userFreeMB(const std::wstring&) override { return 1e6; }
    double usableFreeMB(const std::wstring&) override { return 1e6; }
    bool hasTrim(const std::wstring&) override { return true; }
    bool exists(const std::wstring&) override { return false; }
    std::wstring chooseFolder(HWND, const std::wstring&) override { return std::wstring(); }
    void openAddress(const std::wstring& a) override { test_.addresses_.push_back(a); }
    void openCommunityPage() override {}
    void postQuit() override { ++test_.quits_; }
    telemetry::EventSinks sinks() override { return telemetry::EventSinks(); }
    void taskbarProgress(HWND, mainwin::TaskbarState, int) override {}
    void keepAwake(bool) override {}
    void startDownloadPlayer(bool) override { ++test_.downloads_; }
    void startInstall() override {}
    void startCheckMainExe() override {}
    void killMainExe() override {}
    void runPlayerWithPackage() override {}
    void runPlayer(const std::wstring&) override {}
    std::vector<GamePackage> gamePackages() override { return std::vector<GamePackage>(); }
    std::wstring versionText() override { return std::wstring(); }
    std::wstring packageAddress() override { return L"https://download.example.test/Orvane9.exe"; }
    DownloadState downloadState() override { return test_.downloadState_; }

   private:
    AccessibleWindows& test_;
  };
  // Each frame gets a new environment bound to this fixture, so its counters land in the test's
  // fields.
  std::shared_ptr<mainwin::MainFrameEnvironment> env() { return std::make_shared<ProbeEnvironment>(model_, *this); }

  // Creates and shows the main window, then reports the main executable as not running;
  // setDeletesItself(false) leaves deleting the frame to TearDown, and each pump lets the step's
  // messages be handled.
  HWND openReady() {
    frame_ = new CMainFrame(&model_, env());
    frame_->setDeletesItself(false);
    frame_->setTimings(1000000, 1000000);
    HWND h = frame_->create(nullptr, L"", 0x86000000, 0, 40, 30);
    EXPECT_NE(h, nullptr);
    frame_->showWindow(true, true);
    pump(50);
    model_.observers().onMainExeRunning(false);
    pump(50);
    return h;
  }

  // The box that `open` shows over the main window.
  HWND openBox(const std::function<void()>& open) {
    // Snapshot taken before opening, so the box is the visible window that was not there before.
    std::vector<HWND> before = visibleWindows(frame_->getHWND());
    open();
    HWND box = nullptr;
    // Waits up to 2000 ms; box stays null if no new window appears, and callers assert on that.
    pumpUntil(
        [&] {
          for (HWND h : visibleWindows(frame_->getHWND()))
            if (std::find(before.begin(), before.end(), h) == before.end()) box = h;
          return box != nullptr;
        },
        2000);
    // Lets the new box handle its pending messages before it is read.
    pump(30);
    return box;
  }

  static void show(const std::string& title, const Element& tree) {
    std::printf("---- %s\n%s", title.c_str(), accprobe::print(tree).c_str());
    std::fflush(stdout);
  }
  // Adds the locale to a printed title, for example "exit box (ar_IL)".
  std::string label(const std::string& what) const {
    return what + " (" + accprobe::utf8(GetParam().locale) + ")";
  }

  DownloaderModel model_;
  CMainFrame* frame_ = nullptr;
  std::vector<std::wstring> addresses_;
  int quits_ = 0, downloads_ = 0;
  // Read by the environment's downloadState and by the box environment's downloadStateNumber.
  DownloadState downloadState_ = DownloadState::idle;
};

// Checks role, name, states, location and default action of each expected control in the ready
// window, that hidden and decorative ones are absent, and that the custom-folder view exposes the
// path edit.
TEST_P(AccessibleWindows, MainWindowListsItsControlsInTheLanguage) {
  HWND hwnd = openReady();
  Element tree = accprobe::readWindow(hwnd);
  show(label("main window, ready"), tree);
  EXPECT_EQ(tree.role, ROLE_SYSTEM_CLIENT);
  EXPECT_EQ(tree.name, text(L"Title_wndTitle"));

  struct Expect {
    long role;
    std::wstring name;
    // on lists states that must all be set and off states that must all be clear; 0 checks
    // nothing.
    long on, off;  // states that must be set, and must be clear
  } expected[] = {
      {ROLE_SYSTEM_STATICTEXT, text(L"Title_wndTitle"), STATE_SYSTEM_READONLY, 0},
      {ROLE_SYSTEM_PUSHBUTTON, text(L"Button_community"), STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_UNAVAILABLE},
      {ROLE_SYSTEM_PUSHBUTTON, text(L"Button_minimize"), STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_UNAVAILABLE},
      {ROLE_SYSTEM_PUSHBUTTON, text(L"Button_close"), STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_UNAVAILABLE},
      {ROLE_SYSTEM_PUSHBUTTON, text(L"Button_install_now"), STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_UNAVAILABLE},
      {ROLE_SYSTEM_CHECKBUTTON, text(L"protocol_accept") + L" " + text(L"protocol_accept_btn"),
       STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_CHECKED, STATE_SYSTEM_UNAVAILABLE},
      {ROLE_SYSTEM_LINK, text(L"protocol_accept_btn"), STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_LINKED, 0},
      {ROLE_SYSTEM_PUSHBUTTON, text(L"Button_install_define"), STATE_SYSTEM_FOCUSABLE, 0},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(accprobe::utf8(e.name));
    const Element* found = tree.find(e.role, e.name);
    ASSERT_NE(found, nullptr) << accprobe::roleText(e.role);
    // Masking with e.on must give e.on back, so every listed state is set; with on = FOCUSABLE |
    // CHECKED, a missing bit of either fails.
    EXPECT_EQ(found->state & e.on, e.on) << accprobe::stateText(found->state);
    EXPECT_EQ(found->state & e.off, 0) << accprobe::stateText(found->state);
    // A positive width shows the control has a real rectangle in screen coordinates.
    EXPECT_GT(found->location.right, found->location.left);
    if (e.role == ROLE_SYSTEM_PUSHBUTTON) {
      EXPECT_EQ(found->defaultAction, L"Press");
    }
  }
  // Indexes 5 and 6 are the check box and the link in expected, so reordering that array changes
  // what these lines check; the check box starts checked, hence Uncheck.
  EXPECT_EQ(tree.find(ROLE_SYSTEM_CHECKBUTTON, expected[5].name)->defaultAction, L"Uncheck");
  EXPECT_EQ(tree.find(ROLE_SYSTEM_LINK, expected[6].name)->defaultAction, L"Jump");
  // The translated names are not the English ones, and no name carries markup.
  if (std::wstring(GetParam().locale) != L"en_US") {
    // Only the close button's text is compared to English, as a sample that a translation was
    // loaded.
    EXPECT_NE(text(L"Button_close"), L"Close");
  }
  std::vector<const Element*> all;
  // collect appends, so all gathers the four roles across calls.
  for (long role : {ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_LINK, ROLE_SYSTEM_STATICTEXT, ROLE_SYSTEM_CHECKBUTTON})
    tree.collect(role, all);
  for (const Element* e : all) {
    EXPECT_FALSE(e->name.empty()) << accprobe::roleText(e->role);
    EXPECT_EQ(e->name.find(L'<'), std::wstring::npos) << accprobe::utf8(e->name);
  }
  // Hidden controls (the folder row, "Back") and decoration stay out.
  EXPECT_EQ(tree.find(0, text(L"Button_install_back")), nullptr);
  EXPECT_EQ(tree.find(0, text(L"browser")), nullptr);
  std::vector<const Element*> pictures;
  tree.collect(ROLE_SYSTEM_GRAPHIC, pictures);
  EXPECT_TRUE(pictures.empty());

  // The custom folder view: the edit holds the folder, named by the skin's text.
  ASSERT_EQ(accprobe::doDefaultAction(hwnd, ROLE_SYSTEM_PUSHBUTTON, text(L"Button_install_define")), S_OK);
  pump(50);
  Element custom = accprobe::readWindow(hwnd);
  show(label("main window, custom folder"), custom);
  const Element* edit = custom.find(ROLE_SYSTEM_TEXT, text(L"Label_choice_path"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value, model_.installPath());
  EXPECT_NE(custom.find(ROLE_SYSTEM_PUSHBUTTON, text(L"browser")), nullptr);
  EXPECT_NE(custom.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Button_install_back")), nullptr);
}

// Unchecks and rechecks the licence box and checks that the install button follows it, then
// installs through the default action and watches the progress bar.
TEST_P(AccessibleWindows, LicenceBoxAndInstallThroughDefaultActions) {
  HWND hwnd = openReady();
  const std::wstring licence = text(L"protocol_accept") + L" " + text(L"protocol_accept_btn");
  const std::wstring install = text(L"Button_install_now");

  // The licence box starts checked, so this first default action unchecks it.
  ASSERT_EQ(accprobe::doDefaultAction(hwnd, ROLE_SYSTEM_CHECKBUTTON, licence), S_OK);
  pump(20);
  Element unchecked = accprobe::readWindow(hwnd);
  EXPECT_EQ(unchecked.find(ROLE_SYSTEM_CHECKBUTTON, licence)->state & STATE_SYSTEM_CHECKED, 0);
  EXPECT_EQ(unchecked.find(ROLE_SYSTEM_CHECKBUTTON, licence)->defaultAction, L"Check");
  EXPECT_NE(unchecked.find(ROLE_SYSTEM_PUSHBUTTON, install)->state & STATE_SYSTEM_UNAVAILABLE, 0);
  // An unavailable button does nothing.
  EXPECT_NE(accprobe::doDefaultAction(hwnd, ROLE_SYSTEM_PUSHBUTTON, install), S_OK);
  EXPECT_EQ(downloads_, 0);

  ASSERT_EQ(accprobe::doDefaultAction(hwnd, ROLE_SYSTEM_CHECKBUTTON, licence), S_OK);
  pump(20);
  Element checked = accprobe::readWindow(hwnd);
  EXPECT_NE(checked.find(ROLE_SYSTEM_CHECKBUTTON, licence)->state & STATE_SYSTEM_CHECKED, 0);
  EXPECT_EQ(checked.find(ROLE_SYSTEM_PUSHBUTTON, install)->state & STATE_SYSTEM_UNAVAILABLE, 0);

  ASSERT_EQ(accprobe::doDefaultAction(hwnd, ROLE_SYSTEM_PUSHBUTTON, install), S_OK);
  pump(50);
  EXPECT_EQ(downloads_, 1);
  EXPECT_TRUE(frame_->installStarted());
  Element progress = accprobe::readWindow(hwnd);
  show(label("main window, downloading"), progress);
  std::vector<const Element*> bars;
  progress.collect(ROLE_SYSTEM_PROGRESSBAR, bars);
  ASSERT_EQ(bars.size(), 1u);
  // The value starts at 0% and must change once 42 percent is reported; the exact later text is
  // not fixed.
  EXPECT_EQ(bars[0]->value, L"0%");
  EXPECT_FALSE(bars[0]->name.empty());
  // Once the install has started, the install button is gone from the tree.
  EXPECT_EQ(progress.find(ROLE_SYSTEM_PUSHBUTTON, install), nullptr);
  frame_->onDownloadPercent(42);
  pump(20);
  Element later = accprobe::readWindow(hwnd);
  bars.clear();
  later.collect(ROLE_SYSTEM_PROGRESSBAR, bars);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NE(bars[0]->value, L"0%");
}

// Presses Tab eight times and Shift+Tab once, then compares the names from the focus events with
// the expected reading order.
TEST_P(AccessibleWindows, FocusEventsFollowTabInReadingOrder) {
  HWND hwnd = openReady();
  std::vector<std::wstring> names;
  g_focusNames = &names;
  // The hook covers only focus events of this process; its callback runs while pump handles
  // messages.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, &onWinEvent,
                                       GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  for (int i = 0; i < 8; ++i) {
    MSG m = {hwnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    // The key goes through the framework's own translation, which must report that it handled it.
    EXPECT_TRUE(framework::translateMessage(&m));
    pump(30);
  }
  // Shift+Tab goes back: the state of Shift comes from the keyboard state.
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit marks Shift as down for the framework's keyboard-state read; it is cleared right
  // after so later keys are not shifted.
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  MSG back = {hwnd, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_TRUE(framework::translateMessage(&back));
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  pump(50);
  // The hook is removed before the list it writes to goes out of scope.
  UnhookWinEvent(hook);
  g_focusNames = nullptr;

  // Reading order: the title bar's buttons, then the install button above the licence row, then
  // the row (check box, then its link), then "Custom install" below; Tab wraps round, Shift+Tab
  // goes back. The same order mirrored for Arabic, since the window is mirrored as a whole.
  std::vector<std::wstring> expected = {text(L"Button_community"),
                                        text(L"Button_minimize"),
                                        text(L"Button_close"),
                                        text(L"Button_install_now"),
                                        text(L"protocol_accept") + L" " + text(L"protocol_accept_btn"),
                                        text(L"protocol_accept_btn"),
                                        text(L"Button_install_define"),
                                        text(L"Button_community"),
                                        text(L"Button_install_define")};
  std::string seen;
  // The actual sequence is joined for the failure message.
  for (const auto& n : names) seen += accprobe::utf8(n) + " | ";
  // Eight Tabs visit the seven controls and wrap to Button_community; the Shift+Tab returns to
  // Button_install_define, giving nine names, and any extra or missing focus event makes the lists
  // differ.
  EXPECT_EQ(names, expected) << seen;
  // The focused control reports the focus to a client as well.
  Element tree = accprobe::readWindow(hwnd);
  const Element* custom = tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Button_install_define"));
  ASSERT_NE(custom, nullptr);
  // After the Shift+Tab, Custom install holds the focus; both its state and get_accFocus on the
  // client must say so.
  EXPECT_NE(custom->state & STATE_SYSTEM_FOCUSED, 0) << accprobe::stateText(custom->state);
  IAccessible* root = accprobe::clientOf(hwnd);
  ASSERT_NE(root, nullptr);
  VARIANT focus;
  VariantInit(&focus);
  // The focused element must come back as an object, not a child id, for the query below.
  ASSERT_EQ(root->get_accFocus(&focus), S_OK);
  ASSERT_EQ(V_VT(&focus), VT_DISPATCH);
  IAccessible* focused = nullptr;
  ASSERT_EQ(V_DISPATCH(&focus)->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&focused)), S_OK);
  EXPECT_EQ(accprobe::read(focused).name, text(L"Button_install_define"));
  focused->Release();
  VariantClear(&focus);
  root->Release();
  const Element* close = tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Button_close"));
  ASSERT_NE(close, nullptr);
  // Right to left: the close button sits left of the minimise button.
  const Element* min = tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Button_minimize"));
  ASSERT_NE(min, nullptr);
  // The expected order of the two buttons flips with the layout direction.
  if (framework::UiResources::isRightToLeft()) {
    EXPECT_LT(close->location.left, min->location.left);
  } else {
    EXPECT_GT(close->location.left, min->location.left);
  }
}

// Requests close, checks that one dialog-start event is raised and that the box reads as a dialog
// with its texts and buttons, then presses No.
TEST_P(AccessibleWindows, ExitBoxIsADialogWithNamedButtons) {
  openReady();
  std::vector<DWORD> starts;
  g_dialogStarts = &starts;
  // Set before the box opens, so the box's start event is caught.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_DIALOGSTART, EVENT_SYSTEM_DIALOGSTART, nullptr, &onWinEvent,
                                       GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  HWND box = openBox([this] { frame_->requestClose(); });
  ASSERT_NE(box, nullptr);
  pump(50);
  UnhookWinEvent(hook);
  g_dialogStarts = nullptr;
  EXPECT_EQ(starts.size(), 1u);

  Element tree = accprobe::readWindow(box);
  show(label("exit box"), tree);
  EXPECT_EQ(tree.role, ROLE_SYSTEM_DIALOG);
  EXPECT_EQ(tree.name, text(L"MSGBox_noice"));
  EXPECT_NE(tree.find(ROLE_SYSTEM_STATICTEXT, text(L"MsgBox_exit")), nullptr);
  EXPECT_NE(tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Button_close")), nullptr);
  EXPECT_NE(tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Yes")), nullptr);
  ASSERT_NE(tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"No")), nullptr);
  // "No" closes the box and nothing else.
  ASSERT_EQ(accprobe::doDefaultAction(box, ROLE_SYSTEM_PUSHBUTTON, text(L"No")), S_OK);
  // The box may be destroyed or only hidden; either counts as closed.
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 2000));
  // No quit request and a still visible main window show that No only dismissed the box.
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(IsWindowVisible(frame_->getHWND()));
}

// Opens three more boxes in turn; each must be a named dialog with its texts and buttons and must
// close through its close button.
TEST_P(AccessibleWindows, EveryOtherBoxIsADialogWithNamedButtons) {
  openReady();
  struct Case {
    const char* what;
    std::function<void()> open;
    std::vector<std::wstring> texts;    // static texts
    std::vector<std::wstring> buttons;  // push buttons besides the close button
  } cases[] = {
      {"message box (licence not accepted)",
       [this] {
         // Clearing the licence option before requesting install is what makes the acceptance box
         // open.
         frame_->find<framework::COptionUI>(L"acceptprotocolopt")->selected(false, true);
         frame_->requestInstall();
       },
       {text(L"MsgBox_accept_protocol")},
       {text(L"confirm")}},
      {"download error box", [this] { frame_->onDownloadFailed(0); }, {text(L"downloading_error_tip")},
       {text(L"retry"), text(L"downloadBybrowser")}},
      {"install error box", [this] { frame_->showInstallErrorBox(); }, {}, {text(L"sure")}},
  };
  // Each box is closed before the next opens, so openBox's snapshot never holds a box from the
  // previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND box = openBox(c.open);
    ASSERT_NE(box, nullptr);
    Element tree = accprobe::readWindow(box);
    show(label(c.what), tree);
    EXPECT_EQ(tree.role, ROLE_SYSTEM_DIALOG);
    // Box titles differ by case, so only a non-empty name is required.
    EXPECT_FALSE(tree.name.empty());
    EXPECT_NE(tree.find(ROLE_SYSTEM_PUSHBUTTON, text(L"Button_close")), nullptr);
    for (const auto& t : c.texts) EXPECT_NE(tree.find(ROLE_SYSTEM_STATICTEXT, t), nullptr) << accprobe::utf8(t);
    for (const auto& b : c.buttons) EXPECT_NE(tree.find(ROLE_SYSTEM_PUSHBUTTON, b), nullptr) << accprobe::utf8(b);
    // The close button closes the box.
    ASSERT_EQ(accprobe::doDefaultAction(box, ROLE_SYSTEM_PUSHBUTTON, text(L"Button_close")), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 2000));
  }
}

// Runs every test in English, Arabic and Korean; test names end in the language code, /en, /ar or
// /kr.
INSTANTIATE_TEST_SUITE_P(Languages, AccessibleWindows,
                         ::testing::Values(Language{L"en_US", L"en"}, Language{L"ar_IL", L"ar"},
                                           Language{L"ko_KR", L"kr"}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return accprobe::utf8(info.param.code);
                         });

}  // namespace
