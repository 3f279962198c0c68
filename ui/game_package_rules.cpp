/*
 * Stateless helpers for page 2 of the game-package step. They build the label text and the bar
 * value from byte counts, and they advance the simulated install counter. The flow calls them on
 * each event and applies the results itself.
 */
#include "ui/game_package_rules.h"

#include "framework/markup.h"
#include "utility/codec.h"

namespace apk {

namespace {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kKiB = 1024;
const wchar_t kFullWidthColon[] = L"\xFF1A";

std::wstring sizeText(int64_t bytes) {
  // Gives whole MiB once the value reaches 1 MiB, otherwise whole KiB. For example, 1572864 bytes
  // gives "1M" and 524288 bytes gives "512KB".
  if (bytes / kMiB != 0) return utility::decimalText(bytes / kMiB) + L"M";
  return utility::decimalText(bytes / kKiB) + L"KB";
}

}  // namespace

PageTwoProgress downloadProgress(const std::wstring& label2, const std::wstring& gameName, int index, int count,
                                 int64_t received, int64_t total) {
  PageTwoProgress out;
  // A zero or negative total would make the ratio meaningless, so changed stays false and the
  // caller leaves the label alone.
  if (total <= 0 || received < 0) return out;
  double ratio = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  int p = ratio >= 100.0 ? 100 : static_cast<int>(ratio);
  out.changed = true;
  out.text = labelWithName(label2, gameName);
  if (count >= 2)
    out.text += L" (" + utility::decimalText(index) + L"/" + utility::decimalText(count) + L")" + kFullWidthColon;
  else
    out.text += kFullWidthColon;
  out.text += sizeText(received) + L" / " + sizeText(total) + L" (<c #268fd6>" + utility::decimalText(p) + L"%</c>)";
  if (p == 1 || p == 2)
    out.bar = 3;
  else if (p >= 100)
    out.bar = 99;
  else
    out.bar = p;
  return out;
}

std::wstring labelWithName(const std::wstring& label, const std::wstring& gameName) {
  // Page 2's label shows markup (the coloured percentage): a name from the server is text only.
  return label + L" " + framework::escapeMarkup(gameName);
}

CounterStep installCounterStep(int counter) {
  CounterStep s;
  // Traced: a counter of 0 gives 3, and 50 gives 51. A counter of 97, or anything above it, gives
  // 98 with stop set.
  if (counter < 2) {
    s.counter = 3;
  } else if (counter + 1 > 97) {
    s.counter = 98;
    s.stop = true;
  } else {
    s.counter = counter + 1;
  }
  return s;
}

}  // namespace apk
