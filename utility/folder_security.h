// Whether a folder may hold what the elevated installer writes and runs: no reparse point on its
// path, an owner among SYSTEM, Administrators and TrustedInstaller, and no write or append right for
// the everyday groups (Users, Authenticated Users, Everyone, INTERACTIVE). Folders the installer
// makes get an explicit protected DACL: SYSTEM and Administrators full control, Users read and
// execute, inherited by everything below.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace utility {
namespace foldersec {

enum class Principal {
  kSystem,
  kAdministrators,
  kTrustedInstaller,
  kUsers,
  kAuthenticatedUsers,
  kEveryone,
  kInteractive,
  kOther,
};

struct Ace {
  bool allow = true;
  Principal who = Principal::kOther;
  DWORD mask = 0;
  bool inheritOnly = false;  // applies to what is below only
};

// What the system says about one folder.
struct FolderFacts {
  bool reparsePoint = false;
  Principal owner = Principal::kOther;
  bool nullDacl = false;  // no DACL at all: everyone has every right
  std::vector<Ace> aces;
};

enum class Verdict {
  kTrusted,
  kReparsePoint,     // a junction, mount point or link on the path
  kUntrustedOwner,   // owner other than SYSTEM, Administrators, TrustedInstaller
  kWritableByUsers,  // write or append for Users, Authenticated Users, Everyone or INTERACTIVE
  kUnreadable,       // owner or DACL could not be read
};
// "reparse point on the path", "owner is not SYSTEM, Administrators or TrustedInstaller",
// "writable by everyday users", "security unreadable", "trusted".
const wchar_t* verdictText(Verdict v);

// The rights that let a user put or replace something in a folder.
constexpr DWORD kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The decision on one folder's facts.
Verdict judge(const FolderFacts& facts);

// ---- the system ------------------------------------------------------------------------------

// Development builds under Wine only: Wine keeps no owner or DACL on files and reports every folder as
// owned by the running user, so no folder would ever be trusted again after the run that made it.
// When set, a folder owned by the process's own user counts as owned by Administrators (the DACL and
// reparse-point checks still apply). The caller sets it only in a development build.
void countOwnUserAsAdministrators(bool on);

// Reads one folder's facts (opened without following a reparse point). False when it cannot be opened.
bool readFacts(const std::wstring& folder, FolderFacts& facts);

struct PathCheck {
  Verdict verdict = Verdict::kUnreadable;
  std::wstring where;        // the component the verdict is about
  std::wstring firstMissing; // the first component that does not exist (empty: the folder exists)
};
// Checks every existing component of `folder` (a full path with a drive) for reparse points, and the
// owner and DACL of the folder itself when it exists. A missing folder is judged by its components
// only: the installer creates the missing part protected.
PathCheck checkPath(const std::wstring& folder);

// The explicit protected DACL (SYSTEM, Administrators: full; Users: read and execute; inherited).
bool applyProtectedDacl(const std::wstring& folder);
// Creates the folder and its missing ancestors; the first missing one (the top of what is made)
// gets the protected DACL and Administrators as owner, everything below inherits it.
bool createProtected(const std::wstring& folder);
// A private staging folder: "<program data>\orvane-staging-<random>", a new folder (never one that
// exists already) with the protected DACL, directly below the system's program-data folder (where
// nobody may remove or rename what another made). False when none could be made.
bool createStaging(std::wstring& folder);

// The facts of the descriptor applyProtectedDacl, createProtected and createStaging set (what the
// system is asked to apply; Wine keeps no file DACL to read back).
FolderFacts protectedDescriptorFacts();

}  // namespace foldersec
}  // namespace utility
