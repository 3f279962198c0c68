/*
 * Checks the language tables: short code to locale and back, a Windows UI language ID to a locale,
 * and the font profile for each UI language. All lookups compare exactly and case-sensitively, and
 * anything without a row falls back to English ("en" or "en_US").
 */
#include <gtest/gtest.h>

#include <string>

#include "config/language_tables.h"

using namespace config;

namespace {

// One row of the conversion table, used for both directions.
struct LanguageCase {
  const wchar_t* shortCode;
  const wchar_t* locale;
};

// Every row of the conversion table; "cn" is the one short code without a system language.
const LanguageCase kLanguageRows[] = {
    {L"tw", L"zh_TW"}, {L"kr", L"ko_KR"}, {L"vn", L"vi_VN"}, {L"th", L"th_TH"}, {L"ru", L"ru_RU"},
    {L"pt", L"pt_PT"}, {L"tr", L"tr_TR"}, {L"es", L"es_ES"}, {L"ar", L"ar_IL"}, {L"jp", L"ja_JP"},
    {L"fa", L"fa_IR"}, {L"in", L"hi_IN"}, {L"de", L"de_DE"}, {L"fr", L"fr_FR"}, {L"id", L"in_ID"},
    {L"cn", L"zh_CN"}, {L"it", L"it_IT"}, {L"en", L"en_US"}, {L"my", L"ms_MY"}, {L"ua", L"uk_UA"},
};

}  // namespace

// The round trip needs the table to be one-to-one; if two short codes shared a locale,
// shortFromLocale could return only one of them.
TEST(LanguageConversion, EveryRowConvertsBothWays) {
  for (const auto& c : kLanguageRows) {
    EXPECT_EQ(localeFromShort(c.shortCode), c.locale) << c.shortCode;
    EXPECT_EQ(shortFromLocale(c.locale), c.shortCode) << c.locale;
  }
}

TEST(LanguageConversion, CodesWithoutARowFallBackToEnglish) {
  // Exact, case-sensitive comparisons: "ens", upper-case codes and locales without a row fall back.
  const wchar_t* unknownShort[] = {L"ens", L"EN", L"KR", L"br", L"zh", L"", L"en_US"};
  // "en_US" is a locale, not a short code, so it falls back here too; neither direction accepts
  // the other's input.
  for (const wchar_t* code : unknownShort) EXPECT_EQ(localeFromShort(code), L"en_US") << code;
  const wchar_t* unknownLocale[] = {L"en_GB", L"zh_HK", L"pt_BR", L"ko_kr", L"kr", L""};
  // "ko_kr" fails only on letter case, which shows the locale match is case-sensitive.
  for (const wchar_t* locale : unknownLocale) EXPECT_EQ(shortFromLocale(locale), L"en") << locale;
}

// Several IDs per language show that only part of each ID decides the row. IDs with no row,
// including the neutral ones, give "en_US" rather than an empty string.
TEST(LanguageConversion, SystemUiLanguageUsesThePrimaryLanguageOnly) {
  struct Case {
    unsigned id;
    const wchar_t* locale;
  };
  const Case cases[] = {
      // Every Chinese variant, simplified included, gets the traditional locale.
      {0x0404, L"zh_TW"}, {0x0804, L"zh_TW"}, {0x0C04, L"zh_TW"}, {0x1004, L"zh_TW"}, {0x7C04, L"zh_TW"},
      {0x0412, L"ko_KR"}, {0x042A, L"vi_VN"}, {0x041E, L"th_TH"}, {0x0419, L"ru_RU"},
      {0x0816, L"pt_PT"}, {0x0416, L"pt_PT"},  // Portugal and Brazil
      {0x041F, L"tr_TR"}, {0x0C0A, L"es_ES"}, {0x080A, L"es_ES"}, {0x0401, L"ar_IL"}, {0x0C01, L"ar_IL"},
      {0x0411, L"ja_JP"}, {0x0429, L"fa_IR"}, {0x0439, L"hi_IN"}, {0x0407, L"de_DE"}, {0x0807, L"de_DE"},
      {0x040C, L"fr_FR"}, {0x0C0C, L"fr_FR"}, {0x0421, L"in_ID"}, {0x0410, L"it_IT"}, {0x0409, L"en_US"},
      {0x0809, L"en_US"}, {0x043E, L"ms_MY"}, {0x0422, L"uk_UA"},
      // No row: Dutch, Polish, neutral.
      {0x0413, L"en_US"}, {0x0415, L"en_US"}, {0x0000, L"en_US"}, {0x0400, L"en_US"},
  };
  // std::hex makes a failure print the ID in the same hex form as the table.
  for (const auto& c : cases) EXPECT_EQ(localeFromUiLanguageId(c.id), c.locale) << std::hex << c.id;
}

// The profile reports the short code and locale it settled on along with the font. So "br" reports
// "pt" and "pt_PT", while "tr" and "cn", which do convert above, report "en" and "en_US". An empty
// fontFile means the profile names no file.
TEST(FontProfile, EveryUiLanguageGetsItsProfile) {
  struct Case {
    const wchar_t* ui;
    FontProfile expected;
  };
  const Case cases[] = {
      {L"tw", {L"tw", L"zh_TW", L"Microsoft YaHei", L""}},
      {L"kr", {L"kr", L"ko_KR", L"NanumGothicOTFLight", L"NanumGothicLight.otf"}},
      {L"jp", {L"jp", L"ja_JP", L"Microsoft YaHei", L""}},
      {L"vn", {L"vn", L"vi_VN", L"Roboto", L"Roboto-Regular.otf"}},
      {L"th", {L"th", L"th_TH", L"Arial", L""}},
      {L"pt", {L"pt", L"pt_PT", L"Roboto", L"Roboto-Regular.otf"}},
      {L"br", {L"pt", L"pt_PT", L"Roboto", L"Roboto-Regular.otf"}},
      {L"ru", {L"ru", L"ru_RU", L"Roboto", L"Roboto-Regular.otf"}},
      {L"es", {L"es", L"es_ES", L"Roboto", L"Roboto-Regular.otf"}},
      {L"ar", {L"ar", L"ar_IL", L"Roboto", L"Roboto-Regular.otf"}},
      {L"de", {L"de", L"de_DE", L"Roboto", L"Roboto-Regular.otf"}},
      {L"fr", {L"fr", L"fr_FR", L"Roboto", L"Roboto-Regular.otf"}},
      {L"id", {L"id", L"in_ID", L"Roboto", L"Roboto-Regular.otf"}},
      // Everything else, including languages with conversions of their own, is English.
      {L"en", {L"en", L"en_US", L"Roboto", L"Roboto-Regular.otf"}},
      {L"cn", {L"en", L"en_US", L"Roboto", L"Roboto-Regular.otf"}},
      {L"tr", {L"en", L"en_US", L"Roboto", L"Roboto-Regular.otf"}},
      {L"KR", {L"en", L"en_US", L"Roboto", L"Roboto-Regular.otf"}},
      {L"", {L"en", L"en_US", L"Roboto", L"Roboto-Regular.otf"}},
  };
  // Each field is compared separately so a failure names the field that differs.
  for (const auto& c : cases) {
    FontProfile p = fontProfileFor(c.ui);
    EXPECT_EQ(p.shortCode, c.expected.shortCode) << c.ui;
    EXPECT_EQ(p.locale, c.expected.locale) << c.ui;
    EXPECT_EQ(p.fontFace, c.expected.fontFace) << c.ui;
    EXPECT_EQ(p.fontFile, c.expected.fontFile) << c.ui;
  }
}
