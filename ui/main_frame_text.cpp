/*
 * Stateless formatting for the main window: byte sizes for the download label, progress bar values
 * kept in 0 to 100, the simulated install percentage, the community icon attribute, the versioned
 * title and the background choice. Only fakeInstallStep changes anything, the counter its caller
 * passes.
 */
#include "ui/main_frame_text.h"
#include "utility/codec.h"

#include <cwchar>

namespace mainwin {

namespace {
// Rounds to a whole number. The terminator is written by hand because _snwprintf leaves none when
// it truncates.
std::wstring wholeNumber(double v) {
  wchar_t buf[64];
  _snwprintf(buf, 63, L"%0.0f", v);
  buf[63] = 0;
  return buf;
}
}  // namespace

// Thresholds are one below 1 MiB and 1 KiB. For example, 3000 bytes gives 2.93 and so "3KB", and
// 1048576 gives "1M".
std::wstring formatDoneSize(int64_t bytes) {
  if (bytes > 1048575) return wholeNumber(static_cast<double>(bytes) / 1048576.0) + L"M";
  if (bytes > 1023) return wholeNumber(static_cast<double>(bytes) / 1024.0) + L"KB";
  return wholeNumber(static_cast<double>(bytes)) + L"B";
}

std::wstring formatDownloadSizes(int64_t received, int64_t total) {
  // Empty when either value is zero or negative. The total is always shown in whole MiB, for
  // example 104857600 as "100M".
  if (received <= 0 || total <= 0) return std::wstring();
  return formatDoneSize(received) + L"<c 8a8a8c> / " + wholeNumber(static_cast<double>(total) / 1048576.0) + L"M</c>";
}

int clampPercent(int value) { return value < 0 ? 0 : (value > 100 ? 100 : value); }

// Floors at 3 before clamping: 1 shows as 3 and 150 as 100.
int sizesBarValue(int percent) { return clampPercent(percent < 3 ? 3 : percent); }

int percentBarValue(int percent, bool arabic) {
  // percent x 0.63 truncated, in integers: the x87 unit would hold the single-precision product with
  // more bits and truncate 100 x 0.63 to 62.
  int64_t v = static_cast<int64_t>(percent) * 63 / 100;
  // A result under 1 falls back to the raw percent. Percent 1 gives 63/100 = 0, so v becomes 1;
  // without Arabic that is then raised to 3. A percent of -10 gives v = -6, falls back to -10 and
  // clamps to 0 (3 without Arabic).
  if (v < 1) v = percent;
  if (!arabic && v < 3) v = 3;
  return clampPercent(static_cast<int>(v > 1000 ? 1000 : (v < -1000 ? -1000 : v)));
}

std::wstring percentLabel(const std::wstring& downloadingText, int percent, bool arabic) {
  if (arabic) return downloadingText + L"(";
  return downloadingText + L"(" + utility::decimalText(percent) + L"%)";
}

// The value is capped at 99 before it is read. It rises by 3 below 90 and by 1 after: 88 shows 88
// and becomes 91, then 91 shows 91 and becomes 92. Once it reaches 100 it shows 99 on every later
// call.
int fakeInstallStep(int& value) {
  if (value > 99) value = 99;
  int shown = value;
  value += value < 90 ? 3 : 1;
  return shown;
}

std::wstring communityImageFor(const std::wstring& code) {
  const wchar_t* file = L"discord.png";
  // Any code not listed keeps the default image.
  if (code == L"tw" || code == L"vn" || code == L"th" || code == L"es") file = L"facebook.png";
  else if (code == L"kr") file = L"never.png";
  else if (code == L"jp") file = L"twitter.png";
  else if (code == L"ru") file = L"vk.png";
  else if (code == L"pt") file = L"customer.png";
  return std::wstring(L"file='") + file + L"' dest='10,9,26,25'";
}

std::wstring titleWithVersion(const std::wstring& title, const std::wstring& version) {
  return version.empty() ? title : title + L" " + version;
}

Background backgroundFor(bool customPathMode) {
  return customPathMode ? Background{L"bg488.png", 488} : Background{L"bg.png", 460};
}

}  // namespace mainwin
