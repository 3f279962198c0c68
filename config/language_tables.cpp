#include "config/language_tables.h"

namespace config {
namespace {

struct Row {
  const wchar_t* ui;
  FontProfile profile;
};

const wchar_t kRoboto[] = L"Roboto";
const wchar_t kRobotoFile[] = L"Roboto-Regular.otf";

const Row kFontProfiles[] = {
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

}  // namespace

FontProfile fontProfileFor(const std::wstring& uiShortCode) {
  for (const auto& row : kFontProfiles)
    if (uiShortCode == row.ui) return row.profile;
  return {L"en", L"en_US", kRoboto, kRobotoFile};
}

}  // namespace config
