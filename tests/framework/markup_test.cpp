/*
 * Checks the markup helpers and the value parsers without any window. `parseMarkup` splits text
 * into runs that carry underline and colour state. `plainText` removes only the tags it
 * recognises, and `escapeMarkup` lets any text pass through `parseMarkup` unchanged. The rect,
 * int, colour, image-spec and scaling parsers clamp bad input or fall back to defaults. No test
 * depends on another.
 */
#include <gtest/gtest.h>

#include "framework/markup.h"

using namespace framework;

TEST(FrameworkMarkup, RunsOfUnderlineAndColour) {
  // A new run starts at each tag change: "35M" has no colour, and " / 520M" takes the six-digit
  // colour with full alpha added in the top byte.
  auto runs = parseMarkup(L"35M<c 8a8a8c> / 520M</c>");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, L"35M");
  EXPECT_FALSE(runs[0].hasColor);
  EXPECT_EQ(runs[1].text, L" / 520M");
  EXPECT_TRUE(runs[1].hasColor);
  EXPECT_EQ(runs[1].color, 0xFF8A8A8Cu);

  // Nested tags: the coloured run inside `<u>` stays underlined, and "d" after both closing tags
  // has neither style.
  runs = parseMarkup(L"a<u>b<c #102030>c</c></u>d");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_FALSE(runs[0].underline);
  EXPECT_TRUE(runs[1].underline);
  EXPECT_TRUE(runs[2].underline);
  EXPECT_EQ(runs[2].color, 0xFF102030u);
  EXPECT_FALSE(runs[3].underline);
  EXPECT_FALSE(runs[3].hasColor);
}

TEST(FrameworkMarkup, EverythingElseIsLiteral) {
  struct Case { const wchar_t* in; const wchar_t* plain; };
  // Only `<u>` and `<c colour>` count as tags; other tags, closing tags without an opening one and
  // bad colours stay as text, but an unclosed `<u>` is still removed.
  const Case cases[] = {
      {L"<b>bold</b>", L"<b>bold</b>"},
      {L"a < b > c", L"a < b > c"},
      {L"</u>x</c>", L"</u>x</c>"},          // closing tags without an opening one
      {L"<c zzzzzz>x", L"<c zzzzzz>x"},      // not a colour
      {L"<c 12345>x", L"<c 12345>x"},        // five digits
      {L"<u>open", L"open"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(plainText(c.in), c.plain) << c.in;
}

TEST(FrameworkMarkup, EscapedTextShowsAsGiven) {
  // Round trip: each text, escaped and then parsed, gives only unstyled runs that join back to the
  // input, even a lone `<` or text that looks like a tag.
  const wchar_t* texts[] = {L"<u>not underlined</u>", L"C:\\<c 112233>\\x", L"<<", L"plain", L"a<"};
  for (const wchar_t* t : texts) {
    auto runs = parseMarkup(escapeMarkup(t));
    std::wstring joined;
    for (const auto& r : runs) {
      EXPECT_FALSE(r.underline);
      EXPECT_FALSE(r.hasColor);
      joined += r.text;
    }
    EXPECT_EQ(joined, t);
  }
}

TEST(FrameworkMarkup, ValueParsersAreBounded) {
  RECT rc = parseRect(L"1, 2,3,4");
  EXPECT_EQ(rc.left, 1); EXPECT_EQ(rc.top, 2); EXPECT_EQ(rc.right, 3); EXPECT_EQ(rc.bottom, 4);
  // Numbers out of range clamp to ±kMaxPixel, and fields that are not given become 0.
  rc = parseRect(L"99999999999,-99999999999");
  EXPECT_EQ(rc.left, kMaxPixel);
  EXPECT_EQ(rc.top, -kMaxPixel);
  EXPECT_EQ(rc.right, 0);
  // Returns the fallback 7 for text that is not a number, and clamps 12 to the upper bound 10.
  EXPECT_EQ(parseInt(L"abc", 7, 0, 10), 7);
  EXPECT_EQ(parseInt(L"12", 7, 0, 10), 10);
  SIZE s = parseSize(L"680,460");
  EXPECT_EQ(s.cx, 680); EXPECT_EQ(s.cy, 460);

  DWORD c = 0;
  EXPECT_TRUE(parseColor(L"#FF112233", c)); EXPECT_EQ(c, 0xFF112233u);
  // Six hex digits get alpha 0xFF, eight keep the alpha given, and other lengths or non-hex digits
  // fail.
  EXPECT_TRUE(parseColor(L"#112233", c)); EXPECT_EQ(c, 0xFF112233u);
  EXPECT_TRUE(parseColor(L"0x80112233", c)); EXPECT_EQ(c, 0x80112233u);
  EXPECT_FALSE(parseColor(L"#1122", c));
  EXPECT_FALSE(parseColor(L"#GG1122", c));
}

TEST(FrameworkMarkup, ImageSpecs) {
  ImageSpec a = parseImageSpec(L"bg.png");
  EXPECT_EQ(a.file, L"bg.png");
  EXPECT_FALSE(a.hasDest);
  ImageSpec b = parseImageSpec(L"file='common9\\btn_sure_normal.png' corner='6,6,6,6'");
  EXPECT_EQ(b.file, L"common9\\btn_sure_normal.png");
  EXPECT_EQ(b.corner.left, 6);
  EXPECT_EQ(b.corner.bottom, 6);
  ImageSpec c = parseImageSpec(L"file='discord.png' dest='10,9,26,25'");
  EXPECT_TRUE(c.hasDest);
  EXPECT_EQ(c.dest.left, 10);
  EXPECT_EQ(c.dest.bottom, 25);
  ImageSpec d = parseImageSpec(L"file='x.png' fade='999'");
  // A fade above 255 is clamped to 255.
  EXPECT_EQ(d.fade, 255);
}

TEST(FrameworkMarkup, ScalingRounds) {
  EXPECT_EQ(scalePixel(460, 1.0), 460);
  EXPECT_EQ(scalePixel(460, 1.5), 690);
  // 9 × 1.25 = 11.25 rounds to 11; negative values round the same way, to −11.
  EXPECT_EQ(scalePixel(9, 1.25), 11);
  EXPECT_EQ(scalePixel(-9, 1.25), -11);
}
