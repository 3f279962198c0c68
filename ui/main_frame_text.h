// The main window's progress texts, bar values and per-language choices as plain functions.
#pragma once
#include <cstdint>
#include <string>

namespace mainwin {

// A size as the progress page shows it: more than 1048575 bytes in whole MiB ("35M"), more than
// 1023 bytes in whole KiB ("1024KB"), else in bytes ("512B"); rounded as "%0.0f" rounds.
std::wstring formatDoneSize(int64_t bytes);
// "<done><c 8a8a8c> / <total MiB>M</c>"; empty when either size is 0 or below (nothing to show).
std::wstring formatDownloadSizes(int64_t received, int64_t total);

// Bars go from 0 to 100.
int clampPercent(int value);
// The bar of the size notification: the percentage, at least 3.
int sizesBarValue(int percent);
// The bar of the percent notification: percent x 0.63 (the download fills 63 %), the percentage
// itself while that is below 1, at least 3 unless `arabic`.
int percentBarValue(int percent, bool arabic);
// The percent notification's label: "<downloading>(" for Arabic, else "<downloading>(<percent>%)".
std::wstring percentLabel(const std::wstring& downloadingText, int percent, bool arabic);

// One step of the simulated installation progress: returns the value to show (at most 99) and
// moves `value` on (+3 while below 90, else +1).
int fakeInstallStep(int& value);

// The community button's image for a market language code.
std::wstring communityImageFor(const std::wstring& languageCode);
// The window title: the title text, then " " and the version when there is one.
std::wstring titleWithVersion(const std::wstring& title, const std::wstring& version);

// The start page's background: "bg488.png" at 488 pixels in the custom-path view, else "bg.png" at 460.
struct Background {
  const wchar_t* image;
  int height;
};
Background backgroundFor(bool customPathMode);

}  // namespace mainwin
