// The language texts the installer shows, by id, and the languages of the language table.
// This is the one list of ids: the table ui/skin/multi_language.tsv has a row for each of them and
// the tests read the list from here.
#pragma once

namespace config {

// Every text id the windows and boxes ask for, in code or as "@id" in a layout of the skin (the table's
// "language_name" row is not a text).
inline constexpr const wchar_t* kTextIds[] = {
    L"accept_protocol",
    L"browser",
    L"Button_install_back",
    L"Button_install_define",
    L"Button_install_fast",
    L"Button_install_now",
    L"Button_start_player",
    L"Button_close",
    L"Button_community",
    L"Button_minimize",
    L"cancel",
    L"change_path_tip",
    L"confirm",
    L"continue_install",
    L"customerLink",
    L"customer_connect",
    L"downloadBybrowser",
    L"downloading_error_tip",
    L"download_error_tip",
    L"download_close",
    L"download_slowtip",
    L"do_exit",
    L"exist_wait",
    L"installing_exit_tip",
    L"install_error_tip",
    L"install_error_path_notice",
    L"install_error_tip2",
    L"install_mainframe_running_notice",
    L"install_overlay_install",
    L"Label_choice_path",
    L"Label_downloading",
    L"Label_getversion_info",
    L"Label_installingapp_waiting",
    L"Label_installing_waiting",
    L"Label_path_error",
    L"MsgBox_accept_protocol",
    L"MsgBox_disk_notEnough",
    L"MsgBox_error",
    L"MsgBox_error_path",
    L"MsgBox_exit",
    L"MSGBox_noice",
    L"MsgBox_xp",
    L"No",
    L"no_network",
    L"path_more",
    L"path_noice",
    L"path_not",
    L"path_ok",
    L"path_ssd",
    L"progress_downloading_label",
    L"progress_downloading_label2",
    L"progress_finish_label",
    L"progress_install_label",
    L"protocol_accept",
    L"protocol_accept_btn",
    L"retry",
    L"sure",
    L"titlename",
    L"Title_wndTitle",
    L"update_cancel_insatll",
    L"wait_check_install_environ",
    L"Yes",
};

// The id of the table's second line: each language's own name.
inline constexpr wchar_t kLanguageNameId[] = L"language_name";

// The locale columns of the language table, in the table's order.
inline constexpr const wchar_t* kTableLocales[] = {
    L"zh_CN", L"zh_TW", L"en_US", L"ko_KR", L"vi_VN", L"th_TH", L"in_ID", L"ja_JP", L"ru_RU", L"pt_PT",
    L"es_ES", L"ar_IL", L"tr_TR", L"fr_FR", L"de_DE", L"it_IT", L"fa_IR", L"ms_MY", L"uk_UA",
};

// Short codes of the string bundles "language\downloader_<code>.xml" in the skin archive.
inline constexpr const wchar_t* kBundleCodes[] = {
    L"ar", L"cn", L"de", L"en", L"es", L"fa", L"fr", L"id", L"jp", L"kr", L"pt", L"ru", L"th", L"tr", L"tw", L"vn",
};

// What the committed table holds in the "customerLink" row; the build puts the deployment
// profile's customer-service page in its place when it stages the skin.
inline constexpr char kCustomerServicePlaceholder[] = "{{web_pages.customer_service}}";

}  // namespace config
