// The main window's install-folder rules as plain functions: the install pre-check, the completion
// and normalisation of a chosen folder, and the advice after a folder change.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace mainwin {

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

// ---- comparisons ---------------------------------------------------------------------------------------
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

}  // namespace mainwin
