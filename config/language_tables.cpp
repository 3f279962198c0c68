/*
 * Maps between the installer's language short codes, locale codes and Windows UI language ids, and
 * picks a font profile for each UI language. Each lookup is a linear scan of a constant table
 * where the first matching row wins and unmatched input falls back to English. The font table and
 * the language table are separate. "br" has a font row only, while "tr", "cn", "fa", "in", "it",
 * "en", "my" and "ua" have language rows only, so those UI codes get the English font profile.
 */
#include "config/language_tables.h"

namespace config {
namespace {

struct FontRow {
  const wchar_t* ui;
  FontProfile profile;
};

const wchar_t kRoboto[] = L"Roboto";
const wchar_t kRobotoFile[] = L"Roboto-Regular.otf";

// Each row maps a UI short code to a whole profile; "br" shares the "pt" profile, so its profile's
// shortCode reads "pt" rather than "br".
const FontRow kFontProfiles[] = {
    {L"tw", {L"tw", L"zh_TW", L"Microsoft YaHei", L""}},
    {L"kr", {L"kr", L"ko_KR", L"NanumGothicOTFLight", L"NanumGothicLight.otf"}},
    {L"jp", {L"jp", L"ja_JP", L"Microsoft YaHei", L""}},
    {L"vn", {L"vn", L"vi_VN", kRoboto, kRobotoFile}},
    {L"th", {L"th", L"th_TH", L"Arial", L""}},
    {L"pt", {L"pt", L"pt_PT", kRoboto, kRobotoFile}},
    {L"br", {L"pt", L"pt_PT", kRoboto, kRobotoFile}},
    {L"ru", {L"ru", L"ru_RU", kRoboto, kRobotoFile}},
    {L"es", {L"es", L"es_ES", kRoboto, kRobotoFile}},
    {L"ar", {L"ar", L"ar_IL", kRoboto, kRobotoFile}},
    {L"de", {L"de", L"de_DE", kRoboto, kRobotoFile}},
    {L"fr", {L"fr", L"fr_FR", kRoboto, kRobotoFile}},
    {L"id", {L"id", L"in_ID", kRoboto, kRobotoFile}},
};

struct LanguageRow {
  const wchar_t* shortCode;
  const wchar_t* locale;
  unsigned primaryLanguage;  // 0: no system language maps to this row
};

// Short codes and locales are each unique in this table, so localeFromShort and shortFromLocale
// give each other's input back for every row.
const LanguageRow kLanguages[] = {
    {L"tw", L"zh_TW", 4},  {L"kr", L"ko_KR", 18}, {L"vn", L"vi_VN", 42}, {L"th", L"th_TH", 30},
    {L"ru", L"ru_RU", 25}, {L"pt", L"pt_PT", 22}, {L"tr", L"tr_TR", 31}, {L"es", L"es_ES", 10},
    {L"ar", L"ar_IL", 1},  {L"jp", L"ja_JP", 17}, {L"fa", L"fa_IR", 41}, {L"in", L"hi_IN", 57},
    {L"de", L"de_DE", 7},  {L"fr", L"fr_FR", 12}, {L"id", L"in_ID", 33}, {L"cn", L"zh_CN", 0},
    {L"it", L"it_IT", 16}, {L"en", L"en_US", 9},  {L"my", L"ms_MY", 62}, {L"ua", L"uk_UA", 34},
};

// Compared with the masked primary part before the table is scanned, so no row needs to carry this
// value.
constexpr unsigned kPrimaryChinese = 4;

}  // namespace

FontProfile fontProfileFor(const std::wstring& uiShortCode) {
  for (const auto& row : kFontProfiles)
    if (uiShortCode == row.ui) return row.profile;
  return {L"en", L"en_US", kRoboto, kRobotoFile};
}

std::wstring localeFromShort(const std::wstring& shortCode) {
  for (const auto& row : kLanguages)
    if (shortCode == row.shortCode) return row.locale;
  return L"en_US";
}

std::wstring shortFromLocale(const std::wstring& locale) {
  for (const auto& row : kLanguages)
    if (locale == row.locale) return row.shortCode;
  return L"en";
}

std::wstring localeFromUiLanguageId(unsigned languageId) {
  // Keeps the low 10 bits; for example 0x0412 masks to 18, which matches the "kr" row and gives
  // "ko_KR".
  unsigned primary = languageId & 0x3FF;
  // Simplified Chinese systems get the traditional texts as well.
  if (primary == kPrimaryChinese) return L"zh_TW";
  for (const auto& row : kLanguages)
    if (row.primaryLanguage != 0 && row.primaryLanguage == primary) return row.locale;
  return L"en_US";
}

}  // namespace config
