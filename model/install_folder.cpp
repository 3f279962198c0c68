/*
 * Implements the install-folder rules as free functions over plain strings; machine facts are read
 * only through an InstallPathSources value, so tests can replace them. The start-up choice reads
 * the registry keys a market selects. When they give nothing, it falls back to the best drive plus
 * a default subfolder, then looks for the emulator's program there. A chosen folder is completed
 * with default names, normalised when a validator accepts it, and compared with the previous and
 * recommended folders to pick the advice. No state is kept between calls.
 */
#include "model/install_folder.h"

#include <windows.h>

#include <cwctype>
#include <utility>

#include "config/market_tables.h"
#include "model/emulator_files.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/ufile.h"
#include "utility/unique_resource.h"

namespace {

// Byte size of the registry value buffer: 1024 wide characters, terminator included.
constexpr DWORD kInstallDirBufferBytes = 2048;

std::wstring readInstallDirCreating(const std::wstring& key) {
  utility::UniqueHKey h;
  // Opens the key for reading and writing, creating it when missing; any failure gives an empty
  // path, which callers take as nothing recorded.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, h.put(),
                      nullptr) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t buf[kInstallDirBufferBytes / sizeof(wchar_t)] = {0};
  // On input this is the buffer's capacity in bytes; RegQueryValueExW replaces it with the number
  // of bytes it wrote.
  DWORD size = kInstallDirBufferBytes;
  LONG rc = RegQueryValueExW(h.get(), L"InstallDir", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  if (rc != ERROR_SUCCESS) return std::wstring();
  size_t chars = size / sizeof(wchar_t);
  // The text must fit with its terminator.
  if (chars >= kInstallDirBufferBytes / sizeof(wchar_t) && buf[chars - 1] != L'\0') return std::wstring();
  // wcsnlen stops at the first terminator within the returned bytes, so a value stored with or
  // without its trailing null gives the same text; 10 bytes holding "abcd" and a null give 4
  // characters.
  return std::wstring(buf, wcsnlen(buf, chars));
}

}  // namespace

// Wires the real registry, disk and file queries; the drive picker is wrapped so its solid-state
// out-flag reaches the caller.
InstallPathSources InstallPathSources::system() {
  InstallPathSources s;
  s.readInstallDir = &readInstallDirCreating;
  s.bestDrive = [](bool& ssd) { return helper::disk::pickInstallDrive(ssd); };
  s.isSsd = &helper::disk::isSsd;
  s.exists = &utility::ufile::exists;
  s.productVersion = &utility::ufile::productVersion;
  return s;
}

std::wstring InstallFolder::mainExe() const { return path_ + L"\\" + emulator::kMainExe; }

std::wstring InstallFolder::vmsFolder() const { return path_ + emulator::kVmsFolder; }

std::wstring InstallFolder::configFile() const { return path_ + emulator::kConfigFile; }

std::wstring InstallFolder::dataFolder() const { return utility::ufile::inFolder(path_, emulator::kDataFolder); }

namespace installfolder {

MarketFolder marketFolderFor(const std::wstring& language, config::PackageKind kind) {
  MarketFolder m;
  // Only kinds other than Version4 and Bit64, and only the two languages below, get the older key;
  // every other case leaves legacyKey empty, and chooseAtStartup then skips it.
  if (kind != config::PackageKind::Version4 && kind != config::PackageKind::Bit64) {
    if (language == L"tw")
      m.legacyKey = L"Software\\Pellmark\\vuradaza-tw";
    else if (language == L"kr")
      m.legacyKey = L"Software\\Pellmark\\vuradaza-kr";
  }
  m.registryKey = config::installDirRegistryKey(language, kind);
  m.defaultSubfolder = config::defaultInstallSubfolder(language, kind);
  return m;
}

StartupChoice chooseAtStartup(const std::wstring& current, const MarketFolder& market,
                              const InstallPathSources& sources) {
  LOG_FUNCTION("DownloaderModel::_calcInstallPath");
  StartupChoice c;
  c.path = current;
  // A legacy key replaces `current` even when it reads empty, and the edition's key is then read.
  // So `current` survives only when no legacy key applies: current "E:\x\", legacy value absent
  // and edition value "D:\y\" give "D:\y\".
  if (!market.legacyKey.empty()) c.path = sources.readInstallDir(market.legacyKey);
  if (c.path.empty()) c.path = sources.readInstallDir(market.registryKey);
  LOGF_AT(342, L"read from reg: path is %s", c.path.c_str());
  // Taken before the fallback below, so registryPath stays empty when the best drive is used.
  c.registryPath = c.path;

  if (!c.path.empty()) {
    c.recommended = c.path;
    // The first two characters, such as "D:", name the drive for the TRIM query.
    c.recommendedIsSsd = sources.isSsd(c.path.substr(0, 2));
  } else {
    bool ssd = false;
    std::wstring root = sources.bestDrive(ssd);
    c.path = root + market.defaultSubfolder;
    c.recommended = c.path;
    c.recommendedIsSsd = ssd;
    LOGF_AT(350, L"get install path from MaxFreeSpace: %s", c.path.c_str());
  }
  // The separator is added whatever the folder already ends with.
  if (sources.exists(c.path + L"\\" + emulator::kMainExe)) {
    LOGF_AT(358, L"player exist");
    c.playerFound = true;
  }
  return c;
}

bool holdsInstallation(const std::wstring& path, const InstallPathSources& sources) {
  return sources.exists(path + emulator::kVmsFolder);
}

InstallPrecheck precheckInstall(bool protocolAccepted, bool pathValid, double freeMB, bool playerExeExists) {
  if (!protocolAccepted) return InstallPrecheck::ProtocolNotAccepted;
  if (!pathValid) return InstallPrecheck::InvalidPath;
  // Space is checked last and waived when the program exists: 4095.5 MiB free gives DiskNotEnough
  // without the program and Ok with it.
  if (freeMB < kMinInstallFreeMB && !playerExeExists) return InstallPrecheck::DiskNotEnough;
  return InstallPrecheck::Ok;
}

std::wstring normalizeInstallPath(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  size_t pos = 0;
  // Scanning resumes one past the single separator left behind, so three separators in a row
  // become two.
  while ((pos = path.find(L"\\\\", pos)) != std::wstring::npos) {
    path.replace(pos, 2, L"\\");
    pos += 1;
  }
  size_t first = path.find_first_not_of(L' ');
  // A path of only blanks becomes empty here, and the next step turns it into a lone "\".
  if (first == std::wstring::npos) {
    path.clear();
  } else {
    size_t last = path.find_last_not_of(L' ');
    path = path.substr(first, last - first + 1);
  }
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

std::optional<std::wstring> completeInstallPath(const std::wstring& chosen, const std::wstring& current,
                                                const InstallFolderNames& names,
                                                const std::function<bool(const std::wstring&)>& isValid) {
  // The comparison is exact, so the same folder spelled with other case or separators is completed
  // again.
  if (chosen == current) return std::nullopt;
  std::wstring path = chosen;
  size_t lastSep = path.rfind(L'\\');
  // Appends "\" unless the text already ends with one; a trailing "/" still gets "\" after it.
  if (lastSep == std::wstring::npos || lastSep + 1 != path.size()) path += L'\\';
  if (helper::disk::isDriveRoot(path)) {
    path += names.defaultRelative;
  } else {
    std::wstring lower = path;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    size_t brisko = lower.find(L"brisko");
    // The token counts only when its first lower-case occurrence sits right before the final "\":
    // its six letters plus the separator end the text.
    if (brisko != std::wstring::npos && brisko + 6 == lower.size() - 1) {
      path += names.productFolder;
    } else {
      size_t product = path.find(L"Orvane");
      size_t exe = path.find(L"vuradaza");
      // Case-sensitive and first occurrence only; a match at position 0 does not count.
      // "D:\Games\" matches neither name and gets the default relative folder.
      bool named = (product != std::wstring::npos && product > 0) || (exe != std::wstring::npos && exe > 0);
      if (!named) path += names.defaultRelative;
    }
  }
  // An empty validator is never called and leaves the path as completed.
  if (isValid && isValid(path)) path = normalizeInstallPath(path);
  return path;
}

namespace {
bool driveLetterAt(const std::wstring& s) { return s.size() >= 2 && s[1] == L':'; }
wchar_t upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); }
}  // namespace

bool sameDrive(const std::wstring& a, const std::wstring& b) {
  if (a.size() < 2 || b.size() < 2) return false;
  // With a colon in both, only the letters compare, ignoring case ("d:\a" and "D:\b" match);
  // otherwise the first two characters must be identical.
  if (driveLetterAt(a) && driveLetterAt(b)) return upper(a[0]) == upper(b[0]);
  return a.compare(0, 2, b, 0, 2) == 0;
}

bool extendsInstallFolder(const std::wstring& candidate, const std::wstring& installFolder) {
  auto strip = [](const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s)
      if (c != L'\\' && c != L'/') out += c;
    return out;
  };
  // Separators are dropped first, so "d:\Games\X\sub" against "D:/Games/X" compares "d:GamesXsub"
  // with "D:GamesX"; only the leading letter is uppercased below, and the rest stays
  // case-sensitive.
  std::wstring c = strip(candidate), f = strip(installFolder);
  if (c.size() < f.size()) return false;
  if (driveLetterAt(candidate) && driveLetterAt(installFolder) && !f.empty()) {
    c[0] = upper(c[0]);
    f[0] = upper(f[0]);
  }
  // An empty install folder gives true for any candidate.
  return c.compare(0, f.size(), f) == 0;
}

PathAdvice adviseOnPath(const PathAdviceInput& in) {
  PathAdvice advice;
  // A recommended folder of at least "X:\" on the candidate's drive ends the decision before any
  // other advice.
  if (in.recommended.size() >= 3 && sameDrive(in.candidate, in.recommended)) {
    advice.kind = PathAdviceKind::SameBestPath;
    return advice;
  }
  advice.advisedFolder = in.recommended.empty() ? in.previous : in.recommended;
  if (advice.advisedFolder.empty()) return advice;  // nothing to advise
  advice.advisedDrive = advice.advisedFolder.substr(0, 1);
  bool sameDriveAsBefore = !in.previous.empty() && sameDrive(in.previous, in.candidate);
  // SSD advice needs all of these: the candidate on another drive than the previous folder, a
  // recommended SSD or no recommendation, and no TRIM on the candidate. Recommended "D:\a\" on an
  // SSD, previous "C:\b\" and candidate "E:\c\" without TRIM give Ssd with drives "E" and "D".
  if (in.askAboutSsd && !sameDriveAsBefore && (in.recommended.empty() || in.recommendedIsSsd) &&
      !in.candidateHasTrim) {
    advice.kind = PathAdviceKind::Ssd;
    advice.candidateDrive = in.candidate.substr(0, 1);
    return advice;
  }
  // Otherwise, below 17408 MiB free gives Space; else the kind stays None.
  if (in.candidateFreeMB < kAdviseFreeMB) advice.kind = PathAdviceKind::Space;
  return advice;
}

}  // namespace installfolder
