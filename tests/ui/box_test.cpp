// The dialog boxes as real windows from the packed skin: the message box's key set, parent lock,
// buttons and height rule; the exit confirmation and the two error boxes with their buttons, events
// and results; the community page; screenshots checked against the boxes' own rectangles.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "config/language_resources.h"
#include "framework/markup.h"
#include "framework/ui_resources.h"
#include "support.h"
#include "support/window_shots.h"
#include "telemetry/report_format.h"
#include "ui/box_environment.h"
#include "ui/boxes.h"
#include "ui/message_box.h"
#include "utility/archive.h"

using framework::CControlUI;
using framework::UiResources;
using testsupport::capture;
using testsupport::click;
using testsupport::ink;
using testsupport::key;
using testsupport::pump;
using testsupport::Shot;

namespace {

// Copies each wchar_t into a char by plain conversion, so it is only faithful for ASCII text. That
// covers the ids, event names and labels compared here; other characters keep just their low byte.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Every event in the order raised: "report <key> <member>=<value>...", "wake", "queue <name> <label>",
// "now <name> <label>".
class Recorder : public telemetry::ReportSink, public telemetry::AnalyticsSink {
 public:
  // Builds one trace line per report. The filler, when there is one, fills a fresh PropertyList,
  // and each member is appended as name=value, numbers through to_string and texts narrowed. A
  // cancel report thus reads "report cancel_download ext_field=notDownload"; a null filler leaves
  // just "report <name>".
  void addEvent(const std::wstring& name, telemetry::PropertyFiller filler) override {
    std::string line = "report " + narrow(name);
    telemetry::PropertyList props;
    if (filler) filler(props);
    for (const auto& m : props.members())
      line += " " + m.name + "=" + (m.isNumber ? std::to_string(m.number) : narrow(m.text));
    trace.push_back(line);
  }
  void wake() override { trace.push_back("wake"); }
  void queueEvent(const telemetry::AnalyticsEvent& e) override {
    trace.push_back("queue " + narrow(e.name) + " " + narrow(e.label));
  }
  void sendEventNow(const telemetry::AnalyticsEvent& e) override {
    trace.push_back("now " + narrow(e.name) + " " + narrow(e.label));
  }
  // Both sink roles append to this one list, so the relative order of report, wake and analytics
  // events survives. The exit tests compare whole sequences against it.
  std::vector<std::string> trace;
};

// Carries the wanted class name into the enumeration callback through its LPARAM, and the matching
// handles back out.
struct ClassSearch {
  const wchar_t* cls;
  std::vector<HWND> found;
};

// Class names longer than 63 characters are cut by the 64-slot buffer and then never match.
// Returning TRUE keeps the enumeration going, so every window of the thread is seen.
BOOL CALLBACK collectOfClass(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<ClassSearch*>(lp);
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  if (wcscmp(name, s->cls) == 0) s->found.push_back(h);
  return TRUE;
}

// Top-level windows of this thread with the class name.
std::vector<HWND> windowsOfClass(const wchar_t* cls) {
  // EnumThreadWindows visits the thread's non-child windows, so owned popups such as the boxes are
  // counted but their controls are not.
  ClassSearch search{cls, {}};
  EnumThreadWindows(GetCurrentThreadId(), collectOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Default handling only, so the parent's enabled and visible state changes only through the boxes
// and the calls made here.
LRESULT CALLBACK parentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class Boxes : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The skin must load first, because the language table below is
  // read through UiResources::readFile from the skin archive. Registering the parent class is not
  // checked, so a class already registered in the process is simply reused.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
    // The shipped English texts, from the skin archive as the installer reads them.
    testsupport::TempDir none;
    // Loading from an empty temporary folder leaves no file on disk to prefer, so the assertion
    // can demand that the English table came from the archive.
    config::LanguageTable::instance().clear();
    ASSERT_EQ(config::LanguageTable::instance().load(none.path(), &UiResources::readFile, L"en_US"),
              config::TableSource::Archive);
    // From here every text id the boxes resolve goes through the language table, which
    // LongTranslationsStayInside later swaps per locale.
    UiResources::setTextLookup(
        [](const std::wstring& id, std::wstring& text) { return config::LanguageTable::instance().lookup(id, text); });
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = parentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = L"BoxTestParent";
    RegisterClassExW(&wc);
  }

  // Scale and language are reset before every test because some tests change them, and a box's
  // size depends on both.
  void SetUp() override {
    UiResources::setScale(1.0);
    UiResources::setCurrentLanguage(L"en_US");
    fakeEnvironment();
    newParent();
  }

  // Each hook is a lambda over the fixture, so it reads the field at the moment the box asks. A
  // test can change packageAddress, serverLink or downloadState after a box is open, and the box
  // sees the new value. Address opening and quitting are only recorded into opened and quits.
  void fakeEnvironment() {
    msg::BoxEnvironment& env = msg::BoxEnvironment::current();
    env.openid = [this] { return openid; };
    env.downloadStateNumber = [this] { return downloadState; };
    env.packageAddress = [this] { return packageAddress; };
    env.installErrorText = [this] { return installError; };
    env.customerServiceLink = [this] { return serverLink; };
    env.openAddress = [this](const std::wstring& a) { opened.push_back(a); };
    env.postQuit = [this] { ++quits; };
    // One recorder serves as both the report sink and the analytics sink.
    env.sinks = [this] { return telemetry::EventSinks{&recorder, &recorder}; };
  }

  // A fresh main window (the previous one goes, with the boxes it owns).
  void newParent() {
    // Destroying the owner also destroys every window it owns, so boxes left from an earlier case
    // vanish with it.
    if (parent && IsWindow(parent)) DestroyWindow(parent);
    // A visible 680x460 popup at 100,60; the centring check in
    // MessageBoxWindowStylesParentAndButtons compares against this rectangle.
    parent = CreateWindowExW(0, L"BoxTestParent", L"parent", WS_POPUP | WS_VISIBLE, 100, 60, 680, 460, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    // Lets creation and activation messages run before any box is opened over the window.
    pump(50);
  }

  void TearDown() override {
    // The IsWindow check matters because several tests destroy the parent themselves.
    if (IsWindow(parent)) DestroyWindow(parent);  // takes every box it owns along
    pump(50);
    // Reset after the parent is gone, so no box still open can call a hook that captures this
    // fixture.
    msg::BoxEnvironment::reset();
  }

  // A missing id records a failure naming it and yields an empty string, so later comparisons fail
  // visibly rather than crash.
  static std::wstring text(const wchar_t* id) {
    std::wstring t;
    EXPECT_TRUE(config::LanguageTable::instance().lookup(id, t)) << narrow(id);
    return t;
  }

  // A text that measures between `low` and `high` pixels as one line in the description's font 1.
  static std::wstring textOfWidth(framework::WindowImplBase& box, int low, int high) {
    std::wstring t = L"Lorem";
    while (box.paintManager().getTextWidth(t, 1) < low) t += L" ipsum";
    EXPECT_LE(box.paintManager().getTextWidth(t, 1), high);
    return t;
  }

  HWND parent = nullptr;
  // Appears as the label of the cancel events, e.g. "now userCancel ab12".
  std::wstring openid = L"ab12";
  int downloadState = 0;  // the state's number, as the exit events carry it
  std::wstring packageAddress = L"https://dl.example.test/Orvane9.exe";
  // Left empty, the install error box shows the shipped install_error_tip2 text;
  // ServerErrorTextIsShownAsWrittenAndGrowsTheBox sets it to a server text.
  std::wstring installError;
  // Empty means the contact link falls back to the language's customerLink; set, it takes
  // precedence.
  std::wstring serverLink;
  // Every address a box handed to openAddress, in order; refused addresses never reach it.
  std::vector<std::wstring> opened;
  int quits = 0;
  Recorder recorder;
};

// Outer window rectangle, frame included; the sizes expected below are these outer sizes.
int windowHeight(HWND h) {
  RECT rc;
  GetWindowRect(h, &rc);
  return rc.bottom - rc.top;
}
int windowWidth(HWND h) {
  RECT rc;
  GetWindowRect(h, &rc);
  return rc.right - rc.left;
}
// Height of a control's laid-out rectangle in client pixels, as last set by the paint manager's
// layout.
int heightOf(CControlUI* c) { return c->getPos().bottom - c->getPos().top; }

// Every shown control with text leaves ink in its rectangle; every hidden control with a place
// leaves none. The screenshot is saved for a look.
void checkShot(framework::WindowImplBase& box, const std::wstring& artifact) {
  box.paintManager().updateLayout();
  Shot s = capture(box.getHWND());
  testsupport::savePng(s, L"ui", artifact);
  std::vector<CControlUI*> all;
  box.paintManager().getRoot()->collect(all);
  int texts = 0;
  for (CControlUI* c : all) {
    if (c->getText().empty()) continue;
    if (c->isShown()) {
      const RECT& r = c->getPos();
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= s.w && r.bottom <= s.h)
          << narrow(c->getName()) << " leaves the window in " << narrow(artifact);
      ++texts;
      EXPECT_GT(ink(s, c->getPos()), 0) << "no ink for " << narrow(c->getName()) << " in " << narrow(artifact);
    } else {
      RECT r = c->getPos();
      if (r.right > r.left && r.bottom > r.top) {
        EXPECT_EQ(ink(s, r), 0) << "ink for hidden " << narrow(c->getName()) << " in " << narrow(artifact);
      }
    }
  }
  EXPECT_GE(texts, 3);
}

// ------------------------------------------------------------ plain rules
TEST(BoxRules, HeightRuleLinesAndGrowth) {
  // Traced from the cases: at line width 360, widths up to 329 give no extra line, 330 gives 1,
  // 700 and 900 give 2, and 1000 and 1030 give 3. At 540, 700 gives 1 and 480 gives 0. An absurd
  // width stops at kMaxDescriptionLines.
  struct Case {
    int width, lineWidth, lines;
  } cases[] = {
      {0, 360, 0}, {300, 360, 0}, {329, 360, 0}, {330, 360, 1}, {700, 360, 2}, {900, 360, 2}, {1000, 360, 3},
      {1030, 360, 3}, {700, 540, 1}, {480, 540, 0}, {1000000, 360, msg::kMaxDescriptionLines},
  };
  for (const Case& c : cases)
    EXPECT_EQ(msg::descriptionLines(c.width, c.lineWidth), c.lines) << c.width << " / " << c.lineWidth;
  // No lines, no growth of text area or window.
  msg::Growth none = msg::growthForLines(0, msg::kMessageBoxRootBase);
  EXPECT_EQ(none.extra, 0);
  EXPECT_EQ(none.windowGrowth, 0);
  // For two lines the text area grows by 60 and the window by 40. The root height differs by 2
  // between the message box base and the error box base, 232 against 234.
  msg::Growth two = msg::growthForLines(2, msg::kMessageBoxRootBase);
  EXPECT_EQ(two.extra, 60);
  EXPECT_EQ(two.windowGrowth, 40);
  EXPECT_EQ(two.rootHeight, 232);
  EXPECT_EQ(msg::growthForLines(2, msg::kErrorBoxRootBase).rootHeight, 234);
}

TEST(BoxRules, DescriptionLinesFollowTheWrappedTextWhenItNeedsMore) {
  // A plain TEST gets no fixture SetUp, so the scale an earlier test may have left is reset here.
  framework::UiResources::setScale(1.0);
  // The cases fit a rule that the label needs lines*20+20 pixels. When the wrapped height exceeds
  // the layout's room, the count rises to the smallest whose label holds it, never below the width
  // estimate. For example, 51 needs 2 lines (60), and 61 needs 3 (80).
  struct Case {
    int width, wrapped, roomWithout, lines;
  } cases[] = {
      {300, 17, 40, 0},     // one short line: the layout's room holds it
      {300, 34, 40, 0},     // two wrapped lines still fit the layout's 40 pixels
      {300, 51, 40, 2},     // three do not: 2 lines give 60
      {700, 34, 40, 2},     // the estimate (2) holds the wrapped text
      {700, 61, 40, 3},     // the wrapped text needs more than 60
      {700, 100000, 40, msg::kMaxDescriptionLines},
  };
  for (const Case& c : cases)
    EXPECT_EQ(msg::descriptionLinesFor(c.width, msg::kLineWidth, c.wrapped, c.roomWithout), c.lines)
        << c.width << " / " << c.wrapped;
}

TEST(BoxRules, IconKinds) {
  // Kinds 0 and 4 give no image. The enlarged flag switches kind 2 to the enlarged folder, while
  // kind 3 with the flag still yields the common path.
  EXPECT_EQ(msg::iconForKind(0, false), L"");
  EXPECT_EQ(msg::iconForKind(1, false), L"common/msg_noice48.png");
  EXPECT_EQ(msg::iconForKind(2, true), L"commonEnalarge/msg_noice48.png");
  EXPECT_EQ(msg::iconForKind(3, true), L"common/msg_ok48.png");
  EXPECT_EQ(msg::iconForKind(4, false), L"");
}

TEST(BoxRules, CommunityPageAddress) {
  // Captures log output so the rejection of the file address can be checked by its message.
  testsupport::LogCapture log;
  // An empty server link falls back to the language address unchanged.
  EXPECT_EQ(msg::communityPageAddress(L"", L"https://lang.example.test/"), L"https://lang.example.test/");
  EXPECT_EQ(msg::communityPageAddress(L"https://server.example.test/cs", L"https://lang.example.test/"),
            L"https://server.example.test/cs");
  // A server link that is no web address is not handed to the shell.
  EXPECT_EQ(msg::communityPageAddress(L"file:///C:/Windows/notepad.exe", L"https://lang.example.test/"),
            L"https://lang.example.test/");
  EXPECT_TRUE(log.contains(L"server customer link ignored"));
}

TEST_F(Boxes, FilledTextEscapesOutsideStrings) {
  // "path_more" names one drive; an outside string with markup shows as written.
  std::wstring t = msg::filledText(L"path_more", {L"<c ff0000>D"});
  EXPECT_NE(t.find(L"<<c ff0000>D"), std::wstring::npos);
  EXPECT_NE(framework::plainText(t).find(L"<c ff0000>D"), std::wstring::npos);
}

// ------------------------------------------------------------ the message box
TEST_F(Boxes, MessageBoxWindowStylesParentAndButtons) {
  // Each Button is text, action and whether it is the highlighted one. The counters show which
  // action ran and how often.
  int first = 0, second = 0;
  const std::wstring body = text(L"no_network");
  msg::MessageBoxWindow* box = msg::showMessageBox(parent, body, text(L"MSGBox_noice"),
                                                   msg::Button{text(L"cancel"), [&] { ++first; }, true},
                                                   msg::Button{text(L"sure"), [&] { ++second; }, false});
  ASSERT_NE(box, nullptr);
  pump(100);
  HWND h = box->getHWND();
  // Exactly one window of the box class exists for the thread.
  EXPECT_EQ(windowsOfClass(L"MessageBoxWindow").size(), 1u);
  // Masked comparisons require every bit of the mask to be set and leave all other style bits
  // free.
  EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & 0x80880000u, 0x80880000u);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & 0x88, 0x88);
  EXPECT_EQ(GetClassLongW(h, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  // Owned by the parent, which is why destroying the parent takes the box along.
  EXPECT_EQ(GetWindow(h, GW_OWNER), parent);
  // 436x228 is the base size for a description that needs no extra lines.
  EXPECT_EQ(windowWidth(h), 436);
  EXPECT_EQ(windowHeight(h), 228);
  // The box disables its parent while it is open; this is the parent lock released at the end.
  EXPECT_FALSE(IsWindowEnabled(parent));
  // This call asks for no icon, so the icon control stays hidden.
  EXPECT_FALSE(box->findControl(L"msgiconimage")->isShown());
  EXPECT_EQ(box->findControl(L"titlelabel")->getText(), text(L"MSGBox_noice"));
  EXPECT_EQ(box->findControl(L"descriptlabel")->getText(), body);
  // Centred on the parent.
  RECT pr, br;
  GetWindowRect(parent, &pr);
  GetWindowRect(h, &br);
  // One pixel of tolerance absorbs the halving of odd width and height differences.
  EXPECT_NEAR((br.left + br.right) / 2, (pr.left + pr.right) / 2, 1);
  EXPECT_NEAR((br.top + br.bottom) / 2, (pr.top + pr.bottom) / 2, 1);

  // The buttons are "Selection" controls of the bottom bar, in order, with the highlighted images.
  auto* bar = dynamic_cast<framework::CContainerUI*>(box->findControl(L"bottombar"));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->getCount(), 2);
  auto* b0 = dynamic_cast<msg::CSelectionUI*>(bar->getItemAt(0));
  auto* b1 = dynamic_cast<msg::CSelectionUI*>(bar->getItemAt(1));
  ASSERT_TRUE(b0 && b1);
  EXPECT_EQ(b0->getClass(), L"Selection");
  EXPECT_EQ(b0->getText(), text(L"cancel"));
  EXPECT_TRUE(b0->isHighlighted());
  EXPECT_FALSE(b1->isHighlighted());
  // Buttons keep a fixed height of 32 at scale 1.0.
  EXPECT_EQ(heightOf(b0), 32);
  // Left to right in argument order, without overlapping.
  EXPECT_LT(b0->getPos().right, b1->getPos().left);
  checkShot(*box, L"messagebox_two_buttons");

  // The second button: its action once, the parent enabled, the box gone with its key.
  click(h, b1);
  pump(100);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(IsWindowEnabled(parent));
  EXPECT_FALSE(IsWindow(h));
  // The open-box key is the description text, so closing must remove it or the same text could
  // never open again.
  EXPECT_FALSE(msg::MessageBoxWindow::isOpen(body));
  // No box holds the parent any more; this count is what enables the parent again.
  EXPECT_EQ(msg::ParentLock::holders(parent), 0);
}

TEST_F(Boxes, TwoEqualTextsShowOneBox) {
  const std::wstring body = text(L"installing_exit_tip");
  // The first box with this text registers its key.
  auto* one = msg::showMessageBox(parent, body, text(L"MSGBox_noice"), msg::Button{text(L"sure"), nullptr, false});
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(msg::MessageBoxWindow::isOpen(body));
  // A second request with the same text returns nullptr and creates no window, as the class count
  // after pumping confirms.
  EXPECT_EQ(msg::showMessageBox(parent, body, text(L"MSGBox_noice"), msg::Button{text(L"sure"), nullptr, false}),
            nullptr);
  pump(50);
  EXPECT_EQ(windowsOfClass(L"MessageBoxWindow").size(), 1u);
  // Another text is another box; both hold the parent, which comes back with the last one.
  auto* other = msg::showMessageBox(parent, text(L"MsgBox_error_path"), text(L"MsgBox_error"),
                                    msg::Button{text(L"confirm"), nullptr, false});
  ASSERT_NE(other, nullptr);
  pump(50);
  EXPECT_EQ(windowsOfClass(L"MessageBoxWindow").size(), 2u);
  HWND otherHwnd = other->getHWND();
  // Enter closes this box through its single button, which was not marked highlighted.
  key(one->getHWND(), VK_RETURN);  // the only button
  pump(80);
  EXPECT_FALSE(msg::MessageBoxWindow::isOpen(body));
  // The other box still holds the parent, so closing one box must not enable it.
  EXPECT_FALSE(IsWindowEnabled(parent));
  key(otherHwnd, VK_RETURN);
  pump(80);
  EXPECT_TRUE(IsWindowEnabled(parent));
  EXPECT_TRUE(windowsOfClass(L"MessageBoxWindow").empty());
  // Closed, the same text opens again.
  auto* again = msg::showMessageBox(parent, body, text(L"MSGBox_noice"), msg::Button{text(L"sure"), nullptr, false});
  EXPECT_NE(again, nullptr);
}

TEST_F(Boxes, CloseButtonEscapeAndSystemCloseRunTheCloseAction) {
  // Each route must run the close action once and never the first button's action, the highlighted
  // one being the second.
  enum How { CloseButton, Escape, SystemClose };
  for (How how : {CloseButton, Escape, SystemClose}) {
    SCOPED_TRACE(how);
    int closed = 0, first = 0;
    auto* box = msg::showMessageBox(parent, text(L"no_network"), text(L"MSGBox_noice"),
                                    msg::Button{text(L"do_exit"), [&] { ++first; }, false},
                                    msg::Button{text(L"retry"), nullptr, true}, [&] { ++closed; });
    ASSERT_NE(box, nullptr);
    pump(60);
    HWND h = box->getHWND();
    if (how == CloseButton) click(h, box->findControl(L"closebtn"));
    else if (how == Escape) key(h, VK_ESCAPE);
    else PostMessageW(h, WM_CLOSE, 0, 0);
    pump(100);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindowEnabled(parent));
  }
}

TEST_F(Boxes, EnterPressesTheHighlightedButton) {
  int first = 0, second = 0;
  auto* box = msg::showMessageBox(parent, text(L"path_noice"), text(L"path_noice"),
                                  msg::Button{text(L"path_not"), [&] { ++first; }, false},
                                  msg::Button{text(L"path_ok"), [&] { ++second; }, true});
  ASSERT_NE(box, nullptr);
  pump(60);

  // Enter chooses the highlighted button, here the second, not the first in order.
  key(box->getHWND(), VK_RETURN);
  pump(60);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(first, 0);
}

// A button's action may end the box's owner, or open the next box over the same parent.
TEST_F(Boxes, ActionsThatEndTheOwnerOrOpenAnotherBox) {
  {
    // The first button's action destroys the parent, which destroys the owned box while the click
    // is still being handled.
    const std::wstring body = text(L"install_mainframe_running_notice");
    HWND box = nullptr;
    auto* mb = msg::showMessageBox(parent, body, text(L"MSGBox_noice"),
                                   msg::Button{text(L"update_cancel_insatll"), [&] { DestroyWindow(parent); }, false},
                                   msg::Button{text(L"continue_install"), nullptr, true});
    ASSERT_NE(mb, nullptr);
    box = mb->getHWND();
    pump(60);
    click(box, mb->findControl(L"selection0"));
    pump(100);
    // Both windows are gone, and the box's closing steps left the lock count at zero for the dead
    // parent without failing.
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(msg::MessageBoxWindow::isOpen(body));
    EXPECT_EQ(msg::ParentLock::holders(parent), 0);
  }
  // The old parent is gone, so a new one is needed for the second scenario.
  newParent();
  HWND next = nullptr;
  // The first button opens another box over the same parent from inside its action, before its own
  // box has finished closing.
  auto* mb = msg::showMessageBox(parent, text(L"path_ssd"), text(L"path_noice"),
                                 msg::Button{text(L"path_not"),
                                             [&] {
                                               auto* b = msg::showMessageBox(parent, text(L"path_more"),
                                                                             text(L"path_noice"),
                                                                             msg::Button{text(L"path_ok"), nullptr, true});
                                               next = b ? b->getHWND() : nullptr;
                                             },
                                             false},
                                 msg::Button{text(L"path_ok"), nullptr, true});
  ASSERT_NE(mb, nullptr);
  pump(60);
  click(mb->getHWND(), mb->findControl(L"selection0"));
  pump(100);
  // The nested request succeeded because its text differs from the first box's.
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(IsWindow(next));
  // The first box's late close does not free the parent under the second box.
  EXPECT_FALSE(IsWindowEnabled(parent));
  EXPECT_EQ(windowsOfClass(L"MessageBoxWindow").size(), 1u);
  key(next, VK_RETURN);
  pump(80);
  EXPECT_TRUE(IsWindowEnabled(parent));
}

TEST_F(Boxes, HeightRuleOnTheWindow) {
  // A short text keeps the base window of 228 and a description label of 40 pixels.
  auto* box = msg::showMessageBox(parent, L"short", text(L"MSGBox_noice"), msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(box, nullptr);
  CControlUI* label = box->findControl(L"descriptlabel");
  EXPECT_EQ(windowHeight(box->getHWND()), 228);
  EXPECT_EQ(heightOf(label), 40);
  // A text of 690..1000 pixels takes two more lines: 60 pixels of text, the window 40 higher.
  std::wstring twoLines = textOfWidth(*box, 700, 1000);
  auto* tall = msg::showMessageBox(parent, twoLines, text(L"MSGBox_noice"), msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(tall, nullptr);
  pump(60);
  // Two extra lines add 40 to the window and 20 to the label, giving 268 and 60.
  EXPECT_EQ(windowHeight(tall->getHWND()), 268);
  EXPECT_EQ(heightOf(tall->findControl(L"descriptlabel")), 60);
  // The root fills the grown window (the rule's root height, 232, is no limit for the root).
  RECT client;
  GetClientRect(tall->getHWND(), &client);
  EXPECT_EQ(heightOf(tall->findControl(L"rootLayout")), client.bottom);
  EXPECT_GE(heightOf(tall->findControl(L"rootLayout")), 232);
  // Below the grown text the buttons keep their distance and stay inside the window.
  RECT desc = tall->findControl(L"descriptlabel")->getPos();
  RECT bar = tall->findControl(L"bottombar")->getPos();
  // The button bar keeps a 40 pixel gap below the grown label and still ends within the client
  // area.
  EXPECT_EQ(bar.top - desc.bottom, 40);
  EXPECT_LE(bar.bottom, client.bottom);
  checkShot(*tall, L"messagebox_two_lines");
  // 300 pixels: no growth.
  std::wstring oneLine = textOfWidth(*box, 250, 300);
  auto* flat = msg::showMessageBox(parent, oneLine, text(L"MSGBox_noice"), msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(windowHeight(flat->getHWND()), 228);
}

TEST_F(Boxes, LongTextGrowsTheBoxUpToTheLastLineCounted) {
  // Far more text than twelve lines hold: the box stops growing at kMaxDescriptionLines.
  auto* probe = msg::showMessageBox(parent, L"probe", L"", msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(probe, nullptr);
  // Tens of thousands of pixels are far beyond what the line cap allows, so the result must stop
  // at the cap.
  std::wstring longText = textOfWidth(*probe, 20000, 30000);
  auto* box = msg::showMessageBox(parent, longText, L"", msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(box, nullptr);
  pump(60);
  const int lines = msg::kMaxDescriptionLines;
  // At the cap the window is the base plus 20 per counted line, and the label lines*20+20. Its
  // parent has the same height, and the label's own heightForWidth agrees, so nothing is squeezed.
  EXPECT_EQ(windowHeight(box->getHWND()), 228 + lines * 20);
  CControlUI* label = box->findControl(L"descriptlabel");
  EXPECT_EQ(heightOf(label), lines * 20 + 20);
  EXPECT_EQ(heightOf(label->getParent()), lines * 20 + 20);
  EXPECT_EQ(label->heightForWidth(label->getPos().right - label->getPos().left), lines * 20 + 20);
  // The button row stays at its distance below the text and inside the window.
  RECT bar = box->findControl(L"bottombar")->getPos();
  EXPECT_EQ(bar.top - label->getPos().bottom, 40);
  RECT client;
  GetClientRect(box->getHWND(), &client);
  EXPECT_LE(bar.bottom, client.bottom);
}

TEST_F(Boxes, EnlargedModeMeasuresInFont3Against540) {
  // Scale 1.5 selects the enlarged measurement: font 3 and kEnlargedLineWidth instead of font 1
  // and kLineWidth.
  UiResources::setScale(1.5);
  auto* probe = msg::showMessageBox(parent, L"probe", L"", msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(probe, nullptr);
  // A text that is one line in font 1 at 360 but two in font 3 at 540 (font 3 is 18 against 14 pixels).
  std::wstring t = L"Lorem";
  while (probe->paintManager().getTextWidth(t, 3) < 1000) t += L" ipsum";
  int w3 = probe->paintManager().getTextWidth(t, 3);
  int lines = msg::descriptionLines(w3, msg::kEnlargedLineWidth);
  ASSERT_GE(lines, 1);
  auto* box = msg::showMessageBox(parent, t, L"", msg::Button{text(L"sure"), nullptr, true});
  ASSERT_NE(box, nullptr);
  // The base and the growth are scaled separately, so the expected height rounds each part on its
  // own as the box does.
  EXPECT_EQ(windowHeight(box->getHWND()), UiResources::scaled(228) + UiResources::scaled(lines * 20));
  EXPECT_EQ(heightOf(box->findControl(L"descriptlabel")), UiResources::scaled(lines * 20 + 20));
  // The parent is destroyed and the scale restored here, so TearDown finds no parent and later
  // tests start at 1.0.
  DestroyWindow(parent);
  pump(50);
  UiResources::setScale(1.0);
}

TEST_F(Boxes, IncompatibleSystemBoxHasNoWayToGoOn) {
  enum How { ByButton, CloseButton, Escape };
  // Whichever way the box goes, the end callback runs exactly once and no box of the class
  // remains.
  for (How how : {ByButton, CloseButton, Escape}) {
    SCOPED_TRACE(how);
    int ended = 0;
    auto* box = msg::showIncompatibleSystemBox(parent, [&] { ++ended; });
    ASSERT_NE(box, nullptr);
    pump(60);
    EXPECT_EQ(box->findControl(L"descriptlabel")->getText(), text(L"MsgBox_xp"));
    EXPECT_EQ(box->findControl(L"titlelabel")->getText(), text(L"MsgBox_error"));
    if (how == ByButton) {
      checkShot(*box, L"messagebox_xp");
      click(box->getHWND(), box->findControl(L"selection0"));
    } else if (how == CloseButton) {
      click(box->getHWND(), box->findControl(L"closebtn"));
    } else {
      key(box->getHWND(), VK_ESCAPE);
    }
    pump(80);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(windowsOfClass(L"MessageBoxWindow").empty());
  }
}

// ------------------------------------------------------------ the exit confirmation
TEST_F(Boxes, ExitBoxNoBringsTheMainWindowBack) {
  enum How { No, Enter, Sure, CloseButton };
  for (How how : {No, Enter, Sure, CloseButton}) {
    SCOPED_TRACE(how);
    // The second argument is the download percent; 0 here, so no progress event could be chosen.
    msg::DownloaderBox* box = msg::DownloaderBox::open(parent, 0);
    ASSERT_NE(box, nullptr);
    pump(60);
    HWND h = box->getHWND();
    EXPECT_EQ(windowWidth(h), 436);
    // The exit box is 230 high, 2 more than the message box base.
    EXPECT_EQ(windowHeight(h), 230);
    EXPECT_FALSE(IsWindowEnabled(parent));
    // current() names the one open exit box and is cleared when it closes.
    EXPECT_EQ(msg::DownloaderBox::current(), box);
    if (how == No) click(h, box->findControl(L"btnRight"));
    else if (how == Enter) key(h, VK_RETURN);
    else if (how == Sure) {  // hidden in the skin; shown, it closes the box too
      // The Sure button sits in a second bar the skin hides, so both are shown before it is
      // activated directly.
      box->findControl(L"bottombar2")->setVisible(true);
      box->findControl(L"btnSure")->setVisible(true);
      box->findControl(L"btnSure")->activate();
    }
    else click(h, box->findControl(L"closebtn"));
    pump(100);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindowEnabled(parent));
    EXPECT_TRUE(IsWindowVisible(parent));
    EXPECT_EQ(msg::DownloaderBox::current(), nullptr);
    // Saying no in any of these ways reports nothing and posts no quit.
    EXPECT_TRUE(recorder.trace.empty());
    EXPECT_EQ(quits, 0);
  }
}

TEST_F(Boxes, ExitBoxTextsAndOnlyOne) {
  // Opening a second exit box replaces the first: its window is gone after pumping.
  msg::DownloaderBox* first = msg::DownloaderBox::open(parent, 10);
  ASSERT_NE(first, nullptr);
  HWND firstHwnd = first->getHWND();
  msg::DownloaderBox* box = msg::DownloaderBox::open(parent, 20);
  ASSERT_NE(box, nullptr);
  pump(80);
  EXPECT_FALSE(IsWindow(firstHwnd));
  EXPECT_EQ(windowsOfClass(L"box").size(), 1u);
  // The replacing box holds the parent, so the first box's close does not enable it.
  EXPECT_FALSE(IsWindowEnabled(parent));
  EXPECT_EQ(box->findControl(L"titlelabel")->getText(), text(L"MSGBox_noice"));
  EXPECT_EQ(box->findControl(L"descriptlabel")->getText(), text(L"MsgBox_exit"));
  EXPECT_EQ(box->findControl(L"btnLeft")->getText(), text(L"Yes"));
  EXPECT_EQ(box->findControl(L"btnRight")->getText(), text(L"No"));
  EXPECT_EQ(box->findControl(L"btnSure")->getText(), text(L"Yes"));
  EXPECT_FALSE(box->findControl(L"btnSure")->isShown());
  EXPECT_FALSE(box->findControl(L"bottombar2")->isShown());
  checkShot(*box, L"downloaderbox");
  // Nothing is drawn below the bottom bar, where the hidden second bar would be.
  Shot s = capture(box->getHWND());
  RECT bar = box->findControl(L"bottombar")->getPos();
  EXPECT_EQ(ink(s, RECT{4, bar.bottom + 2, s.w - 4, s.h - 4}), 0);
}

TEST_F(Boxes, ExitBoxYesReportsAndEnds) {
  struct Case {
    int percent, state;
    // Every Yes sends the same four events first. State 0 adds nothing more; percent 0 with state
    // 2 adds UserCancelNoProgress3.0, and percent 35 with state 1 adds UserCancel3.0.
    std::vector<std::string> trace;
  } cases[] = {
      {0, 0, {"now userCancel ab12", "queue cancel_download ab12", "report cancel_download ext_field=notDownload", "wake"}},
      {0, 2,
       {"now userCancel ab12", "queue cancel_download ab12", "report cancel_download ext_field=notDownload", "wake",
        "now UserCancelNoProgress3.0 1"}},
      {35, 1,
       {"now userCancel ab12", "queue cancel_download ab12", "report cancel_download ext_field=notDownload", "wake",
        "now UserCancel3.0 1"}},
  };
  for (const Case& c : cases) {
    // Percent*10+state gives each case a distinct tag: 0, 2 and 351.
    SCOPED_TRACE(c.percent * 10 + c.state);
    // Yes hides the main window, so each case starts with a fresh, visible parent.
    newParent();
    recorder.trace.clear();
    quits = 0;
    // Read by the box through the downloadStateNumber hook when it reports.
    downloadState = c.state;
    msg::DownloaderBox* box = msg::DownloaderBox::open(parent, c.percent);
    ASSERT_NE(box, nullptr);
    pump(60);
    HWND h = box->getHWND();
    click(h, box->findControl(L"btnLeft"));
    pump(100);
    EXPECT_EQ(recorder.trace, c.trace);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(IsWindow(h));
    // After Yes the parent is enabled again but stays hidden while the quit is pending.
    EXPECT_FALSE(IsWindowVisible(parent));  // the main window stays hidden until the end
    EXPECT_TRUE(IsWindowEnabled(parent));
  }
}

// ------------------------------------------------------------ the error boxes
TEST_F(Boxes, DownloadErrorBoxButtonsAndResult) {
  enum How { Retry, CloseButton, Cancel };
  struct Case {
    How how;
    // The callback runs once per close. Retry passes true; the close button and Cancel pass false,
    // and only Cancel also posts a quit.
    std::vector<int> results;  // 1 retry, 0 not
    int quits;
  } cases[] = {{Retry, {1}, 0}, {CloseButton, {0}, 0}, {Cancel, {0}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    quits = 0;
    std::vector<int> results;
    auto* box = msg::QXDownloaderErrorBox::open(parent, [&](bool retry) { results.push_back(retry ? 1 : 0); });
    ASSERT_NE(box, nullptr);
    pump(60);
    HWND h = box->getHWND();
    if (c.how == Retry) click(h, box->findControl(L"btnLeft"));
    else if (c.how == CloseButton) click(h, box->findControl(L"closebtn"));
    else click(h, box->findControl(L"btnCancel"));
    pump(100);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(quits, c.quits);
  }
}

TEST_F(Boxes, DownloadErrorBoxTextsBrowserAndCommunity) {
  std::vector<int> results;
  // Records nothing unless the box closes, which this test never does.
  auto* box = msg::QXDownloaderErrorBox::open(parent, [&](bool retry) { results.push_back(retry); });
  ASSERT_NE(box, nullptr);
  pump(60);
  HWND h = box->getHWND();
  char cls[64] = {};
  GetClassNameA(h, cls, 64);
  EXPECT_STREQ(cls, "downloadErrorBox");
  EXPECT_EQ(windowWidth(h), 436);
  // The expected height applies the same line rule to the description's width, with the error box
  // base.
  EXPECT_EQ(windowHeight(h), 228 + msg::growthForLines(msg::descriptionLines(
                                     box->paintManager().getTextWidth(text(L"downloading_error_tip"), 1),
                                     msg::kLineWidth), msg::kErrorBoxRootBase).windowGrowth);
  EXPECT_EQ(box->findControl(L"titlelabel")->getText(), text(L"MsgBox_error"));
  EXPECT_EQ(box->findControl(L"descriptlabel")->getText(), text(L"downloading_error_tip"));
  EXPECT_EQ(box->findControl(L"btnLeft")->getText(), text(L"retry"));
  EXPECT_EQ(box->findControl(L"btnRight")->getText(), text(L"downloadBybrowser"));
  EXPECT_EQ(box->findControl(L"btnCancel")->getText(), text(L"download_close"));
  // The contact button's text is the language text wrapped in underline markup.
  EXPECT_EQ(box->findControl(L"loadingContactUsBtn")->getText(), L"<u>" + text(L"customer_connect") + L"</u>");
  checkShot(*box, L"downloaderrorbox");
  // The browser download opens the package address and keeps the box; the choice is sent at once.
  recorder.trace.clear();
  // Opening the package in a browser keeps the box open and sends its event at once, not queued.
  click(h, box->findControl(L"btnRight"));
  EXPECT_EQ(opened, std::vector<std::wstring>{packageAddress});
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(recorder.trace, std::vector<std::string>{"now DownloadByBrowser3.0 error"});
  // An address that is no web address is not handed over.
  packageAddress = L"C:\\Windows\\System32\\calc.exe";
  click(h, box->findControl(L"btnRight"));
  EXPECT_EQ(opened.size(), 1u);
  // The contact link: the language's customer page, or the server's link when there is one.
  click(h, box->findControl(L"loadingContactUsBtn"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], text(L"customerLink"));
  // rfind with start 0 only matches at the beginning, so the language link must start with "http".
  EXPECT_EQ(opened[1].rfind(L"http", 0), 0u);
  // Read on the next click; a server link, when present, wins over the language's page.
  serverLink = L"https://cs.example.test/chat";
  click(h, box->findControl(L"loadingContactUsBtn"));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2], serverLink);
  // The contact link of this box sends nothing; the refused address was still the user's choice.
  EXPECT_EQ(recorder.trace,
            std::vector<std::string>({"now DownloadByBrowser3.0 error", "now DownloadByBrowser3.0 error"}));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(quits, 0);
}

TEST_F(Boxes, ServerErrorTextIsShownAsWrittenAndGrowsTheBox) {
  // Markup and angle brackets in the server text must appear as literal characters, not be
  // applied.
  installError = L"<c ff0000>Setup failed</c> while writing C:\\Program Files\\<Orvane>; the disk may be full, "
                 L"please free some space on it and try the installation once more.";
  auto* box = msg::QXInstallErrorBox::open(parent, nullptr);
  ASSERT_NE(box, nullptr);
  pump(60);
  CControlUI* label = box->findControl(L"descriptlabel");
  // plainText of the label gives back the server text exactly, so the box escaped it before
  // showing.
  EXPECT_EQ(framework::plainText(label->getText()), installError);
  int lines = msg::descriptionLines(box->paintManager().getTextWidth(label->getText(), 1), msg::kLineWidth);
  ASSERT_GE(lines, 2);
  // The install error box grows from a base of 226 by 20 per extra line, and its label is
  // lines*20+20 as in the message box.
  EXPECT_EQ(windowHeight(box->getHWND()), 226 + lines * 20);
  EXPECT_EQ(heightOf(label), lines * 20 + 20);
  RECT client;
  GetClientRect(box->getHWND(), &client);
  EXPECT_EQ(heightOf(box->findControl(L"rootLayout")), client.bottom);
  // The root fills the client area and leaves at least 174 pixels beyond the label for the rest of
  // the layout.
  EXPECT_GE(heightOf(box->findControl(L"rootLayout")), lines * 20 + 20 + 174);
  checkShot(*box, L"installbox_server_text");
}

TEST_F(Boxes, InstallErrorBoxButtons) {
  enum How { Sure, Cancel, CloseButton };
  struct Case {
    How how;
    bool gone;
    int quits;
  } cases[] = {{Sure, false, 1}, {Cancel, true, 1}, {CloseButton, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    newParent();
    quits = 0;
    recorder.trace.clear();
    int closed = 0;
    // The close callback counts when the box goes, whichever way that happens.
    auto* box = msg::QXInstallErrorBox::open(parent, [&] { ++closed; });
    ASSERT_NE(box, nullptr);
    pump(60);
    HWND h = box->getHWND();
    char cls[64] = {};
    GetClassNameA(h, cls, 64);
    EXPECT_STREQ(cls, "QXInstallErrorBox");
    EXPECT_EQ(windowWidth(h), 436);
    EXPECT_EQ(box->findControl(L"descriptlabel")->getText(), text(L"install_error_tip2"));
    EXPECT_EQ(box->findControl(L"btnLeft")->getText(), text(L"sure"));
    EXPECT_EQ(box->findControl(L"btnRight")->getText(), text(L"cancel"));
    if (c.how == Sure) {
      checkShot(*box, L"installbox");
      click(h, box->findControl(L"btnLeft"));
    } else if (c.how == Cancel) {
      click(h, box->findControl(L"btnRight"));
    } else {
      click(h, box->findControl(L"closebtn"));
    }
    pump(100);
    EXPECT_EQ(!IsWindow(h), c.gone);
    EXPECT_EQ(closed, c.gone ? 1 : 0);
    EXPECT_EQ(quits, c.quits);
    // Only the box still open after Sure can be clicked further; its contact link opens the
    // language page and sends installByHomePage3.0 at once.
    if (c.how == Sure) {  // still open: its contact link opens the community page, sent at once
      recorder.trace.clear();
      click(h, box->findControl(L"loadingContactUsBtn"));
      EXPECT_EQ(opened, std::vector<std::wstring>{text(L"customerLink")});
      EXPECT_EQ(recorder.trace, std::vector<std::string>{"now installByHomePage3.0 error"});
    } else {
      EXPECT_TRUE(recorder.trace.empty());
    }
    // Destroying the owner ends any box still open, so the close callback has run exactly once in
    // every case.
    DestroyWindow(parent);
    pump(50);
    EXPECT_EQ(closed, 1);  // gone with its owner at the latest
  }
}

// Long translations: every box keeps its texts and buttons inside the window.
TEST_F(Boxes, LongTranslationsStayInside) {
  config::LanguageTable& table = config::LanguageTable::instance();
  for (const wchar_t* locale : {L"de_DE", L"ru_RU", L"ar_IL"}) {
    SCOPED_TRACE(narrow(locale));
    testsupport::TempDir none;
    table.clear();
    // Each locale must come from the skin archive too, and the current language is switched to
    // match before any box opens.
    ASSERT_EQ(table.load(none.path(), &UiResources::readFile, locale), config::TableSource::Archive);
    UiResources::setCurrentLanguage(locale);
    newParent();
    // The first two letters of the locale tell the saved screenshots apart.
    std::wstring code = std::wstring(locale).substr(0, 2);
    // All four boxes open over the same parent at once; each check captures only its own window.
    auto* download = msg::QXDownloaderErrorBox::open(parent, nullptr);
    ASSERT_NE(download, nullptr);
    checkShot(*download, L"downloaderrorbox_" + code);
    auto* install = msg::QXInstallErrorBox::open(parent, nullptr);
    ASSERT_NE(install, nullptr);
    checkShot(*install, L"installbox_" + code);
    auto* exit = msg::DownloaderBox::open(parent, 0);
    ASSERT_NE(exit, nullptr);
    checkShot(*exit, L"downloaderbox_" + code);
    auto* box = msg::showMessageBox(parent, text(L"download_slowtip"), text(L"MSGBox_noice"),
                                    msg::Button{text(L"downloadBybrowser"), nullptr, true},
                                    msg::Button{text(L"download_close"), nullptr, false});
    ASSERT_NE(box, nullptr);
    checkShot(*box, L"messagebox_" + code);
  }
  // English is restored for whatever runs next; the result of this load is not checked.
  table.clear();
  testsupport::TempDir none;
  table.load(none.path(), &UiResources::readFile, L"en_US");
  UiResources::setCurrentLanguage(L"en_US");
}

}  // namespace
