/*
 * Turns the channel's game list into the decision made after a successful installation. Only the
 * first entry is read. Each server field that fails its validity check is logged and then counts
 * as empty. The remaining values are joined into a "|"-separated launch text, with ";"-separated
 * store fields inside it. launchSafeName strips the characters that separate fields, so a game
 * name cannot add fields to that text.
 */
#include "ui/finish_decision.h"

#include "model/identity.h"
#include "utility/log.h"

namespace mainwin {

namespace {

// Returns the value only when it is valid. An empty value gives an empty string without a log
// entry. A non-empty invalid value is logged, then dropped.
std::wstring checked(const std::wstring& value, bool valid, const wchar_t* what) {
  if (value.empty() || valid) return valid ? value : std::wstring();
  LOGF("mainwin::decideFinish", __LINE__, L"ignored the game's %s: not a valid value", what);
  return std::wstring();
}

bool isLaunchAddress(const std::wstring& url) {
  return identity::isValidApkUrl(url) && url.find_first_of(L";|") == std::wstring::npos;
}

}  // namespace

std::wstring launchSafeName(const std::wstring& name) {
  std::wstring out;
  for (wchar_t c : name) {
    // Dropping ';' and '|' keeps the name inside its own field. For example, "A|B;C" becomes
    // "ABC".
    if (c == L'|' || c == L';' || c == L'"' || c < 0x20 || c == 0x7F) continue;
    out += c;
  }
  return out;
}

FinishDecision decideFinish(const std::vector<GamePackage>& packages) {
  FinishDecision d;
  if (packages.empty()) return d;
  const GamePackage& e = packages.front();
  std::wstring package = checked(e.packageName, identity::isValidPackageName(e.packageName), L"package name");
  std::wstring address = checked(e.downloadUrl, isLaunchAddress(e.downloadUrl), L"download address");
  std::wstring picture = checked(e.pictureUrl, isLaunchAddress(e.pictureUrl), L"screenshot address");
  std::wstring gameId = checked(e.gameId, identity::isValidOpenid(e.gameId), L"game id");
  d.gameName = launchSafeName(e.gameName);
  std::wstring head = L"apk=|show=true|package=" + package;
  d.kind = FinishKind::Launch;
  if (e.fromAppStore) {
    std::wstring store = address + L";S.package=" + package + L";S.appname=" + d.gameName + L";S.appicon=" + picture +
                         L";S.appsize=96";
    d.launchText = head + L"|downloadapkurl=" + store;
  } else if (!gameId.empty()) {
    d.launchText = head + L"|downloadgameid=" + gameId;
  } else if (package.empty() || !e.downloadUrl.empty()) {
    d.kind = FinishKind::DownloadHere;
  } else {
    d.launchText = head + L"|downloadpackage=" + package;
  }
  return d;
}

}  // namespace mainwin
