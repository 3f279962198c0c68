/*
 * Checks game-package entries and turns them into the file names, console-tool arguments and
 * launch strings the installer uses. checkedEntry() runs each field through keep(), which blanks a
 * value its check refuses and records a note for the caller to log, and strips delimiter
 * characters from the game name. decideFinish() picks, from the first game alone, how the run
 * ends.
 */
#include "model/game_package_rules.h"

#include "model/documents.h"
#include "model/emulator_files.h"
#include "model/identity.h"
#include "utility/disk.h"
#include "utility/process.h"
#include "utility/codec.h"

namespace apk {

namespace {

bool isControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

// The value when `valid` passes, otherwise empty with a note naming the field.
std::wstring keep(const std::wstring& value, bool valid, const wchar_t* field, Notes& notes) {
  // An empty value passes without a note; a refused one becomes empty and adds a note such as
  // "game package field ignored: resolution [<value>]".
  if (value.empty() || valid) return value;
  notes.push_back(std::wstring(L"game package field ignored: ") + field + L" [" + value + L"]");
  return std::wstring();
}

}  // namespace

std::wstring cleanGameName(const std::wstring& name) {
  std::wstring out;
  out.reserve(name.size());
  for (wchar_t c : name) {
    // '|' and ';' separate fields of the launch and store strings; e.g. L"A|B;C" becomes L"ABC".
    // The name is cleaned without a note.
    if (c == L'|' || c == L';' || c == L'"' || isControl(c)) continue;
    out += c;
  }
  return out;
}

bool isGameLink(const std::wstring& value) {
  // '|' is refused because the launch string uses it between fields.
  return utility::isOpenableUrl(value) && value.find(L'|') == std::wstring::npos;
}

GamePackage checkedEntry(const GamePackage& e, Notes& notes) {
  GamePackage c = e;
  c.downloadUrl = keep(e.downloadUrl, isGameLink(e.downloadUrl), L"download address", notes);
  // The package name also names the game's files in the install folder (.apk, .xapk, .obb, .ico).
  c.packageName = keep(e.packageName,
                       identity::isValidPackageName(e.packageName) && !helper::disk::isReservedDeviceName(e.packageName),
                       L"package name", notes);
  c.gameName = cleanGameName(e.gameName);
  c.pictureUrl = keep(e.pictureUrl, isGameLink(e.pictureUrl), L"screenshot address", notes);
  c.resolution = keep(e.resolution, documents::isTokenValue(e.resolution), L"resolution", notes);
  c.gameId = keep(e.gameId, documents::isTokenValue(e.gameId), L"game id", notes);
  c.iconUrl = keep(e.iconUrl, isGameLink(e.iconUrl), L"icon address", notes);
  c.obbUrl = keep(e.obbUrl, isGameLink(e.obbUrl), L"data file address", notes);
  // fromAppStore and isXapk are copied unchanged.
  return c;
}

std::wstring launchHead(const GamePackage& e) { return L"apk=|show=true|package=" + e.packageName; }

std::wstring storeText(const GamePackage& e, Notes& notes) {
  auto value = [&](const std::wstring& v, const wchar_t* field) {
    // ';' separates the store fields, so a value containing it is dropped with a note.
    return keep(v, v.find(L';') == std::wstring::npos, field, notes);
  };
  return value(e.downloadUrl, L"store address") + L";S.package=" + value(e.packageName, L"store package") +
         L";S.appname=" + value(e.gameName, L"store game name") + L";S.appicon=" +
         value(e.pictureUrl, L"store screenshot") + L";S.appsize=96";
}

// The first game is checked again here, and the branch order prefers the store, then a game id,
// then a local download. E.g. a first game with package "p", no id, no download address and not
// from the store gets "apk=|show=true|package=p|downloadpackage=p".
FinishPlan decideFinish(const std::vector<GamePackage>& games, bool existingPlayer, const std::wstring& jumpUrl) {
  FinishPlan plan;
  if (games.empty()) {
    plan.kind = FinishKind::NoGames;
    if (!existingPlayer) plan.jumpUrl = jumpUrl;
    return plan;
  }
  const GamePackage e = checkedEntry(games.front(), plan.notes);
  const std::wstring head = launchHead(e);
  if (e.fromAppStore) {
    plan.kind = FinishKind::Launch;
    plan.launchArgs = head + L"|downloadapkurl=" + storeText(e, plan.notes);
  } else if (!e.gameId.empty()) {
    plan.kind = FinishKind::Launch;
    plan.launchArgs = head + L"|downloadgameid=" + e.gameId;
  } else if (e.packageName.empty() || !e.downloadUrl.empty()) {
    plan.kind = FinishKind::DownloadHere;
    plan.gameName = e.gameName;
  } else {
    plan.kind = FinishKind::Launch;
    plan.launchArgs = head + L"|downloadpackage=" + e.packageName;
  }
  return plan;
}

std::wstring packageFile(const std::wstring& folder, const GamePackage& e) {
  // These overloads without a position give an empty path for a game with no package name.
  if (e.packageName.empty()) return std::wstring();
  return folder + L"\\" + e.packageName + (e.isXapk ? L".xapk" : L".apk");
}

std::wstring dataFile(const std::wstring& folder, const GamePackage& e) {
  if (e.packageName.empty()) return std::wstring();
  return folder + L"\\" + e.packageName + L".obb";
}

std::wstring iconFile(const std::wstring& folder, const GamePackage& e) {
  if (e.packageName.empty()) return std::wstring();
  return folder + L"\\" + e.packageName + L".ico";
}

std::wstring unnamedGameStem(int position) { return L"game" + utility::decimalText(position); }

std::wstring packageFile(const std::wstring& folder, const GamePackage& e, int position) {
  // A game with no package name is named by its position; e.g. position 3 gives
  // "<folder>\game3.apk".
  const std::wstring stem = e.packageName.empty() ? unnamedGameStem(position) : e.packageName;
  return folder + L"\\" + stem + (e.isXapk ? L".xapk" : L".apk");
}

std::wstring dataFile(const std::wstring& folder, const GamePackage& e, int position) {
  const std::wstring stem = e.packageName.empty() ? unnamedGameStem(position) : e.packageName;
  return folder + L"\\" + stem + L".obb";
}

std::wstring consoleTool(const std::wstring& folder) { return folder + L"\\" + emulator::kConsoleExe; }
std::wstring emulatorExe(const std::wstring& folder) { return folder + L"\\" + emulator::kMainExe; }

std::wstring resolutionParams(const std::wstring& resolution) {
  return L"modify --index 0 --resolution " + resolution;
}

std::wstring installParams(const std::wstring& packageFilePath, const std::wstring& packageName,
                           const std::wstring& dataFilePath) {
  std::wstring p = L"installapk --index 0 --filename \"" + packageFilePath + L"\"";
  if (!dataFilePath.empty()) {
    if (!packageName.empty()) p += L" --packagename " + packageName;
    p += L" --fileobb \"" + dataFilePath + L"\"";
  }
  return p + L" --wait --hide";
}

std::wstring shortcutArgs(const std::wstring& packageName) { return L"package=" + packageName; }

std::wstring finalLaunchParams(const std::wstring& lastPackage) {
  return lastPackage.empty() ? std::wstring() : L"package=" + lastPackage;
}

std::wstring finalLaunchParams(const std::wstring& lastNamedPackage, bool anyInstalled) {
  // With a game installed but no named package, the result is "package=" with nothing after it;
  // with neither, it is empty.
  if (!anyInstalled && lastNamedPackage.empty()) return std::wstring();
  return L"package=" + lastNamedPackage;
}

bool sinkPasses(bool anyPassed, uint32_t lastTick, uint32_t now, int64_t received, int64_t total,
                uint32_t intervalMs) {
  // The first call and the call where received reaches total always pass.
  if (!anyPassed || received == total) return true;
  // Unsigned subtraction survives the tick counter's wrap: lastTick 0xFFFFFF00 and now 0x00000100
  // give 512 ms.
  return static_cast<uint32_t>(now - lastTick) >= intervalMs;
}

}  // namespace apk
