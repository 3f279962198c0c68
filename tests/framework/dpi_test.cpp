// The framework at the display's real DPI: nothing sets the scale here, the framework reads it from
// the screen. CTest runs this program twice: in the session's prefix (96 DPI) and, through
// scripts/wine-dpi-exec, in a prefix of its own at 144 DPI (ORVANE_TEST_DPI=144).
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "framework/render.h"
#include "framework/ui_resources.h"
#include "ui_test_support.h"
#include "support.h"
#include "utility/archive.h"
#include "utility/unique_resource.h"

using namespace framework;
using namespace uitest;

namespace {

int screenDpi() {
  utility::WindowDc dc(nullptr);
  return GetDeviceCaps(dc.get(), LOGPIXELSX);
}

int px(int px96, int dpi) { return static_cast<int>(std::lround(px96 * dpi / 96.0)); }

class DisplayDpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
    UiResources::setTextLookup([](const std::wstring& id, std::wstring& text) {
      static const std::map<std::wstring, std::wstring> texts = {
          {L"Title_wndTitle", L"Orvane"}, {L"MSGBox_noice", L"Notice"},
          {L"wait_check_install_environ", L"Checking the install environment"}};
      auto it = texts.find(id);
      if (it == texts.end()) return false;
      text = it->second;
      return true;
    });
  }
  void SetUp() override {
    dpi_ = screenDpi();
    wchar_t want[16] = {};
    if (GetEnvironmentVariableW(L"ORVANE_TEST_DPI", want, 16) > 0) expected_ = _wtoi(want);
  }
  std::unique_ptr<TestWindow> open(const std::wstring& skin) {
    auto w = std::make_unique<TestWindow>(skin);
    if (!w->create(nullptr, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 10, 10)) return nullptr;
    w->showWindow(true, true);
    pump(150);
    return w;
  }
  std::wstring tag() const { return L"_" + std::to_wstring(dpi_) + L"dpi"; }

  int dpi_ = 96;
  int expected_ = 0;  // the DPI the runner set, when it set one
};

TEST_F(DisplayDpi, TheProgramSeesTheDisplayDpiUnscaled) {
  // The manifest declares awareness: the program sees the real DPI, not a virtual 96.
  if (expected_) {
    EXPECT_EQ(dpi_, expected_);
  }
  EXPECT_DOUBLE_EQ(UiResources::scale(), dpi_ / 96.0);
  EXPECT_EQ(UiResources::isEnlarged(), dpi_ >= 144);
}

TEST_F(DisplayDpi, MainWindowSizeFontsAndCaptionScale) {
  auto w = open(L"mainframe.xml");
  ASSERT_TRUE(w);
  RECT rc;
  GetWindowRect(w->getHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, px(680, dpi_));
  EXPECT_EQ(rc.bottom - rc.top, px(460, dpi_));
  if (expected_ == 144) {
    EXPECT_EQ(rc.right - rc.left, 1020);
    EXPECT_EQ(rc.bottom - rc.top, 690);
  }
  // Control rectangles: the title bar's close button is 34 x 34 at 96 DPI.
  RECT close = w->findControl(L"closebtn")->getPos();
  EXPECT_EQ(close.right - close.left, px(34, dpi_));
  // Its height is what the 40-pixel bar leaves between its two 3-pixel paddings, each scaled and
  // rounded on its own: one pixel may go.
  EXPECT_NEAR(close.bottom - close.top, px(34, dpi_), 1);
  // Fonts: the layout's sizes (12 ... 32 pixels at 96 DPI) become dpi/96 times as high; the glyphs
  // drawn grow alike (cell height against the same face at the unscaled size).
  CPaintManagerUI& pm = w->paintManager();
  {
    utility::WindowDc windowDc(w->getHWND());
    HDC dc = windowDc.get();
    const int sizes[] = {12, 14, 16, 18, 20, 22, 24, 28, 32};
    for (int i = 0; i < 9; ++i) {
      SCOPED_TRACE("font " + std::to_string(i));
      HFONT font = pm.getFont(i);
      LOGFONTW lf = {};
      ASSERT_TRUE(GetObjectW(font, sizeof(lf), &lf));
      EXPECT_EQ(lf.lfHeight, -px(sizes[i], dpi_));
      TEXTMETRICW scaledTm = {};
      {
        utility::SelectScope use(dc, font);
        GetTextMetricsW(dc, &scaledTm);
      }
      lf.lfHeight = -sizes[i];
      utility::UniqueFont reference(CreateFontIndirectW(&lf));
      TEXTMETRICW refTm = {};
      {
        utility::SelectScope use(dc, reference.get());
        GetTextMetricsW(dc, &refTm);
      }
      double ratio = static_cast<double>(scaledTm.tmHeight) / refTm.tmHeight;
      EXPECT_NEAR(ratio, dpi_ / 96.0, 0.1) << scaledTm.tmHeight << " against " << refTm.tmHeight;
    }
  }
  int wide = pm.getTextWidth(L"Orvane installer", 1);
  EXPECT_GT(wide, 0);
  // Dragging by the caption works in display pixels: a press just inside the scaled caption's
  // bottom edge (180 at 96 DPI) is a caption point, one below it is not.
  int captionBottom = px(180, dpi_);
  EXPECT_TRUE(pm.isCaptionPoint(POINT{px(20, dpi_), captionBottom - 1}));
  EXPECT_FALSE(pm.isCaptionPoint(POINT{px(20, dpi_), captionBottom + 1}));
  Shot s = capture(w->getHWND());
  EXPECT_EQ(s.w, px(680, dpi_));
  EXPECT_GT(ink(s, w->findControl(L"titlename")->getPos()), 0);
  savePng(s, L"mainframe" + tag());
}

// The closebtn of a box draws the "common/" image; from 1.5 on, the enlarged twin, pixel for pixel.
TEST_F(DisplayDpi, BoxesDrawTheEnlargedImagesFromOnePointFive) {
  // As on a display that composites per-pixel alpha, where the box has its shadow.
  struct Composited {
    Composited() { CShadowWindow::setCompositionCheck([] { return true; }); }
    ~Composited() { CShadowWindow::setCompositionCheck(nullptr); }
  } composited;
  auto w = open(L"common/xml_messagebox_noicon.xml");
  ASSERT_TRUE(w);
  std::shared_ptr<CImage> shown = UiResources::image(L"common/btn_close_normal.png");
  ASSERT_TRUE(shown);
  std::string small, large;
  ASSERT_TRUE(UiResources::readFile(L"common/btn_close_normal.png", small));
  ASSERT_TRUE(UiResources::readFile(L"commonEnalarge/btn_close_normal.png", large));
  std::shared_ptr<CImage> expected = UiResources::decodeImage(dpi_ >= 144 ? large : small);
  ASSERT_TRUE(expected);
  EXPECT_EQ(shown->width(), expected->width());
  EXPECT_EQ(shown->width(), dpi_ >= 144 ? 51 : 34);

  // The shadow around the box: the enlarged image over a margin of 12 pixels at 96 DPI.
  CShadowWindow* shadow = w->paintManager().shadow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->margin(), px(12, dpi_));
  RECT body, around;
  GetWindowRect(w->getHWND(), &body);
  GetWindowRect(shadow->hwnd(), &around);
  EXPECT_EQ(around.right - around.left, body.right - body.left + 2 * px(12, dpi_));

  // The screenshot holds the image over the title band's colour, unstretched.
  RECT close = w->findControl(L"closebtn")->getPos();
  ASSERT_EQ(close.right - close.left, expected->width());
  Shot s = capture(w->getHWND());
  savePng(s, L"messagebox" + tag());
  BITMAP bm = {};
  ASSERT_TRUE(GetObjectW(expected->bitmap(), sizeof(bm), &bm));
  ASSERT_TRUE(bm.bmBits);
  const DWORD band = 0xF4F6F8;
  int matching = 0, total = 0;
  for (int y = 0; y < bm.bmHeight; ++y)
    for (int x = 0; x < bm.bmWidth; ++x) {
      const BYTE* p = static_cast<const BYTE*>(bm.bmBits) + y * bm.bmWidthBytes + x * 4;  // premultiplied BGRA
      int a = p[3];
      int want[3];
      for (int c = 0; c < 3; ++c) want[c] = p[c] + ((band >> (8 * c)) & 0xFF) * (255 - a) / 255;
      DWORD got = s.at(close.left + x, close.top + y);
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(static_cast<int>((got >> (8 * c)) & 0xFF) - want[c]) <= 3;
      matching += same;
      ++total;
    }
  EXPECT_GT(matching, total * 95 / 100) << matching << " of " << total << " pixels";
}

}  // namespace
