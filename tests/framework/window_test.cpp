// Real windows built from layouts: the shipped skin, screenshots checked against the
// framework's own rectangles, synthesised input, right-to-left mirroring.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui_resources.h"
#include "framework/window_impl_base.h"
#include "support.h"
#include "ui_test_support.h"
#include "utility/archive.h"
#include "utility/ufile.h"
#include "utility/unique_resource.h"

using namespace framework;
using namespace uitest;

namespace {

const std::map<std::wstring, std::wstring>& texts() {
  static const std::map<std::wstring, std::wstring> t = {
      {L"Title_wndTitle", L"Orvane"}, {L"MsgBox_error", L"Error"}, {L"sure", L"Sure"}, {L"cancel", L"Cancel"},
      {L"retry", L"Retry"}, {L"Yes", L"Yes"}, {L"No", L"No"}, {L"MsgBox_exit", L"Do you want to stop the installation?"},
      {L"wait_check_install_environ", L"Checking the install environment"}, {L"MSGBox_noice", L"Notice"}};
  return t;
}

class FrameworkWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
    UiResources::setTextLookup([](const std::wstring& id, std::wstring& text) {
      auto it = texts().find(id);
      if (it == texts().end()) return false;
      text = it->second;
      return true;
    });
  }
  void SetUp() override {
    UiResources::setScale(1.0);
    UiResources::setCurrentLanguage(L"en_US");
    UiResources::setResourceFolder(L"");
  }
  void TearDown() override { UiResources::setResourceFolder(L""); }

  std::unique_ptr<TestWindow> open(const std::wstring& skin, bool show = true) {
    auto w = std::make_unique<TestWindow>(skin);
    if (!w->create(nullptr, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 40, 40)) return nullptr;
    if (show) {
      w->showWindow(true, true);
      SetForegroundWindow(w->getHWND());
    }
    pump(150);
    return w;
  }

  // A layout written to a temporary resource folder, which wins over the archive.
  void useLayout(const std::wstring& name, const std::string& xml) {
    ASSERT_TRUE(testsupport::writeFile(dir_.file(name), xml));
    UiResources::setResourceFolder(dir_.path());
  }

  testsupport::TempDir dir_;
};

using testsupport::click;
using testsupport::key;

// ------------------------------------------------------------ the shipped skin
struct SkinCase {
  const wchar_t* file;
  int w, h;
  std::vector<const wchar_t*> names;
};

TEST_F(FrameworkWindow, EveryLayoutOfTheSkinBuildsWithItsSizeAndNames) {
  const SkinCase cases[] = {
      {L"mainframe.xml", 680, 460,
       {L"rootContainer", L"backgroundImage", L"logoControl", L"logoTitleControl", L"titlename", L"joinfacebookBtn",
        L"minbtn", L"closebtn", L"maintab", L"errorpathnoticeui", L"userdefinitionsui", L"pathedit", L"browsebtn",
        L"protocoleLayout", L"acceptprotocolopt", L"protocollinkbtn", L"userdefinitionLayout", L"userdefinitionBtn",
        L"backLayout", L"backBtn", L"installnowbtn", L"preReadyLabel", L"installprogresslabel", L"filenamelabel",
        L"installprogressbar", L"homepageBtn", L"apkinstallprogresslabel", L"apkfilenamelabel",
        L"apkinstallprogressbar", L"tastenowbtn"}},
      {L"common/xml_messagebox_noicon.xml", 436, 228,
       {L"titlelabel", L"descriptlabel", L"msgiconimage", L"bottombar", L"rootLayout", L"closebtn"}},
      {L"downloaderbox.xml", 436, 230,
       {L"titlelabel", L"descriptlabel", L"btnLeft", L"btnRight", L"btnSure", L"bottombar", L"bottombar2", L"closebtn"}},
      {L"downloaderrorbox.xml", 436, 228,
       {L"descriptlabel", L"loadingContactUsBtn", L"rootLayout", L"btnLeft", L"btnRight", L"btnCancel", L"closebtn", L"titlelabel"}},
      {L"installbox.xml", 436, 226,
       {L"descriptlabel", L"loadingContactUsBtn", L"rootLayout", L"btnLeft", L"btnRight", L"closebtn", L"titlelabel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto w = open(c.file);
    ASSERT_TRUE(w) << "layout did not build";
    RECT rc;
    GetWindowRect(w->getHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, c.w);
    EXPECT_EQ(rc.bottom - rc.top, c.h);
    for (const wchar_t* n : c.names) EXPECT_NE(w->findControl(n), nullptr) << "missing control " << std::string(n, n + wcslen(n));
    EXPECT_EQ(w->findControl(L"noSuchControl"), nullptr);
    // Title bar: 34 pixels, with a 34 x 34 close button (boxes) at the right end.
    if (c.w == 436) {
      RECT close = w->findControl(L"closebtn")->getPos();
      EXPECT_EQ(close.right - close.left, 34);
      EXPECT_EQ(close.bottom - close.top, 34);
      EXPECT_EQ(close.top, 0);
      EXPECT_GE(close.right, c.w - 2);
    }
    // Every shown control with text leaves ink in its rectangle.
    Shot s = capture(w->getHWND());
    std::wstring artifact = c.file;
    for (auto& ch : artifact) if (ch == L'/' || ch == L'.') ch = L'_';
    savePng(s, artifact);
    std::vector<CControlUI*> all;
    w->paintManager().getRoot()->collect(all);
    for (CControlUI* ctl : all) {
      if (ctl->getText().empty() || !ctl->isShown() || dynamic_cast<CEditUI*>(ctl)) continue;
      EXPECT_GT(ink(s, ctl->getPos()), 0) << "no ink for " << std::string(ctl->getName().begin(), ctl->getName().end());
    }
  }
}

TEST_F(FrameworkWindow, ExitBoxKeysAndHiddenSure) {
  auto w = open(L"downloaderbox.xml");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->findControl(L"btnSure")->isShown());
  EXPECT_TRUE(w->findControl(L"btnRight")->isShown());
  EXPECT_EQ(w->findControl(L"btnLeft")->getText(), L"Yes");
  key(w->getHWND(), VK_RETURN);
  EXPECT_EQ(w->count(L"click", L"btnRight"), 1);
  key(w->getHWND(), VK_ESCAPE);
  EXPECT_EQ(w->count(L"click", L"closebtn"), 1);
}

// ------------------------------------------------------------ failures
TEST_F(FrameworkWindow, MissingOrDamagedLayoutFailsCreationWithALogLine) {
  testsupport::LogCapture log;
  useLayout(L"bad.xml", "<Window size=\"100,100\"><VerticalLayout>");
  useLayout(L"notwindow.xml", "<Dialog/>");
  for (const wchar_t* name : {L"bad.xml", L"notwindow.xml", L"absent.xml"}) {
    TestWindow w(name);
    EXPECT_EQ(w.create(nullptr, L"", WS_POPUP, 0), nullptr) << std::string(name, name + wcslen(name));
  }
  EXPECT_TRUE(log.contains(L"skin file bad.xml damaged"));
  EXPECT_TRUE(log.contains(L"skin file absent.xml not found"));
}

// The start-up opens the skin archive ahead on a thread of its own: loading the same memory takes the
// prepared archive, a read before that waits for it, and other or damaged memory is opened (or refused
// with its log line) as without the preparation.
TEST_F(FrameworkWindow, PreparedSkinArchiveServesTheSameMemoryOnly) {
  const void* skin = nullptr;
  size_t skinSize = 0;
  ASSERT_TRUE(utility::loadResource(129, L"ZIPRES", skin, skinSize));
  std::string viaLoad, viaPreparation;
  ASSERT_TRUE(UiResources::readFile(L"mainframe.xml", viaLoad));
  ASSERT_FALSE(viaLoad.empty());
  const std::string junk(4096, 'x');

  struct Case {
    const char* what;
    const void* prepared;
    size_t preparedSize;
    const void* loaded;
    size_t loadedSize;
    bool readBeforeLoad;  // a skin file is read while the preparation may still run
    bool loads;
  };
  const Case cases[] = {
      {"same memory", skin, skinSize, skin, skinSize, false, true},
      {"same memory, read first", skin, skinSize, skin, skinSize, true, true},
      {"other memory loaded", junk.data(), junk.size(), skin, skinSize, false, true},
      {"damaged memory loaded", skin, skinSize, junk.data(), junk.size(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log;
    UiResources::prepareResourceArchive(c.prepared, c.preparedSize);
    if (c.readBeforeLoad) {
      std::string early;
      EXPECT_TRUE(UiResources::readFile(L"mainframe.xml", early));
      EXPECT_EQ(early, viaLoad);
    }
    EXPECT_EQ(UiResources::loadResourceArchive(c.loaded, c.loadedSize), c.loads);
    EXPECT_EQ(log.contains(L"skin archive cannot be opened"), !c.loads);
    viaPreparation.clear();
    EXPECT_EQ(UiResources::readFile(L"mainframe.xml", viaPreparation), c.loads);
    if (c.loads) {
      EXPECT_EQ(viaPreparation, viaLoad);
    }
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());  // the other tests read the shipped skin
  }
}

// ------------------------------------------------------------ drawing
const char kDrawLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200" roundcorner="20,20" caption="0,0,0,40">
  <Font id="0" name="Tahoma" size="14" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="40" bkcolor="#FFE0E0E0">
      <Label name="title" text="@Title_wndTitle" textpadding="10,0,0,0"/>
      <Button name="capbtn" text="B" width="40" bkcolor="#FF808080"/>
    </HorizontalLayout>
    <Label name="shown" text="Visible text" height="30"/>
    <Label name="hidden" text="Hidden text" height="30" visible="false"/>
    <Control name="spacer" height="30"/>
    <Progress name="bar" height="12" padding="20,0,20,0" value="50" bkcolor="#FFCCCCCC" forecolor="#FF0000FF"/>
    <Label name="markup" text="a&lt;u&gt;b&lt;/u&gt;" showhtml="true" height="24"/>
  </VerticalLayout>
</Window>)";

TEST_F(FrameworkWindow, ScreenshotMatchesTheLayoutRectangles) {
  useLayout(L"draw.xml", kDrawLayout);
  auto w = open(L"draw.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  RECT rc;
  GetWindowRect(h, &rc);
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 200);
  // Round corners: the corners lie outside the window's region, the middle inside.
  utility::UniqueRegion rgn(CreateRectRgn(0, 0, 0, 0));
  ASSERT_NE(GetWindowRgn(h, rgn.get()), ERROR);
  EXPECT_FALSE(PtInRegion(rgn.get(), 0, 0));
  EXPECT_FALSE(PtInRegion(rgn.get(), 299, 199));
  EXPECT_TRUE(PtInRegion(rgn.get(), 150, 100));

  // The region follows a size change (a WM_SIZE at the same size leaves the region in place, one at
  // another size makes it anew), and back.
  struct Resize {
    int cx, cy;
    POINT inside, outside;
  };
  for (const Resize& r : {Resize{400, 260, {390, 130}, {399, 259}}, Resize{300, 200, {150, 100}, {299, 199}}}) {
    SetWindowPos(h, nullptr, 0, 0, r.cx, r.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    utility::UniqueRegion now(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(h, now.get()), ERROR);
    EXPECT_TRUE(PtInRegion(now.get(), r.inside.x, r.inside.y)) << r.cx;
    EXPECT_FALSE(PtInRegion(now.get(), r.outside.x, r.outside.y)) << r.cx;
  }
  pump(100);

  Shot s = capture(h);
  savePng(s, L"draw");
  EXPECT_EQ(w->findControl(L"title")->getText(), L"Orvane");
  EXPECT_GT(ink(s, w->findControl(L"title")->getPos()), 0);
  EXPECT_GT(ink(s, w->findControl(L"shown")->getPos()), 0);
  // The hidden label takes no room: the next control starts where it would have been, and nothing is drawn there.
  RECT shown = w->findControl(L"shown")->getPos();
  RECT spacer = w->findControl(L"spacer")->getPos();
  EXPECT_EQ(spacer.top, shown.bottom);
  EXPECT_EQ(ink(s, spacer), 0);
  // Progress of 50: blue up to the middle (+-2 px), grey after.
  RECT bar = w->findControl(L"bar")->getPos();
  int y = (bar.top + bar.bottom) / 2, mid = (bar.left + bar.right) / 2;
  int lastBlue = -1;
  for (int x = bar.left; x < bar.right; ++x) if (s.at(x, y) == 0x0000FF) lastBlue = x;
  EXPECT_NEAR(lastBlue + 1, mid, 2);
  EXPECT_EQ(s.at(bar.right - 2, y), 0xCCCCCCu);
}

TEST_F(FrameworkWindow, RunTimeCalls) {
  useLayout(L"draw.xml", kDrawLayout);
  auto w = open(L"draw.xml");
  ASSERT_TRUE(w);
  CControlUI* shown = w->findControl(L"shown");
  shown->setText(L"@MsgBox_error");
  EXPECT_EQ(shown->getText(), L"Error");
  shown->setText(L"@unknown_id");
  EXPECT_EQ(shown->getText(), L"@unknown_id");
  // Hidden, then shown again, moves its followers.
  RECT spacerBefore = w->findControl(L"spacer")->getPos();
  w->findControl(L"hidden")->setVisible(true);
  w->paintManager().updateLayout();
  EXPECT_EQ(w->findControl(L"spacer")->getPos().top, spacerBefore.top + 30);
  // setAttribute with layout names; height.
  EXPECT_TRUE(shown->setAttribute(L"height", L"50"));
  w->paintManager().updateLayout();
  EXPECT_EQ(shown->getPos().bottom - shown->getPos().top, 50);
  // A fixed-height item in a taller row sits in its middle (the licence box in its row); one as tall
  // as the row or taller fills it.
  {
    CControlUI* capbtn = w->findControl(L"capbtn");
    const RECT row = capbtn->getParent()->getPos();
    struct Centring {
      const wchar_t* attribute;
      int top;  // from the row's top
      int size;
    } rows[] = {{L"16", 12, 16}, {L"15", 12, 15}, {L"39", 0, 39}, {L"40", 0, 40}, {L"60", 0, 40}, {L"1", 19, 1}};
    for (const Centring& c : rows) {
      ASSERT_TRUE(capbtn->setAttribute(L"height", c.attribute));
      w->paintManager().updateLayout();
      EXPECT_EQ(capbtn->getPos().top - row.top, c.top) << c.size;
      EXPECT_EQ(capbtn->getPos().bottom - capbtn->getPos().top, c.size) << c.size;
    }
    ASSERT_TRUE(capbtn->setAttribute(L"height", L"0"));
    w->paintManager().updateLayout();
  }
  // Text width grows with the text and with the font.
  {
    FontInfo big;
    big.face = L"Tahoma";
    big.size = 28;
    w->paintManager().setFont(3, big);
    int small = w->paintManager().getTextWidth(L"Hello world", 0);
    EXPECT_GT(small, 0);
    EXPECT_GT(w->paintManager().getTextWidth(L"Hello world, longer", 0), small);
    EXPECT_GT(w->paintManager().getTextWidth(L"Hello world", 3), small);
  }
  // Buttons added at run time take part in layout and notifications.
  auto* row = dynamic_cast<CContainerUI*>(w->findControl(L"capbtn")->getParent());
  ASSERT_NE(row, nullptr);
  auto* added = new CSelectionButtonUI();
  added->setName(L"added");
  added->setText(L"Added");
  added->setAttribute(L"autocalcwidth", L"true");
  added->setAttribute(L"bkcolor", L"#FF00FF00");
  ASSERT_EQ(row->add(std::unique_ptr<CSelectionButtonUI>(added)), added);
  EXPECT_EQ(row->addAt(std::make_unique<CLabelUI>(), row->getCount() + 1), nullptr);  // no such place
  pump(50);
  EXPECT_EQ(w->findControl(L"added"), added);
  EXPECT_GT(added->getPos().right - added->getPos().left, 0);
  click(w->getHWND(), centre(added), centre(added));
  EXPECT_EQ(w->count(L"click", L"added"), 1);
  // Resize and centre.
  w->resizeClient(320, 210);
  w->centerWindow();
  RECT rc;
  GetWindowRect(w->getHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 320);
  EXPECT_EQ(rc.bottom - rc.top, 210);
}

// ------------------------------------------------------------ input
const char kInputLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300" caption="0,0,0,40" defaultbutton="def">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="40" bkcolor="#FFE0E0E0">
      <Label name="title" text="drag here"/>
      <Button name="capbtn" text="c" width="40"/>
      <Button name="closebtn" text="x" width="40"/>
    </HorizontalLayout>
    <HorizontalLayout height="40">
      <Button name="ok" text="OK" width="80"/>
      <Button name="off" text="Off" width="80" enabled="false"/>
      <Option name="opt" text="opt" width="80"/>
      <Button name="def" text="Default" width="80"/>
    </HorizontalLayout>
    <Edit name="edit" height="30" text="C:\Orvane"/>
    <Combo name="combo" height="30" items="English|Deutsch|Español"/>
    <TabLayout name="tabs" height="40">
      <Label name="page0" text="zero"/>
      <Label name="page1" text="one"/>
    </TabLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

TEST_F(FrameworkWindow, MouseClicksAndStates) {
  useLayout(L"input.xml", kInputLayout);
  auto w = open(L"input.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  CControlUI* ok = w->findControl(L"ok");
  click(h, centre(ok), centre(ok));
  EXPECT_EQ(w->count(L"click", L"ok"), 1);
  // Pressed and released elsewhere: no click; the pushed state ends.
  click(h, centre(ok), POINT{centre(ok).x, 280});
  EXPECT_EQ(w->count(L"click", L"ok"), 1);
  EXPECT_FALSE(dynamic_cast<CButtonUI*>(ok)->isPushed());
  // Disabled: nothing.
  click(h, centre(w->findControl(L"off")), centre(w->findControl(L"off")));
  EXPECT_EQ(w->count(L"click", L"off"), 0);
  // Hot while the mouse is over it.
  PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(centre(ok).x, centre(ok).y));
  pump(50);
  EXPECT_TRUE(dynamic_cast<CButtonUI*>(ok)->isHot());
  // Option flips with "selectchanged".
  auto* opt = dynamic_cast<COptionUI*>(w->findControl(L"opt"));
  click(h, centre(opt), centre(opt));
  EXPECT_TRUE(opt->isSelected());
  click(h, centre(opt), centre(opt));
  EXPECT_FALSE(opt->isSelected());
  EXPECT_EQ(w->count(L"selectchanged", L"opt"), 2);
  // Combo: a choice in the open list gives "itemselect".
  auto* combo = dynamic_cast<CComboUI*>(w->findControl(L"combo"));
  click(h, centre(combo), centre(combo));
  ASSERT_NE(combo->dropDownWindow(), nullptr);
  SendMessageW(combo->dropDownWindow(), LB_SETCURSEL, 2, 0);
  SendMessageW(h, WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(combo->dropDownWindow()));
  EXPECT_EQ(combo->getCurSel(), 2);
  EXPECT_EQ(combo->getText(), L"Español");
  EXPECT_EQ(w->count(L"itemselect", L"combo"), 1);
  EXPECT_EQ(combo->dropDownWindow(), nullptr);
  // Tab selection notifies.
  auto* tabs = dynamic_cast<CTabLayoutUI*>(w->findControl(L"tabs"));
  EXPECT_TRUE(tabs->selectItem(1));
  EXPECT_EQ(w->count(L"tabselect", L"tabs"), 1);
  EXPECT_FALSE(w->findControl(L"page0")->isShown());
  EXPECT_TRUE(w->findControl(L"page1")->isShown());
}

TEST_F(FrameworkWindow, CaptionDragMovesTheWindowButNotFromAButton) {
  useLayout(L"input.xml", kInputLayout);
  auto w = open(L"input.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  RECT before;
  GetWindowRect(h, &before);
  // On a button inside the caption: no move, one click.
  CControlUI* capbtn = w->findControl(L"capbtn");
  click(h, centre(capbtn), centre(capbtn));
  RECT after;
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(w->count(L"click", L"capbtn"), 1);
  // On the label: the window follows the mouse.
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 35));
  PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  pump(100);
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 15);
  // Below the caption nothing moves.
  GetWindowRect(h, &before);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 270));
  PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 280));
  PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(60, 280));
  pump(100);
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left, before.left);
}

TEST_F(FrameworkWindow, TypedHandlersRunOnTheirControlsEvents) {
  useLayout(L"input.xml", kInputLayout);
  auto w = open(L"input.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  // find<T> gives the control as its own class, or nothing for another class.
  ASSERT_NE(w->find<CButtonUI>(L"ok"), nullptr);
  EXPECT_EQ(w->find<COptionUI>(L"ok"), nullptr);
  EXPECT_EQ(w->find<CComboUI>(L"missing"), nullptr);
  std::vector<std::wstring> seen;
  w->find<CButtonUI>(L"ok")->setOnClick([&] { seen.push_back(L"ok"); });
  w->find<COptionUI>(L"opt")->setOnToggle([&](bool on) { seen.push_back(on ? L"opt on" : L"opt off"); });
  w->find<CComboUI>(L"combo")->setOnSelect([&](int i) { seen.push_back(L"combo " + std::to_wstring(i)); });
  w->find<CEditUI>(L"edit")->setOnKillFocus([&](const std::wstring& t) { seen.push_back(L"edit " + t); });
  // A mouse click, Space on the option twice, a choice in the list, leaving the edit.
  click(h, w->findControl(L"ok"));
  w->paintManager().setFocus(w->findControl(L"opt"));
  key(h, VK_SPACE);
  key(h, VK_SPACE);
  ASSERT_TRUE(w->find<CComboUI>(L"combo")->selectItem(2, true));
  auto* edit = w->find<CEditUI>(L"edit");
  w->paintManager().setFocus(edit);
  pump(50);
  SetWindowTextW(edit->editWindow(), L"D:\\Games");
  key(edit->editWindow(), VK_TAB);
  std::vector<std::wstring> expected = {L"ok", L"opt on", L"opt off", L"combo 2", L"edit D:\\Games"};
  EXPECT_EQ(seen, expected);
  // The window's notification map still sees each event, before the bound handler.
  EXPECT_EQ(w->count(L"click", L"ok"), 1);
  EXPECT_EQ(w->count(L"selectchanged", L"opt"), 2);
  EXPECT_EQ(w->count(L"itemselect", L"combo"), 1);
  // A disabled button runs nothing.
  bool offRan = false;
  w->find<CButtonUI>(L"off")->setOnClick([&] { offRan = true; });
  click(h, w->findControl(L"off"));
  EXPECT_FALSE(offRan);
}

TEST_F(FrameworkWindow, ABoundHandlerDoesNotRunAfterTheMapEndedTheWindow) {
  useLayout(L"input.xml", kInputLayout);
  auto w = std::make_unique<TestWindow>(L"input.xml");
  ASSERT_TRUE(w->create(nullptr, L"", WS_POPUP, 0, 40, 40));
  bool ran = false;
  w->find<CButtonUI>(L"ok")->setOnClick([&] { ran = true; });
  TestWindow* raw = w.get();
  raw->addNotify(L"click", L"ok", [&w](TNotifyUI&) { w.reset(); });  // ends the window and its manager
  raw->find<CButtonUI>(L"ok")->activate();
  EXPECT_EQ(w, nullptr);
  EXPECT_FALSE(ran);
}

TEST_F(FrameworkWindow, KeyboardTabSpaceEnterEscapeAndEditFocus) {
  useLayout(L"input.xml", kInputLayout);
  auto w = open(L"input.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  CPaintManagerUI& pm = w->paintManager();
  // Tab order is layout order over enabled interactive controls: capbtn, closebtn, ok, opt, def, edit, combo.
  const wchar_t* order[] = {L"capbtn", L"closebtn", L"ok", L"opt", L"def", L"edit", L"combo", L"capbtn"};
  for (const wchar_t* name : order) {
    key(h, VK_TAB);
    ASSERT_NE(pm.getFocus(), nullptr);
    EXPECT_EQ(pm.getFocus()->getName(), name);
  }
  EXPECT_TRUE(pm.showFocusCue());
  // Shift+Tab goes back.
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  key(h, VK_TAB);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(pm.getFocus()->getName(), L"combo");
  // Space and Enter press the focused control.
  pm.setFocus(w->findControl(L"ok"));
  key(h, VK_SPACE);
  key(h, VK_RETURN);
  EXPECT_EQ(w->count(L"click", L"ok"), 2);
  // Enter without a focused button: the window's default; Escape: closebtn.
  pm.setFocus(nullptr);
  key(h, VK_RETURN);
  EXPECT_EQ(w->count(L"click", L"def"), 1);
  key(h, VK_ESCAPE);
  EXPECT_EQ(w->count(L"click", L"closebtn"), 1);
  // Tab out of the edit reports "killfocus" with the typed text.
  auto* edit = dynamic_cast<CEditUI*>(w->findControl(L"edit"));
  ASSERT_NE(edit->editWindow(), nullptr);
  pm.setFocus(edit);
  pump(50);
  int killsBefore = w->count(L"killfocus", L"edit");  // the Tab round above passed through the edit once
  EXPECT_EQ(GetFocus(), edit->editWindow());
  SetWindowTextW(edit->editWindow(), L"D:\\Games");
  key(edit->editWindow(), VK_TAB);
  EXPECT_EQ(w->count(L"killfocus", L"edit"), killsBefore + 1);
  EXPECT_EQ(killsBefore, 1);
  EXPECT_EQ(edit->getText(), L"D:\\Games");
  EXPECT_EQ(pm.getFocus()->getName(), L"combo");
}

const char kHiddenEditLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,200">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout name="row" height="40">
      <Edit name="edit" height="30" text="C:\Orvane"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

// A window that waits for its first showing makes the edit's native window only then, hidden or
// shown and placed as its control is; the text set before is in it.
TEST_F(FrameworkWindow, NativeEditOfAWaitingWindowMadeAfterTheFirstShowing) {
  useLayout(L"hiddenedit.xml", kHiddenEditLayout);
  auto w = std::make_unique<TestWindow>(L"hiddenedit.xml");
  w->paintManager().setNativeWindowsAfterShow(true);
  ASSERT_TRUE(w->create(nullptr, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 40, 40));
  auto* edit = dynamic_cast<CEditUI*>(w->findControl(L"edit"));
  ASSERT_NE(edit, nullptr);
  CControlUI* row = w->findControl(L"row");
  ASSERT_NE(row, nullptr);
  edit->setText(L"D:\\Games");
  row->setVisible(false);
  pump(100);
  EXPECT_EQ(edit->editWindow(), nullptr) << "made before the window showed";

  w->showWindow(true, true);
  pump(150);
  ASSERT_NE(edit->editWindow(), nullptr);
  EXPECT_FALSE(IsWindowVisible(edit->editWindow())) << "its row is hidden";
  wchar_t text[64] = {0};
  GetWindowTextW(edit->editWindow(), text, 64);
  EXPECT_EQ(std::wstring(text), L"D:\\Games");

  row->setVisible(true);
  pump(100);
  EXPECT_TRUE(IsWindowVisible(edit->editWindow()));
  RECT rc;
  GetWindowRect(edit->editWindow(), &rc);
  EXPECT_GT(rc.right - rc.left, 0);
  EXPECT_GT(rc.bottom - rc.top, 0);
}

// The edit is a native child window: it goes with the container that holds it (the custom
// folder row), comes back with it, and takes the window's fonts when they are replaced.
TEST_F(FrameworkWindow, NativeEditFollowsItsContainerAndTheWindowFont) {
  useLayout(L"hiddenedit.xml", kHiddenEditLayout);
  auto w = open(L"hiddenedit.xml");
  ASSERT_NE(w, nullptr);
  auto* edit = dynamic_cast<CEditUI*>(w->findControl(L"edit"));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(edit->editWindow(), nullptr);
  EXPECT_TRUE(IsWindowVisible(edit->editWindow()));
  CControlUI* row = w->findControl(L"row");
  row->setVisible(false);
  pump(100);
  EXPECT_FALSE(IsWindowVisible(edit->editWindow()));
  row->setVisible(true);
  pump(100);
  EXPECT_TRUE(IsWindowVisible(edit->editWindow()));

  FontInfo info;
  info.face = L"Tahoma";
  info.size = 19;
  w->paintManager().setDefaultFont(info);  // the edit uses the default font
  row->setVisible(false);  // any layout pass
  row->setVisible(true);
  pump(100);
  HFONT used = reinterpret_cast<HFONT>(SendMessageW(edit->editWindow(), WM_GETFONT, 0, 0));
  LOGFONTW lf = {};
  ASSERT_NE(used, nullptr);
  ASSERT_NE(GetObjectW(used, sizeof(lf), &lf), 0) << "the edit holds a font that no longer exists";
  EXPECT_EQ(std::wstring(lf.lfFaceName), L"Tahoma");
  EXPECT_EQ(lf.lfHeight, -19);
  EXPECT_EQ(used, w->paintManager().getFont(-1));
}

// ------------------------------------------------------------ right to left
TEST_F(FrameworkWindow, RightToLeftMirrorsEveryRectangle) {
  for (const wchar_t* file : {L"mainframe.xml", L"downloaderbox.xml", L"installbox.xml"}) {
    SCOPED_TRACE(file);
    std::map<CControlUI*, int> unused;
    std::vector<std::pair<std::wstring, RECT>> ltr;
    {
      UiResources::setCurrentLanguage(L"en_US");
      auto w = open(file, false);
      ASSERT_TRUE(w);
      std::vector<CControlUI*> all;
      w->paintManager().getRoot()->collect(all);
      // Hidden controls have no place to compare.
      for (CControlUI* c : all) if (!c->getName().empty() && c->isShown()) ltr.emplace_back(c->getName(), c->getPos());
      EXPECT_GT(ltr.size(), 4u);
    }
    UiResources::setCurrentLanguage(L"ar_IL");
    EXPECT_TRUE(UiResources::isRightToLeft());
    auto w = open(file);
    ASSERT_TRUE(w);
    int width = w->paintManager().clientWidth();
    for (const auto& item : ltr) {
      CControlUI* c = w->findControl(item.first);
      ASSERT_NE(c, nullptr);
      const RECT& r = c->getPos();
      EXPECT_NEAR(r.left, width - item.second.right, 1) << std::string(item.first.begin(), item.first.end());
      EXPECT_NEAR(r.right, width - item.second.left, 1);
      EXPECT_EQ(r.top, item.second.top);
    }
    std::wstring artifact = std::wstring(L"rtl_") + file;
    for (auto& ch : artifact) if (ch == L'/' || ch == L'.') ch = L'_';
    savePng(capture(w->getHWND()), artifact);
    // Title-bar buttons move to the left.
    EXPECT_LT(w->findControl(L"closebtn")->getPos().left, width / 2);
  }
  UiResources::setCurrentLanguage(L"fa_IR");
  EXPECT_TRUE(UiResources::isRightToLeft());
  UiResources::setCurrentLanguage(L"en_US");
}

// ------------------------------------------------------------ display scale
TEST_F(FrameworkWindow, PixelNumbersScaleWithTheDisplay) {
  UiResources::setScale(1.5);
  EXPECT_TRUE(UiResources::isEnlarged());
  auto w = open(L"common/xml_messagebox_noicon.xml", false);
  ASSERT_TRUE(w);
  RECT rc;
  GetWindowRect(w->getHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 654);
  EXPECT_EQ(rc.bottom - rc.top, 342);
  RECT close = w->findControl(L"closebtn")->getPos();
  EXPECT_EQ(close.right - close.left, 51);
}

// A 24-bit BMP of n x n pixels.
std::string bmp(int n) {
  int row = (n * 3 + 3) & ~3;
  std::string b(54 + row * n, '\0');
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i)); };
  b[0] = 'B'; b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, n);
  put32(22, n);
  b[26] = 1;
  b[28] = 24;
  return b;
}

TEST_F(FrameworkWindow, EnlargedModeTakesCommonImagesFromTheEnlargedFolder) {
  ASSERT_TRUE(utility::ufile::makeDir(dir_.file(L"common")));
  ASSERT_TRUE(utility::ufile::makeDir(dir_.file(L"commonEnalarge")));
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"common\\a.bmp"), bmp(1)));
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"commonEnalarge\\a.bmp"), bmp(2)));
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"common\\only.bmp"), bmp(3)));
  UiResources::setResourceFolder(dir_.path());
  UiResources::setScale(1.0);
  ASSERT_TRUE(UiResources::image(L"common/a.bmp"));
  EXPECT_EQ(UiResources::image(L"common/a.bmp")->width(), 1);
  UiResources::setScale(1.5);
  EXPECT_EQ(UiResources::image(L"common/a.bmp")->width(), 2);
  EXPECT_EQ(UiResources::image(L"common/only.bmp")->width(), 3);
  // A missing or undecodable image is left out.
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"broken.png"), "not an image"));
  EXPECT_FALSE(UiResources::image(L"broken.png"));
  EXPECT_FALSE(UiResources::image(L"absent.png"));
  // Files of the resource folder win over the archive's.
  std::string bytes;
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"installbox.xml"), "<Window/>"));
  ASSERT_TRUE(UiResources::readFile(L"installbox.xml", bytes));
  EXPECT_EQ(bytes, "<Window/>");
  EXPECT_FALSE(UiResources::readFile(L"..\\installbox.xml", bytes));
  UiResources::setResourceFolder(L"");
  ASSERT_TRUE(UiResources::readFile(L"installbox.xml", bytes));
  EXPECT_NE(bytes, "<Window/>");
  UiResources::setScale(1.0);
}

}  // namespace

namespace {

// ------------------------------------------------------------ right to left, both languages
TEST_F(FrameworkWindow, ArabicAndPersianMirrorEnglishInEveryLayout) {
  const wchar_t* files[] = {L"mainframe.xml", L"common/xml_messagebox_noicon.xml", L"downloaderbox.xml",
                            L"downloaderrorbox.xml", L"installbox.xml"};
  for (const wchar_t* file : files) {
    SCOPED_TRACE(narrow(file));
    std::vector<std::pair<std::wstring, RECT>> ltr;
    {
      UiResources::setCurrentLanguage(L"en_US");
      auto w = open(file, false);
      ASSERT_TRUE(w);
      std::vector<CControlUI*> all;
      w->paintManager().getRoot()->collect(all);
      for (CControlUI* c : all) if (!c->getName().empty() && c->isShown()) ltr.emplace_back(c->getName(), c->getPos());
      ASSERT_GT(ltr.size(), 4u);
      EXPECT_GT(w->findControl(L"closebtn")->getPos().left, w->paintManager().clientWidth() / 2);
    }
    for (const wchar_t* locale : {L"ar_IL", L"fa_IR"}) {
      SCOPED_TRACE(narrow(locale));
      UiResources::setCurrentLanguage(locale);
      auto w = open(file);
      ASSERT_TRUE(w);
      EXPECT_TRUE(w->paintManager().isRightToLeft());
      int width = w->paintManager().clientWidth();
      for (const auto& item : ltr) {
        CControlUI* c = w->findControl(item.first);
        ASSERT_NE(c, nullptr);
        const RECT& r = c->getPos();
        EXPECT_NEAR(r.left, width - item.second.right, 1) << narrow(item.first);
        EXPECT_NEAR(r.right, width - item.second.left, 1) << narrow(item.first);
        EXPECT_EQ(r.top, item.second.top) << narrow(item.first);
        EXPECT_EQ(r.bottom, item.second.bottom) << narrow(item.first);
      }
      // The close button shows on the left: its ink lies in the left half of the screenshot.
      Shot s = capture(w->getHWND());
      RECT close = w->findControl(L"closebtn")->getPos();
      EXPECT_LT(close.right, width / 2);
      EXPECT_GT(ink(s, close), 0);
      std::wstring artifact = std::wstring(L"rtl_") + locale + L"_" + file;
      for (auto& ch : artifact) if (ch == L'/' || ch == L'.') ch = L'_';
      savePng(s, artifact);
    }
  }
  UiResources::setCurrentLanguage(L"en_US");
}

// A label whose text starts with an Arabic word followed by a Latin one. Read right to left, the
// first word is drawn at the label's right end, exactly where the same word alone is drawn; read
// left to right (English), at the left end.
const char kReadingLayout[] = u8R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="360,120">
  <Font id="0" name="Tahoma" size="20" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Label name="first" height="40" text="مرحبا"/>
    <Label name="mixed" height="40" text="مرحبا Orvane 2024"/>
    <Control/>
  </VerticalLayout>
</Window>)";

// Columns of rc (relative to its left) with the ink rows of each, as a comparable profile.
std::vector<std::vector<int>> columnInk(const Shot& s, const RECT& rc) {
  std::vector<std::vector<int>> cols;
  for (int x = rc.left; x < rc.right; ++x) {
    std::vector<int> rows;
    for (int y = rc.top; y < rc.bottom; ++y) if (s.at(x, y) != 0xFFFFFF) rows.push_back(y - rc.top);
    cols.push_back(rows);
  }
  return cols;
}

TEST_F(FrameworkWindow, RightToLeftReadingDrawsTheFirstWordAtTheRightEnd) {
  useLayout(L"reading.xml", kReadingLayout);
  for (const wchar_t* locale : {L"ar_IL", L"fa_IR", L"en_US"}) {
    SCOPED_TRACE(narrow(locale));
    UiResources::setCurrentLanguage(locale);
    bool rtl = UiResources::isRightToLeft();
    auto w = open(L"reading.xml");
    ASSERT_TRUE(w);
    Shot s = capture(w->getHWND());
    savePng(s, std::wstring(L"reading_") + locale);
    RECT firstRc = w->findControl(L"first")->getPos(), mixedRc = w->findControl(L"mixed")->getPos();
    auto word = inkColumns(s, firstRc), mixed = inkColumns(s, mixedRc);
    ASSERT_LE(word.first, word.second) << "the word alone left no ink";
    ASSERT_LE(mixed.first, mixed.second);
    EXPECT_GT(mixed.second - mixed.first, (word.second - word.first) * 2);
    auto wordCols = columnInk(s, firstRc), mixedCols = columnInk(s, mixedRc);
    int same = 0, total = 0;
    for (int x = word.first; x <= word.second; ++x, ++total) same += wordCols[x - firstRc.left] == mixedCols[x - mixedRc.left];
    if (rtl) {
      // Right end: the mixed text ends where the word ends, and the Latin words lie to its left.
      EXPECT_NEAR(mixed.second, word.second, 1);
      EXPECT_LT(mixed.first, word.first - 20);
    } else {
      EXPECT_NEAR(mixed.first, word.first, 1);
      EXPECT_GT(mixed.second, word.second + 20);
    }
    EXPECT_GE(same, total * 9 / 10) << same << " of " << total << " columns match the word alone";
  }
  UiResources::setCurrentLanguage(L"en_US");
}

const char kCentredLayout[] = u8R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,120">
  <Font id="0" name="Tahoma" size="16" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Label name="centred" height="40" align="center" text="هل تريد إيقاف التثبيت؟"/>
    <Label name="right" height="40" align="right" text="هل تريد إيقاف التثبيت؟"/>
    <Control/>
  </VerticalLayout>
</Window>)";

TEST_F(FrameworkWindow, JoinedArabicTextSitsWhereItIsAligned) {
  // Arabic letters join and narrow when drawn; a width taken from the unjoined letters put centred
  // text tens of pixels off its centre.
  useLayout(L"centred.xml", kCentredLayout);
  for (const wchar_t* locale : {L"ar_IL", L"en_US"}) {
    SCOPED_TRACE(narrow(locale));
    UiResources::setCurrentLanguage(locale);
    auto w = open(L"centred.xml");
    ASSERT_TRUE(w);
    Shot s = capture(w->getHWND());
    RECT centredRc = w->findControl(L"centred")->getPos();
    auto cols = inkColumns(s, centredRc);
    ASSERT_LE(cols.first, cols.second);
    int middle = (centredRc.left + centredRc.right) / 2;
    EXPECT_NEAR((cols.first + cols.second) / 2, middle, 3);
    RECT rightRc = w->findControl(L"right")->getPos();
    auto right = inkColumns(s, rightRc);
    ASSERT_LE(right.first, right.second);
    // Under right-to-left reading the layout mirrors "right" to the left edge.
    if (UiResources::isRightToLeft())
      EXPECT_LE(right.first - rightRc.left, 4);
    else
      EXPECT_LE(rightRc.right - 1 - right.second, 4);
  }
  UiResources::setCurrentLanguage(L"en_US");
}

// The main layout's views as the main window shows them: the ready start page, the custom-path
// view, the download/installation page with a bar at 50, and the game-package page.
TEST_F(FrameworkWindow, TheMainLayoutsPagesDrawWhatTheyShow) {
  struct View {
    const wchar_t* artifact;
    int page;
    std::vector<const wchar_t*> shown, hidden;
  };
  const std::vector<View> views = {
      {L"mainframe_page0_ready", 0, {L"installnowbtn", L"protocoleLayout"}, {L"preReadyLabel", L"userdefinitionsui"}},
      {L"mainframe_page0_custom_path", 0, {L"installnowbtn", L"protocoleLayout", L"userdefinitionsui", L"backLayout"},
       {L"preReadyLabel", L"userdefinitionLayout"}},
      {L"mainframe_page1_progress", 1, {L"installprogressbar"}, {}},
      {L"mainframe_page2_games", 2, {L"apkinstallprogressbar"}, {}},
  };
  for (const View& v : views) {
    SCOPED_TRACE(narrow(v.artifact));
    auto w = open(L"mainframe.xml");
    ASSERT_TRUE(w);
    auto* tab = dynamic_cast<CTabLayoutUI*>(w->findControl(L"maintab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->selectItem(v.page) || v.page == 0);
    for (const wchar_t* n : v.shown) w->findControl(n)->setVisible(true);
    for (const wchar_t* n : v.hidden) w->findControl(n)->setVisible(false);
    if (v.page == 1) dynamic_cast<CProgressUI*>(w->findControl(L"installprogressbar"))->setValue(50);
    pump(150);
    Shot s = capture(w->getHWND());
    savePng(s, v.artifact);
    for (const wchar_t* n : v.shown) EXPECT_TRUE(w->findControl(n)->isShown()) << narrow(n);
    for (const wchar_t* n : v.hidden) {
      CControlUI* c = w->findControl(n);
      EXPECT_FALSE(c->isShown()) << narrow(n);
    }
    std::vector<CControlUI*> all;
    w->paintManager().getRoot()->collect(all);
    for (CControlUI* ctl : all) {
      if (ctl->getText().empty() || !ctl->isShown() || dynamic_cast<CEditUI*>(ctl)) continue;
      EXPECT_GT(ink(s, ctl->getPos()), 0) << "no ink for " << narrow(ctl->getName());
    }
    if (v.page == 1) {
      // A bar at 50 is filled to its middle, within 2 pixels.
      RECT bar = w->findControl(L"installprogressbar")->getPos();
      int y = (bar.top + bar.bottom) / 2, filledTo = bar.left - 1;
      for (int x = bar.left; x < bar.right; ++x)
        if ((s.at(x, y) & 0xFFFFFF) == 0x268FD6) filledTo = x;
      EXPECT_NEAR(filledTo + 1 - bar.left, (bar.right - bar.left) / 2, 2);
    }
  }
}

TEST_F(FrameworkWindow, AHiddenTextOfTheMainLayoutLeavesNoInk) {
  auto w = open(L"mainframe.xml");
  ASSERT_TRUE(w);
  w->findControl(L"installnowbtn")->setVisible(false);
  CControlUI* label = w->findControl(L"preReadyLabel");
  label->setVisible(true);
  pump(100);
  RECT rc = label->getPos();
  EXPECT_GT(ink(capture(w->getHWND()), rc), 0);
  label->setVisible(false);
  pump(100);
  EXPECT_EQ(ink(capture(w->getHWND()), rc), 0);
}

// ------------------------------------------------------------ real input (SendInput)
// Moves the system cursor to a client point of the window through the input queue.
bool mouseTo(HWND hwnd, POINT client) {
  POINT target = client;
  ClientToScreen(hwnd, &target);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  LONG nx = static_cast<LONG>((target.x * 65536LL + sw / 2) / sw), ny = static_cast<LONG>((target.y * 65536LL + sh / 2) / sh);
  for (int attempt = 0; attempt < 4; ++attempt) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = nx;
    in.mi.dy = ny;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    if (SendInput(1, &in, sizeof(in)) != 1) return false;
    pump(40);
    POINT now;
    GetCursorPos(&now);
    if (now.x == target.x && now.y == target.y) return true;
    // Normalised coordinates round differently on some systems: correct by the pixel error.
    nx += static_cast<LONG>((target.x - now.x) * 65536LL / sw);
    ny += static_cast<LONG>((target.y - now.y) * 65536LL / sh);
  }
  return false;
}

void mouseButton(bool down) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof(in));
  pump(60);
}

TEST_F(FrameworkWindow, SynthesisedMouseInputClicksOnceAndDragsByTheCaption) {
  useLayout(L"input.xml", kInputLayout);
  auto w = open(L"input.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  SetForegroundWindow(h);
  pump(50);
  CControlUI* ok = w->findControl(L"ok");
  // One click per click.
  ASSERT_TRUE(mouseTo(h, centre(ok)));
  EXPECT_TRUE(dynamic_cast<CButtonUI*>(ok)->isHot());
  mouseButton(true);
  EXPECT_TRUE(dynamic_cast<CButtonUI*>(ok)->isPushed());
  mouseButton(false);
  EXPECT_EQ(w->count(L"click", L"ok"), 1);
  mouseButton(true);
  mouseButton(false);
  EXPECT_EQ(w->count(L"click", L"ok"), 2);
  // A press moved off the button before the release: no click.
  mouseButton(true);
  ASSERT_TRUE(mouseTo(h, POINT{centre(ok).x, 280}));
  mouseButton(false);
  EXPECT_EQ(w->count(L"click", L"ok"), 2);
  EXPECT_FALSE(dynamic_cast<CButtonUI*>(ok)->isPushed());
  // Moved off and back on before the release: still one click.
  ASSERT_TRUE(mouseTo(h, centre(ok)));
  mouseButton(true);
  ASSERT_TRUE(mouseTo(h, POINT{centre(ok).x, 280}));
  ASSERT_TRUE(mouseTo(h, centre(ok)));
  mouseButton(false);
  EXPECT_EQ(w->count(L"click", L"ok"), 3);
  // A disabled button gives nothing.
  ASSERT_TRUE(mouseTo(h, centre(w->findControl(L"off"))));
  mouseButton(true);
  mouseButton(false);
  EXPECT_EQ(w->count(L"click", L"off"), 0);

  // A press on the caption's label drags the window with the cursor.
  RECT before, after;
  GetWindowRect(h, &before);
  ASSERT_TRUE(mouseTo(h, POINT{20, 20}));
  POINT start;
  GetCursorPos(&start);
  mouseButton(true);
  POINT target = {start.x + 30, start.y + 15};
  ScreenToClient(h, &target);  // the window has not moved yet
  ASSERT_TRUE(mouseTo(h, target));
  mouseButton(false);
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left - before.left, 30);
  EXPECT_EQ(after.top - before.top, 15);
  // A press on a button in the caption clicks it and moves nothing.
  GetWindowRect(h, &before);
  CControlUI* capbtn = w->findControl(L"capbtn");
  ASSERT_TRUE(mouseTo(h, centre(capbtn)));
  mouseButton(true);
  mouseButton(false);
  GetWindowRect(h, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(w->count(L"click", L"capbtn"), 1);
}

}  // namespace

namespace {

// ------------------------------------------------------------ the window shadow
const char kShadowLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="240,140" caption="0,0,0,30" shadowimage="file='common/box_shadow.png' corner='18,18,18,18'" shadowsize="12">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Control height="30" bkcolor="#FFE0E0E0"/>
    <Edit name="edit" height="30" text="C:\Orvane"/>
    <Control/>
  </VerticalLayout>
</Window>)";

BYTE alphaAt(const std::vector<DWORD>& px, int w, int x, int y) { return static_cast<BYTE>(px[y * w + x] >> 24); }

// Answers whether the display composites per-pixel alpha, for as long as it lives.
struct Composition {
  explicit Composition(bool composited) { CShadowWindow::setCompositionCheck([composited] { return composited; }); }
  ~Composition() { CShadowWindow::setCompositionCheck(nullptr); }
};

TEST_F(FrameworkWindow, ShadowIsAWindowOfItsOwnBehindTheOpaqueWindow) {
  Composition composited(true);
  useLayout(L"shadow.xml", kShadowLayout);
  auto w = open(L"shadow.xml");
  ASSERT_TRUE(w);
  HWND h = w->getHWND();
  CShadowWindow* shadow = w->paintManager().shadow();
  ASSERT_NE(shadow, nullptr);
  HWND sh = shadow->hwnd();
  ASSERT_TRUE(IsWindow(sh));
  EXPECT_EQ(shadow->margin(), 12);
  // The skinned window stays opaque, so its native edit shows; the shadow is layered and click-through.
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  auto* edit = dynamic_cast<CEditUI*>(w->findControl(L"edit"));
  ASSERT_TRUE(edit && edit->editWindow());
  EXPECT_TRUE(IsWindowVisible(edit->editWindow()));
  LONG ex = GetWindowLongW(sh, GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE), WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE);

  auto expectAround = [&](const char* when) {
    SCOPED_TRACE(when);
    RECT body, around;
    GetWindowRect(h, &body);
    GetWindowRect(sh, &around);
    EXPECT_TRUE(IsWindowVisible(sh));
    EXPECT_EQ(around.left, body.left - 12);
    EXPECT_EQ(around.top, body.top - 12);
    EXPECT_EQ(around.right, body.right + 12);
    EXPECT_EQ(around.bottom, body.bottom + 12);
  };
  // Wine may restack a layered window that it has just shown or resized on its own, without a
  // message to either window; the shadow is click-through and transparent over the body, so its
  // place in z-order only matters for looks. Every move of the window puts it right behind again.
  auto expectBehind = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(shadow->isRightBehind());
    HWND next = GetWindow(h, GW_HWNDNEXT);
    while (next && !IsWindowVisible(next)) next = GetWindow(next, GW_HWNDNEXT);
    EXPECT_EQ(next, sh) << "the shadow is not right behind the window";
  };
  expectAround("shown");
  // Moved by a caption drag, resized, hidden, shown again: the shadow follows.
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 30));
  PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(60, 30));
  pump(100);
  expectAround("dragged");
  expectBehind("dragged");
  w->resizeClient(300, 160);
  pump(50);
  expectAround("resized");
  w->showWindow(false);
  pump(50);
  EXPECT_FALSE(IsWindowVisible(sh));
  w->showWindow(true);
  pump(50);
  expectAround("shown again");
  SetWindowPos(h, nullptr, 80, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump(50);
  expectAround("moved");
  expectBehind("moved");
  // Click-through: a point of the margin belongs to what lies below, a point of the body to the window.
  RECT body;
  GetWindowRect(h, &body);
  EXPECT_NE(WindowFromPoint(POINT{body.left - 6, (body.top + body.bottom) / 2}), sh);
  EXPECT_EQ(WindowFromPoint(POINT{body.left + 100, body.top + 10}), h);

  // What it draws: the image's 9 parts around the body; nothing inside, fading outwards.
  std::vector<DWORD> px;
  const int cw = 264, ch = 164;
  ASSERT_TRUE(CShadowWindow::compose(L"file='common/box_shadow.png' corner='18,18,18,18'", cw, ch, px));
  // Nothing over the body (inside its 4.5-pixel corners), whatever the z-order.
  int covered = 0;
  for (int y = 12 + 5; y < ch - 12 - 5; ++y)
    for (int x = 12 + 5; x < cw - 12 - 5; ++x) covered += alphaAt(px, cw, x, y) != 0;
  EXPECT_EQ(covered, 0);
  for (int y : {ch / 2}) {
    EXPECT_GT(alphaAt(px, cw, 11, y), alphaAt(px, cw, 1, y));
    EXPECT_GT(alphaAt(px, cw, 11, y), 0);
    EXPECT_EQ(alphaAt(px, cw, cw - 12, y), alphaAt(px, cw, 11, y));  // both sides alike
  }
  EXPECT_GT(alphaAt(px, cw, cw / 2, ch - 12), 0);

  // Gone with the window.
  w.reset();
  EXPECT_FALSE(IsWindow(sh));
}

TEST_F(FrameworkWindow, NoShadowWhereTheDisplayDoesNotCompositeAlpha) {
  // Without composition the shadow's transparent pixels would show as a black frame round the box.
  std::printf("this display composites per-pixel alpha: %s\n", CShadowWindow::perPixelAlphaComposited() ? "yes" : "no");
  testsupport::LogCapture log;
  Composition opaque(false);
  useLayout(L"shadow.xml", kShadowLayout);
  auto w = open(L"shadow.xml");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->paintManager().shadow(), nullptr);
  EXPECT_TRUE(log.contains(L"left out: the display does not composite per-pixel alpha"));
  // The window itself is as it would be with a shadow.
  EXPECT_EQ(GetWindowLongW(w->getHWND(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  EXPECT_TRUE(IsWindowVisible(w->getHWND()));
}

TEST_F(FrameworkWindow, ShadowWithoutImageOrSizeIsLeftOutWithALogLine) {
  testsupport::LogCapture log;
  std::string layout = kShadowLayout;
  layout.replace(layout.find("common/box_shadow.png"), 21, "common/absent.png");
  useLayout(L"noimage.xml", layout);
  auto w = open(L"noimage.xml", false);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->paintManager().shadow(), nullptr);
  EXPECT_TRUE(log.contains(L"cannot be drawn, left out"));
  std::string unsized = kShadowLayout;
  unsized.replace(unsized.find(" shadowsize=\"12\""), 16, "");
  useLayout(L"unsized.xml", unsized);
  auto u = open(L"unsized.xml", false);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->paintManager().shadow(), nullptr);
  EXPECT_TRUE(log.contains(L"without a shadow size, left out"));
}

}  // namespace
