#include <windows.h>

#include <gtest/gtest.h>

#include "utility/codec.h"

using namespace utility;

TEST(Codec, EmptyNullAndBadLengthGiveEmpty) {
  EXPECT_EQ(toWide("", -1), L"");
  EXPECT_EQ(toWide(nullptr, -1), L"");
  EXPECT_EQ(toWide("abc", -5), L"");
  EXPECT_EQ(utf8ToWide(nullptr, 3), L"");
  EXPECT_EQ(toNarrow(nullptr, -1), "");
  EXPECT_EQ(toNarrow(L"abc", -2), "");
}

TEST(Codec, ExplicitLengthAndTerminatedInputs) {
  EXPECT_EQ(toWide("abcdef", 3), L"abc");
  EXPECT_EQ(toWide("abc", -1), L"abc");
  EXPECT_EQ(utf8ToWide("\xED\x95\x9C\xEA\xB5\xAD"), L"\xD55C\xAD6D");
  EXPECT_EQ(toNarrow(L"hello"), "hello");
}

TEST(Codec, Utf8OfLatinSmallEAcute) {
  EXPECT_EQ(toUtf8(L"\x00E9"), "\xC3\xA9");
  EXPECT_EQ(toUtf8(L"a\x20AC"), "a\xE2\x82\xAC");
}

TEST(Codec, Utf8KeepsSurrogatesAsSeparateUnits) {
  // U+1F600 as a surrogate pair: each unit is written as its own 3-byte sequence.
  EXPECT_EQ(toUtf8(L"\xD83D\xDE00"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Codec, CodePage1252MapsEAcuteToOneByte) {
  EXPECT_EQ(wideToCodePage(1252, L"\x00E9", -1), "\xE9");
  EXPECT_EQ(codePageToWide(1252, "\xE9", 1), L"\x00E9");
}

// No best-fit look-alikes: a character the code page lacks becomes "?" (toNarrow) or makes the
// exact conversion fail (paths and command lines), never a quote, slash or colon of its own.
TEST(Codec, NoBestFitCharacters) {
  struct Case {
    const wchar_t* text;
    const char* narrow;  // code page 1252
    bool exact;
  } cases[] = {
      {L"Caf\x00E9", "Caf\xE9", true},
      {L"plain", "plain", true},
      {L"a\xFF02" L"b", "a?b", false},         // fullwidth quote (best fit: '"')
      {L"a\x2215" L"b", "a?b", false},         // division slash (best fit: '/')
      {L"c\xFF1A\\x", "c?\\x", false},      // fullwidth colon (best fit: ':')
      {L"\x0100" L"dmin", "?dmin", false},      // A with macron (best fit: 'A')
      {L"\x4E2D\x6587", "??", false},
      {L"100\x20AC", "100\x80", true},        // the euro sign is in 1252
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(wideToCodePage(1252, c.text, -1), c.narrow);
    std::string out = "stale";
    EXPECT_EQ(wideToCodePageExactly(1252, c.text, out), c.exact);
    EXPECT_EQ(out, c.exact ? std::string(c.narrow) : std::string());
  }
  // The process's ANSI code page in the test prefix is 1252 too.
  ASSERT_EQ(GetACP(), 1252u);
  std::string out;
  EXPECT_FALSE(toNarrowExactly(L"C:\\Games\\\xFF02 -evil", out));
  EXPECT_EQ(toNarrow(L"C:\\Games\\\xFF02 -evil"), "C:\\Games\\? -evil");
  EXPECT_TRUE(toNarrowExactly(L"C:\\Caf\x00E9\\data.ini", out));
  EXPECT_EQ(out, "C:\\Caf\xE9\\data.ini");
  // UTF-8 has a mapping for everything (the flag is not allowed there).
  EXPECT_TRUE(wideToCodePageExactly(CP_UTF8, L"\xFF02\x4E2D", out));
  EXPECT_EQ(out, "\xEF\xBC\x82\xE4\xB8\xAD");
}

TEST(Codec, AnsiToUtf8RoundTrip) {
  EXPECT_EQ(ansiToUtf8("plain"), "plain");
  EXPECT_EQ(ansiToUtf8(""), "");
}

TEST(Codec, NonAsciiTextSurvivesEveryRoundTrip) {
  // The test prefix runs with code page 1252: e-acute and the euro sign are single ANSI bytes there.
  ASSERT_EQ(GetACP(), 1252u);
  const std::string ansi = "Caf\xE9 \x80";
  const std::wstring wide = L"Caf\x00E9 \x20AC";
  EXPECT_EQ(toWide(ansi), wide);
  EXPECT_EQ(toNarrow(wide), ansi);
  EXPECT_EQ(ansiToUtf8(ansi), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(utf8ToWide(ansiToUtf8(ansi)), wide);
  // Scripts outside the code page go through UTF-8 unchanged.
  const std::wstring mixed = L"T\x00EFtle \x4E2D \x0639\x0631\x0628\x064A \xD55C";
  EXPECT_EQ(toUtf8(mixed), "T\xC3\xAFtle \xE4\xB8\xAD \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xED\x95\x9C");
  EXPECT_EQ(utf8ToWide(toUtf8(mixed)), mixed);
  EXPECT_EQ(codePageToWide(936, wideToCodePage(936, L"\x4E2D\x6587", -1).c_str(), -1), L"\x4E2D\x6587");
}

TEST(Codec, NumbersKeepTheirFullWidth) {
  EXPECT_EQ(int64ToText(4294967296LL), L"4294967296");
  EXPECT_EQ(int64ToText(-9223372036854775807LL - 1), L"-9223372036854775808");
  EXPECT_EQ(ulongToText(4294967295UL), L"4294967295");
}

TEST(Codec, GuidTextHasTheUnderscoreLayout) {
  std::wstring a = newGuidText(), b = newGuidText();
  ASSERT_EQ(a.size(), 8u + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12);
  EXPECT_NE(a, b);
  for (size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[pos], L'_') << pos;
  // Group 3 is lower-case hex, the others upper-case.
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t c = a[i];
    if (c == L'_') continue;
    bool lowerGroup = i >= 14 && i < 18;
    if (lowerGroup)
      EXPECT_TRUE(iswdigit(c) || (c >= L'a' && c <= L'f')) << i;
    else
      EXPECT_TRUE(iswdigit(c) || (c >= L'A' && c <= L'F')) << i;
  }
}
