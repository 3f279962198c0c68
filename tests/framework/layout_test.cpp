// The layout managers driven directly: the box layout along both axes, the wrapping row, the
// fitting row, and height-for-width of labels and buttons in a real window (fonts and markup).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/layout.h"
#include "framework/ui_resources.h"
#include "framework/window_impl_base.h"
#include "support.h"
#include "ui_test_support.h"
#include "utility/archive.h"

using namespace framework;
using namespace uitest;

namespace {

// A control whose text needs `area` / width pixels of height (at least 1 line of 10).
class AreaControl : public CControlUI {
 public:
  explicit AreaControl(int area) : area_(area) {}
  int naturalHeightForWidth(int width) override { return width > 0 ? std::max(10, (area_ + width - 1) / width) : 0; }

 private:
  int area_;
};

struct Child {
  int w, h;          // 0: none of its own
  RECT padding;
  int area = 0;      // > 0: an AreaControl with auto height
};

std::unique_ptr<CControlUI> make(const Child& c) {
  std::unique_ptr<CControlUI> out;
  if (c.area > 0) {
    out = std::make_unique<AreaControl>(c.area);
    out->setAutoHeight(true);
  } else {
    out = std::make_unique<CControlUI>();
  }
  out->setFixedWidth(c.w);
  out->setFixedHeight(c.h);
  out->setPadding(c.padding);
  return out;
}

std::string str(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}

// ------------------------------------------------------------ box layout, both axes
TEST(BoxLayoutTable, PlacesFixedStretchAndAutoChildrenAlongEitherAxis) {
  UiResources::setScale(1.0);
  struct Case {
    const char* name;
    bool vertical;
    const wchar_t* childAlign;  // attribute value or null
    int childPadding;
    RECT inset;
    std::vector<Child> children;
    std::vector<RECT> expected;  // in a 200 x 100 (horizontal) or 100 x 200 (vertical) container at 0,0
  } cases[] = {
      // Fixed 30 with padding 5 before and after, two stretching children share the rest equally.
      {"column fixed+stretch", true, nullptr, 4, {0, 0, 0, 0},
       {{0, 30, {2, 5, 3, 5}}, {0, 0, {0, 0, 0, 0}}, {60, 0, {0, 0, 0, 0}}},
       {{2, 5, 97, 35}, {0, 44, 100, 120}, {0, 124, 60, 200}}},
      {"row fixed+stretch", false, nullptr, 4, {0, 0, 0, 0},
       {{30, 0, {5, 2, 5, 3}}, {0, 0, {0, 0, 0, 0}}, {0, 60, {0, 0, 0, 0}}},
       {{5, 2, 35, 97}, {44, 0, 120, 100}, {124, 20, 200, 80}}},  // a fixed height sits in the middle
      // No stretching child: the run moves by the child alignment.
      {"column vcenter", true, L"vcenter", 0, {0, 0, 0, 0}, {{0, 40, {0, 0, 0, 0}}, {0, 60, {0, 0, 0, 0}}},
       {{0, 50, 100, 90}, {0, 90, 100, 150}}},
      {"row right", false, L"right", 10, {0, 0, 0, 0}, {{40, 0, {0, 0, 0, 0}}, {60, 0, {0, 0, 0, 0}}},
       {{90, 0, 130, 100}, {140, 0, 200, 100}}},
      {"row center with inset", false, L"center", 0, {10, 10, 10, 10}, {{40, 20, {0, 0, 0, 0}}},
       {{80, 40, 120, 60}}},
      // An auto-height child gets the height its width needs (2000 / 100 = 20, then 2000 / 50 = 40).
      {"column auto height", true, nullptr, 0, {0, 0, 0, 0}, {{0, 0, {0, 0, 0, 0}, 2000}, {0, 0, {0, 0, 0, 0}}},
       {{0, 0, 100, 20}, {0, 20, 100, 200}}},
      {"column auto height narrower", true, nullptr, 0, {0, 0, 0, 0},
       {{50, 0, {0, 0, 0, 0}, 2000}, {0, 0, {0, 0, 0, 0}}}, {{0, 0, 50, 40}, {0, 40, 100, 200}}},
      // Its own height stays the least.
      {"column auto height, own least", true, nullptr, 0, {0, 0, 0, 0}, {{0, 30, {0, 0, 0, 0}, 500}},
       {{0, 0, 100, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CContainerUI> box;
    if (c.vertical) box = std::make_unique<CVerticalLayoutUI>();
    else box = std::make_unique<CHorizontalLayoutUI>();
    if (c.childAlign) box->setAttribute(c.vertical ? L"childvalign" : L"childalign", c.childAlign);
    box->setAttribute(L"childpadding", std::to_wstring(c.childPadding));
    box->setAttribute(L"inset", std::to_wstring(c.inset.left) + L"," + std::to_wstring(c.inset.top) + L"," +
                                    std::to_wstring(c.inset.right) + L"," + std::to_wstring(c.inset.bottom));
    std::vector<CControlUI*> kids;
    for (const Child& ch : c.children) kids.push_back(box->add(make(ch)));
    box->setPos(c.vertical ? RECT{0, 0, 100, 200} : RECT{0, 0, 200, 100});
    ASSERT_EQ(kids.size(), c.expected.size());
    for (size_t i = 0; i < kids.size(); ++i)
      EXPECT_TRUE(EqualRect(&kids[i]->getPos(), &c.expected[i]))
          << "child " << i << ": " << str(kids[i]->getPos()) << " expected " << str(c.expected[i]);
  }
}

TEST(BoxLayoutTable, HeightForWidthAndPreferredSize) {
  // A column: 30 + padding 10 + auto (3000 / width) + 2 gaps of 5 + 20, inset 4 above and below.
  CVerticalLayoutUI column;
  column.setAttribute(L"childpadding", L"5");
  column.setAttribute(L"inset", L"0,4,0,4");
  column.add(make({0, 30, {0, 5, 0, 5}}));
  column.add(make({0, 0, {0, 0, 0, 0}, 3000}));
  column.add(make({0, 20, {0, 0, 0, 0}}));
  struct Case {
    int width, height;
  } cases[] = {{300, 8 + 40 + 10 + 10 + 20}, {100, 8 + 40 + 30 + 10 + 20}, {30, 8 + 40 + 100 + 10 + 20}};
  for (const Case& c : cases) EXPECT_EQ(column.heightForWidth(c.width), c.height) << c.width;
  // A row is as high as its highest child at the width the row gives it: 200 - 40 - 60 = 100.
  CHorizontalLayoutUI row;
  row.add(make({40, 25, {0, 0, 0, 0}}));
  row.add(make({0, 0, {0, 3, 0, 3}, 4000}));
  row.add(make({60, 10, {0, 0, 0, 0}}));
  EXPECT_EQ(row.heightForWidth(200), 46);
  EXPECT_EQ(row.heightForWidth(180), 56);  // 4000 / 80 = 50
  SIZE pref = row.layout().preferredSize(row, SIZE{200, 100});
  EXPECT_EQ(pref.cx, 100);  // the stretching child asks for no width
  EXPECT_EQ(pref.cy, 26);  // the stretching child measured at the whole width: 4000 / 200 + 6
}

// ------------------------------------------------------------ wrapping row
TEST(WrapRowLayoutTable, WrapsAtTheRightWidth) {
  // Five children 40 wide with 5 on each side (50 each), 10 apart: a line of n takes 60n - 10.
  struct Case {
    int width;
    std::vector<int> lineOf;  // the line of each child
    int height;
  } cases[] = {
      {290, {0, 0, 0, 0, 0}, 20},             // 5 * 50 + 4 * 10 = 290: one line exactly
      {289, {0, 0, 0, 0, 1}, 20 + 10 + 20},   // one pixel less: the last one goes on
      {170, {0, 0, 0, 1, 1}, 50},
      {110, {0, 0, 1, 1, 2}, 20 * 3 + 10 * 2},
      {30, {0, 1, 2, 3, 4}, 20 * 5 + 10 * 4},  // narrower than one child: one child a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    CContainerUI row;
    row.setLayout(std::make_unique<WrapRowLayout>());
    row.setAttribute(L"childpadding", L"10");
    row.setAttribute(L"childalign", L"center");
    std::vector<CControlUI*> kids;
    for (int i = 0; i < 5; ++i) kids.push_back(row.add(make({40, 20, {5, 0, 5, 0}})));
    EXPECT_EQ(row.heightForWidth(c.width), c.height);
    row.setPos(RECT{0, 0, c.width, 400});
    for (size_t i = 0; i < kids.size(); ++i) {
      const RECT& r = kids[i]->getPos();
      EXPECT_EQ(r.top, c.lineOf[i] * 30) << "child " << i;
      EXPECT_EQ(r.right - r.left, 40) << "child " << i;
      if (c.width >= 50) {
        EXPECT_LE(r.right + 5, c.width) << "child " << i << " passes the edge";
      }
    }
  }
  // The lines are centred: one line of 290 in 400 starts at 55 (+5 padding).
  CContainerUI row;
  row.setLayout(std::make_unique<WrapRowLayout>());
  row.setAttribute(L"childpadding", L"10");
  row.setAttribute(L"childalign", L"center");
  CControlUI* first = nullptr;
  for (int i = 0; i < 5; ++i) {
    CControlUI* c = row.add(make({40, 20, {5, 0, 5, 0}}));
    if (!first) first = c;
  }
  row.setPos(RECT{0, 0, 400, 100});
  EXPECT_EQ(first->getPos().left, 60);
  EXPECT_EQ(row.layout().preferredSize(row, SIZE{0, 0}).cx, 290);
}

// ------------------------------------------------------------ fitting row (fixed widths, no window)
TEST(FittingRowLayoutTable, NarrowsThePaddingsStepByStepAndComesBack) {
  UiResources::setScale(1.0);
  // Three buttons 100 wide with padding 10 on each side: 360 in all; step 1 pads 6 (336), step 2
  // pads 4 (324).
  struct Case {
    int width, level, padding;
  } cases[] = {{400, 0, 10}, {360, 0, 10}, {359, 1, 6}, {336, 1, 6}, {330, 2, 4}, {324, 2, 4}, {500, 0, 10}};
  CHorizontalLayoutUI row;
  auto* fitting = new FittingRowLayout({{RECT{12, 0, 12, 0}, RECT{6, 0, 6, 0}, -1}, {RECT{8, 0, 8, 0}, RECT{4, 0, 4, 0}, 0}},
                                       RECT{4, 0, 4, 0}, 8);
  row.setLayout(std::unique_ptr<LayoutManager>(fitting));
  std::vector<CControlUI*> kids;
  for (int i = 0; i < 3; ++i) {
    CControlUI* b = row.add(std::make_unique<CButtonUI>());
    b->setAttribute(L"width", L"100");
    b->setAttribute(L"padding", L"10,0,10,0");
    b->setAttribute(L"textpadding", L"20,0,20,0");
    b->setAttribute(L"font", L"1");
    kids.push_back(b);
  }
  for (const Case& c : cases) {  // in this order: the row narrows, then has room again
    SCOPED_TRACE(c.width);
    row.setPos(RECT{0, 0, c.width, 32});
    EXPECT_EQ(fitting->lastLevel(), c.level);
    for (CControlUI* k : kids) {
      EXPECT_EQ(k->getPadding().left, c.padding);
      EXPECT_EQ(k->getTextPadding().left, c.level == 0 ? 20 : c.level == 1 ? 12 : 8);
      EXPECT_EQ(k->getFont(), c.level == 2 ? 0 : 1);
    }
    EXPECT_LE(kids.back()->getPos().right + kids.back()->getPadding().right, std::max(c.width, 324));
  }
}

// ------------------------------------------------------------ labels and buttons in a window
const char kLabelLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="420,300">
  <Font id="0" name="Tahoma" size="12" default="true"/>
  <Font id="1" name="Tahoma" size="14"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Label name="plain" multiline="true" font="1" textpadding="4,3,4,5" text="Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor"/>
    <Label name="marked" multiline="true" showhtml="true" font="1" textpadding="4,3,4,5" text="Lorem &lt;u&gt;ipsum&lt;/u&gt; dolor &lt;c #ff0000&gt;sit&lt;/c&gt; amet consectetur adipiscing elit sed do eiusmod tempor"/>
    <Label name="tagsShown" multiline="true" font="1" textpadding="4,3,4,5" text="Lorem &lt;u&gt;ipsum&lt;/u&gt; dolor &lt;c #ff0000&gt;sit&lt;/c&gt; amet consectetur adipiscing elit sed do eiusmod tempor"/>
    <Label name="oneline" font="1" text="Lorem ipsum dolor sit amet consectetur adipiscing elit"/>
    <HorizontalLayout name="row" height="20" autocalcheight="true">
      <Label name="grows" width="120" multiline="true" font="1" text="Lorem ipsum dolor sit amet consectetur adipiscing elit"/>
    </HorizontalLayout>
    <Button name="button" height="32" multiline="true" font="1" textpadding="4,0,4,0" text="Download with the browser instead"/>
    <HorizontalLayout name="buttons" height="32" childalign="center">
      <Button name="b1" height="32" autocalcwidth="true" textpadding="20,0,20,0" padding="10,0,10,0" font="1" text="Herunterladen mit dem Browser"/>
      <Button name="b2" height="32" autocalcwidth="true" textpadding="20,0,20,0" padding="10,0,10,0" font="1" text="Erneut versuchen bitte"/>
      <Button name="b3" height="32" autocalcwidth="true" textpadding="20,0,20,0" padding="10,0,10,0" font="1" text="Schliessen"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

class LayoutWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
  }
  void SetUp() override {
    UiResources::setScale(1.0);
    UiResources::setCurrentLanguage(L"en_US");
    ASSERT_TRUE(testsupport::writeFile(dir_.file(L"labels.xml"), kLabelLayout));
    UiResources::setResourceFolder(dir_.path());
    w_ = std::make_unique<TestWindow>(L"labels.xml");
    ASSERT_TRUE(w_->create(nullptr, L"", WS_POPUP, 0, 40, 40));
    w_->paintManager().updateLayout();
  }
  void TearDown() override {
    w_.reset();
    UiResources::setResourceFolder(L"");
  }
  CControlUI* find(const wchar_t* name) { return w_->findControl(name); }
  testsupport::TempDir dir_;
  std::unique_ptr<TestWindow> w_;
};

TEST_F(LayoutWindow, LabelHeightGrowsAsTheWidthShrinks) {
  CControlUI* plain = find(L"plain");
  ASSERT_NE(plain, nullptr);
  const int line = plain->heightForWidth(2000) - 8;  // one line, the vertical text padding taken off
  ASSERT_GT(line, 8);
  int before = 0;
  for (int width : {2000, 400, 200, 120, 60}) {
    int h = plain->heightForWidth(width);
    EXPECT_GE(h, before) << width;
    EXPECT_EQ((h - 8) % line, 0) << width << ": whole lines";
    before = h;
  }
  EXPECT_GE(plain->heightForWidth(120), plain->heightForWidth(400) + 2 * line);
  // A single-line label keeps one line at any width.
  CControlUI* one = find(L"oneline");
  EXPECT_EQ(one->heightForWidth(60), one->heightForWidth(2000));
}

TEST_F(LayoutWindow, LabelHeightIsMarkupAware) {
  // The markup takes no room: the marked text wraps like the plain one; shown as text, the tags do.
  for (int width : {400, 200, 150}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(find(L"marked")->heightForWidth(width), find(L"plain")->heightForWidth(width));
  }
  EXPECT_GT(find(L"tagsShown")->heightForWidth(150), find(L"marked")->heightForWidth(150));
}

TEST_F(LayoutWindow, AutoHeightRowGrowsWithItsLabelAndButtonsKeepTheirHeight) {
  CControlUI* row = find(L"row");
  CControlUI* grows = find(L"grows");
  ASSERT_NE(row, nullptr);
  const int needed = grows->heightForWidth(120);
  ASSERT_GT(needed, 20);  // the text takes several lines at 120
  EXPECT_EQ(row->getPos().bottom - row->getPos().top, needed);
  EXPECT_EQ(grows->getPos().bottom - grows->getPos().top, needed);
  // A button is never lower than its own height; its wrapped text may ask for more.
  CControlUI* button = find(L"button");
  EXPECT_EQ(button->heightForWidth(2000), 32);
  EXPECT_GT(button->heightForWidth(40), 32);
}

TEST_F(LayoutWindow, FittingRowWrapsTextsInsideTheButtonsAndComesBackWithRoom) {
  auto* row = dynamic_cast<CContainerUI*>(find(L"buttons"));
  ASSERT_NE(row, nullptr);
  auto* fitting = new FittingRowLayout({{RECT{12, 0, 12, 0}, RECT{6, 0, 6, 0}, -1}, {RECT{8, 0, 8, 0}, RECT{4, 0, 4, 0}, 0}},
                                       RECT{4, 0, 4, 0}, 8);
  row->setLayout(std::unique_ptr<LayoutManager>(fitting));
  CPaintManagerUI& pm = w_->paintManager();
  std::vector<CControlUI*> buttons = {find(L"b1"), find(L"b2"), find(L"b3")};
  struct Case {
    int width;
    int level;  // 0 own settings, 1 and 2 the steps, 3 wrapped texts
    bool words; // the widest words fit: each button keeps room for its own
  } cases[] = {{2000, 0, true}, {320, 3, true}, {2000, 0, true}, {150, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    row->setPos(RECT{0, 0, c.width, 32});
    EXPECT_EQ(fitting->lastLevel(), c.level);
    int right = 0;
    for (CControlUI* b : buttons) {
      const RECT& r = b->getPos();
      right = std::max<int>(right, r.right + b->getPadding().right);
      EXPECT_EQ(b->autoWidth(), c.level < 3);
      EXPECT_EQ(b->isMultiline(), c.level == 3);
      if (c.level == 0) {
        EXPECT_EQ(b->getPadding().left, 10);
        EXPECT_EQ(b->getTextPadding().left, 20);
        EXPECT_EQ(b->getFont(), 1);
      } else {
        // Each keeps room for its widest word.
        std::wstring t = b->getText();
        int widest = 0;
        for (size_t from = 0; from <= t.size();) {
          size_t stop = t.find(L' ', from);
          if (stop == std::wstring::npos) stop = t.size();
          widest = std::max(widest, pm.getTextWidth(t.substr(from, stop - from), b->getFont()));
          from = stop + 1;
        }
        if (c.words) EXPECT_GE(r.right - r.left, widest + 8) << narrow(t);
        // Not even the words fit: the room is shared equally.
        else EXPECT_EQ(r.right - r.left, buttons[0]->getPos().right - buttons[0]->getPos().left);
        EXPECT_EQ(b->getFont(), 0);
      }
    }
    EXPECT_LE(right, c.width);
  }
}

}  // namespace
