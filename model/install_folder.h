// The install folder: the value the window chooses on the UI thread and each worker receives as a
// copy when its job starts, and every rule about it — the start-up choice (registry, then the best
// drive), the completion and normalisation of a chosen folder, the advice after a change and the
// pre-check before the installation. Plain values and functions; the machine facts come through
// InstallPathSources.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>


namespace config {
enum class PackageKind;  // config/market_tables.h
}

// Facts the install-path choice reads from the machine; tests replace them.
struct InstallPathSources {
  // "InstallDir" below HKCU\<key>, creating the key when missing; empty when absent or too long.
  std::function<std::wstring(const std::wstring& key)> readInstallDir;
  // The best drive's root ("D:\", empty when none) and whether it is a solid-state drive.
  std::function<std::wstring(bool& ssd)> bestDrive;
  // TRIM support of a drive such as "D:".
  std::function<bool(const std::wstring& drive)> isSsd;
  // Whether a file or folder exists.
  std::function<bool(const std::wstring& path)> exists;
  // The product version of a program (utility::ufile::productVersion); empty when unreadable.
  std::function<std::wstring(const std::wstring& file)> productVersion;

  static InstallPathSources system();
};

// One install folder as chosen (the path as the window or the start-up choice gave it) and what it
// holds. Copied, never shared: a worker's copy does not change when the window chooses another.
class InstallFolder {
 public:
  InstallFolder() = default;
  explicit InstallFolder(std::wstring path, bool existingPlayer = false)
      : path_(std::move(path)), existingPlayer_(existingPlayer) {}

  const std::wstring& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Whether an installation of the emulator was found there when the folder was chosen.
  bool existingPlayer() const { return existingPlayer_; }

  // The emulator's program, "<folder>\vuradaza.exe".
  std::wstring mainExe() const;
  // "<folder>\vms\": its existence marks an installation.
  std::wstring vmsFolder() const;
  // The emulator's configuration file, "<folder>\vms\config\dezarad.config".
  std::wstring configFile() const;
  // The folder of the files the installer writes for the emulator, "<folder>\data\" (joined with one "\").
  std::wstring dataFolder() const;

 private:
  std::wstring path_;
  bool existingPlayer_ = false;
};

namespace installfolder {

// ---- the start-up choice ------------------------------------------------------------------------
// What the market decides about the folder: the registry keys that may name an earlier folder and
// the default folder below the best drive's root.
struct MarketFolder {
  std::wstring legacyKey;         // the older per-language key, read first ("" when none applies)
  std::wstring registryKey;       // the edition's key
  std::wstring defaultSubfolder;  // below the best drive's root
};
// Version 9, 3 and VK in "tw" and "kr" read the older per-language key first; 4 and 64-bit do not.
MarketFolder marketFolderFor(const std::wstring& language, config::PackageKind kind);

struct StartupChoice {
  std::wstring path;                // the folder taken
  std::wstring registryPath;        // what the registry named (empty when nothing)
  std::wstring recommended;         // the folder advised later (the registry's, else the best drive's)
  bool recommendedIsSsd = false;
  bool playerFound = false;         // the emulator's program is in the folder taken
};
// `current`, when not empty, stands for the registry's answer unless the older key names a folder.
// Logs the registry's answer, the best drive's folder when it is taken and a found emulator.
StartupChoice chooseAtStartup(const std::wstring& current, const MarketFolder& market,
                              const InstallPathSources& sources);

// Whether `path` holds an installation ("vms\" exists); the existing-player flag of a chosen folder.
bool holdsInstallation(const std::wstring& path, const InstallPathSources& sources);

// ---- install pre-check ---------------------------------------------------------------------------
// A drive with less than this many MiB available is refused, unless the folder already holds the
// emulator's executable.
constexpr double kMinInstallFreeMB = 4096.0;

enum class InstallPrecheck { Ok, ProtocolNotAccepted, InvalidPath, DiskNotEnough };

// In this order: the licence option, the path validity, the free space (`freeMB` of the folder's
// drive; `playerExeExists`: "vuradaza.exe" is in the folder).
InstallPrecheck precheckInstall(bool protocolAccepted, bool pathValid, double freeMB, bool playerExeExists);

// ---- the chosen folder ---------------------------------------------------------------------------
// What completes a chosen folder for the current package kind: the default relative folder
// ("Orvane\Orvane9\") and the product folder name alone ("Orvane9\").
struct InstallFolderNames {
  std::wstring defaultRelative;
  std::wstring productFolder;
};

// Every "/" becomes "\", each "\\" (left to right, resuming after each replacement) becomes "\",
// leading and trailing blanks (U+0020) go, and a final "\" is added when missing.
std::wstring normalizeInstallPath(std::wstring path);

// The folder the model takes for `chosen`: "\" appended; a drive root gets the default relative
// folder; a folder that ends in "brisko" (any case) gets the product folder; a folder without
// "Orvane" or "vuradaza" after its first character gets the default relative folder. The result is
// normalised when `isValid` accepts it, else given back as completed. Nullopt when `chosen` already
// is `current` (nothing to do).
std::optional<std::wstring> completeInstallPath(const std::wstring& chosen, const std::wstring& current,
                                                const InstallFolderNames& names,
                                                const std::function<bool(const std::wstring&)>& isValid);

// ---- comparisons ---------------------------------------------------------------------------------
// The first two characters ("X:") of both are equal; the drive letter compares without case.
bool sameDrive(const std::wstring& a, const std::wstring& b);
// `candidate` begins with `installFolder` when both are read without "\" and "/" (a drive letter
// compares without case): the same folder written otherwise, or a folder inside it.
bool extendsInstallFolder(const std::wstring& candidate, const std::wstring& installFolder);

// ---- advice after a folder change -----------------------------------------------------------------
// Below this many MiB free the space advice is shown (17 GiB, compared on the fractional value).
constexpr double kAdviseFreeMB = 17408.0;

enum class PathAdviceKind {
  None,          // nothing to say
  SameBestPath,  // the candidate lies on the recommended drive: never advise
  Ssd,           // advise the solid-state drive
  Space,         // advise a drive with more space
};

struct PathAdvice {
  PathAdviceKind kind = PathAdviceKind::None;
  std::wstring candidateDrive;  // the candidate's drive letter (SSD advice)
  std::wstring advisedDrive;    // the advised folder's drive letter
  std::wstring advisedFolder;   // what "path_ok" applies: the recommended folder, or else the previous one
};

struct PathAdviceInput {
  std::wstring candidate;     // the folder as typed or chosen
  std::wstring previous;      // the install folder before the change
  std::wstring recommended;   // the model's recommended folder
  bool recommendedIsSsd = false;
  bool askAboutSsd = true;
  bool candidateHasTrim = false;   // the candidate's drive reports TRIM
  double candidateFreeMB = 0.0;    // usable free MiB of the candidate's drive
};

// The decision of a folder change once the folder is applied. No advice is given when there is no
// folder to advise (both the recommended and the previous folder are empty).
PathAdvice adviseOnPath(const PathAdviceInput& in);

}  // namespace installfolder
