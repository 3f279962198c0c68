// What happens after a successful installation, decided on the channel's game packages: start the
// emulator with the model's own package, start it on a launch text that hands the first game to
// the emulator, or download the games here (the game package page).
#pragma once
#include <string>
#include <vector>

#include "model/game_package.h"

namespace mainwin {

enum class FinishKind {
  RunOwnPackage,  // no game packages
  Launch,         // start the emulator with `launchText`
  DownloadHere,   // the game package page downloads and installs the games
};

struct FinishDecision {
  FinishKind kind = FinishKind::RunOwnPackage;
  std::wstring launchText;
  std::wstring gameName;  // the first game's name as launch texts and labels show it
};

// A game name for launch texts and labels: without "|", ";", '"' and control characters.
std::wstring launchSafeName(const std::wstring& name);

// Decided on the first entry. Fields from the server that could change the launch text's meaning
// count as absent (and are logged): a package name that is not a plain package name, an address
// that is not an http(s) address or holds ";" or "|", a game id that is not letters and digits.
FinishDecision decideFinish(const std::vector<GamePackage>& packages);

}  // namespace mainwin
