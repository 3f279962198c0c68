// Page 2 of the game-package step as plain functions: the progress text and bar, the labels with
// the game's name and the simulated install counter. The step's other rules (entries, finish, files,
// command lines) are in model/game_package_rules.h, which this header brings along.
#pragma once
#include <cstdint>
#include <string>

#include "model/game_package_rules.h"

namespace apk {

struct PageTwoProgress {
  bool changed = false;  // false: leave the label and the bar as they are (zero total)
  std::wstring text;     // apkinstallprogresslabel
  int bar = 0;           // apkinstallprogressbar, within 0..100
};

// label2 + " " + game name + (" (" index "/" count ")：" when count >= 2, else "：") + sizes +
// " (<c #268fd6>" p "%</c>)". Received: whole MiB + "M", under 1 MiB whole KiB + "KB"; the total
// the same way. p = received / total × 100 truncated, within 0..100. Bar: 3 for p 1 or 2, 99 for p
// 100, else p.
PageTwoProgress downloadProgress(const std::wstring& label2, const std::wstring& gameName, int index, int count,
                                 int64_t received, int64_t total);

// label + " " + game name (the downloading and installing labels), the name escaped for the
// label's markup.
std::wstring labelWithName(const std::wstring& label, const std::wstring& gameName);

// One step of the simulated install counter (timer 800): the new counter and bar value, and whether
// the timer stops. 0 → 3, 3 → 4, …, 96 → 97, 97 → 98 and stop.
struct CounterStep {
  int counter = 0;
  bool stop = false;
};
CounterStep installCounterStep(int counter);

}  // namespace apk
