// The game-package step's decisions as plain functions: which entry fields may be used, what the
// finish of the installation does with the game list, the launch texts and console command lines,
// the file names in the install folder and how often the download's progress is passed on.
// games::GameInstall (model/game_install.h) and CGamePackages (ui/game_packages.h) carry them out;
// page 2's texts are in ui/game_package_rules.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/game_package.h"

namespace apk {

// Notes on values that were dropped, one line each, for the log.
using Notes = std::vector<std::wstring>;

// ---- field checks ---------------------------------------------------------------------------

// The game name as it may stand in a launch text or label: without "|", ";", '"' and control
// characters.
std::wstring cleanGameName(const std::wstring& name);
// An address that may be fetched and put into a launch text: http(s), no blanks, quotes or "|".
[[nodiscard]] bool isGameLink(const std::wstring& value);

// The entry as the installer uses it: the package name only when identity::isValidPackageName
// passes, resolution and game id only when documents::isTokenValue passes (one key=value token or
// one command-line word), addresses only as game links, the game name cleaned. A field that fails
// counts as absent and adds a note.
GamePackage checkedEntry(const GamePackage& entry, Notes& notes);

// ---- finish decision --------------------------------------------------------------------------

// "apk=|show=true|package=" + package name.
std::wstring launchHead(const GamePackage& entry);
// Download address + ";S.package=" + package + ";S.appname=" + game name + ";S.appicon=" +
// screenshot address + ";S.appsize=96". A value holding ";" (the separator) stands empty; a note says so.
std::wstring storeText(const GamePackage& entry, Notes& notes);

enum class FinishKind {
  NoGames,       // open the jump page when `jumpUrl` is set, then run the emulator with the model's package
  Launch,        // run the emulator with `launchArgs`
  DownloadHere,  // page 2: download and install the games here
};

struct FinishPlan {
  FinishKind kind = FinishKind::NoGames;
  std::wstring jumpUrl;     // NoGames: the page to open (empty: none)
  std::wstring launchArgs;  // Launch
  std::wstring gameName;    // DownloadHere: the first entry's (cleaned) game name
  Notes notes;              // values dropped on the way
};

// `games` as the model holds them (each entry is checked here). `existingPlayer` is the model's
// existing-installation flag; `jumpUrl` is what the configuration gives as the second home page
// (only read for an empty list on a new installation).
FinishPlan decideFinish(const std::vector<GamePackage>& games, bool existingPlayer, const std::wstring& jumpUrl);

// ---- files and command lines --------------------------------------------------------------------

// `folder` is the install folder as the model holds it (ending with "\"); one more "\" is put
// before each name, as the emulator's tools have always been given them. Empty when the entry has
// no package name.
std::wstring packageFile(const std::wstring& folder, const GamePackage& entry);  // .apk or .xapk
std::wstring dataFile(const std::wstring& folder, const GamePackage& entry);     // .obb
std::wstring iconFile(const std::wstring& folder, const GamePackage& entry);     // .ico
// A game the server or the command line gives without a package name is still installed: its files
// take a name of our own, "game" + its position in the list (counted from 1), e.g. "game2.apk".
std::wstring unnamedGameStem(int position);
std::wstring packageFile(const std::wstring& folder, const GamePackage& entry, int position);
std::wstring dataFile(const std::wstring& folder, const GamePackage& entry, int position);
inline std::wstring partialFile(const std::wstring& file) { return file + L".tmp"; }
// folder + "\vedozuzad.exe" and folder + "\vuradaza.exe".
std::wstring consoleTool(const std::wstring& folder);
std::wstring emulatorExe(const std::wstring& folder);

// "modify --index 0 --resolution " + resolution (a token value).
std::wstring resolutionParams(const std::wstring& resolution);
// "installapk --index 0 --filename "<package file>"", with a data file
// " --packagename <package> --fileobb "<data file>"" (without " --packagename <package>" for a game
// without a package name), then " --wait --hide".
std::wstring installParams(const std::wstring& packageFilePath, const std::wstring& packageName,
                           const std::wstring& dataFilePath);
// "package=" + package name: the shortcut's arguments.
std::wstring shortcutArgs(const std::wstring& packageName);
// "package=" + the last package installed; empty when none was.
std::wstring finalLaunchParams(const std::wstring& lastPackage);
// The same when games were installed: "package=" + the last installed package that has a name, or
// "package=" alone when none of them has one; empty when nothing was installed.
std::wstring finalLaunchParams(const std::wstring& lastNamedPackage, bool anyInstalled);

// ---- progress ----------------------------------------------------------------------------------

// Whether the download sink passes a progress call on: the first call, every call once `intervalMs`
// have passed since the last one passed, and the final call (received == total). A server without a
// length gives an assumed total that the received count passes; those calls are throttled too.
[[nodiscard]] bool sinkPasses(bool anyPassed, uint32_t lastTick, uint32_t now, int64_t received, int64_t total,
                              uint32_t intervalMs = 1000);

}  // namespace apk
