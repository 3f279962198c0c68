// Per-market tables keyed by the market language and the selected emulator package.
// Plain functions: every choice is an exact, case-sensitive comparison; codes without a row take
// the "other" row. The addresses themselves come from the deployment profile (config/deployment.h).
#pragma once
#include <string>

namespace config {

// The emulator package; at most one of the four editions, none meaning version 3.
enum class PackageKind { Version4, Bit64, Version9, VK, Version3 };

// Table A.
std::wstring packageFolderName(const std::wstring& language, PackageKind kind);
std::wstring defaultInstallSubfolder(const std::wstring& language, PackageKind kind);
std::wstring fallbackPackageFile(PackageKind kind);
// Table B: key below the current user whose "InstallDir" names an earlier install folder.
std::wstring installDirRegistryKey(const std::wstring& language, PackageKind kind);
// Table C: "language\downloader_" + code + ".xml".
std::wstring languageBundleName(const std::wstring& language);
// "\qxinst.exe" for "cn", "\Orvane.exe" otherwise; appended to a folder as it stands.
std::wstring setupFileName(const std::wstring& language);

// Which profile row serves a language.
std::wstring homeSiteKey(const std::wstring& language);           // "global", "tw", "kr", ...
std::wstring communityPageKind(const std::wstring& language);     // "social_tw", "forum_kr", "chat_a", ...
std::wstring analyticsPropertyKey(const std::wstring& language);  // "default", "zh", "kr", ...

// True for an "http://" or "https://" address (scheme compared without regard to case).
[[nodiscard]] bool isWebAddress(const std::wstring& address);

// The community address for a jump url: empty stays empty, "00" gives `communityPage`, a web
// address is returned as it is, and anything else (a file, a program) gives empty.
std::wstring communityAddress(const std::wstring& jumpUrl, const std::wstring& communityPage);

// The channel server's origin for a language: "{lang}" in `origin` becomes the language when that
// is a plain host-name label (ASCII letters and digits), "en" otherwise.
std::wstring channelQueryOrigin(const std::wstring& origin, const std::wstring& language);

// Percent-encodes every character outside A-Z a-z 0-9 - . _ ~ (UTF-8 bytes), so that a value
// from outside cannot change the shape of an address it is put into.
std::wstring encodeAddressPart(const std::wstring& text);

}  // namespace config
