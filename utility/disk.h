// Drives and desktop shortcuts.
//
// The choice of the install drive is made by plain functions over `DriveFacts`, so that
// any set of drives can be rated; the Win32 wrappers below only gather the facts.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace helper {
namespace disk {

// SSD drives with more than this many MiB free are preferred by a factor of 1000.
constexpr unsigned long long kSsdBonusAboveMB = 17408;  // 17 GiB
constexpr double kSsdBonusFactor = 1000.0;

// What the system tells about one logical drive.
struct DriveFacts {
  std::wstring root;                       // "D:\"
  bool fixed = false;                      // drive type "fixed" (3)
  bool hotplug = false;                    // device opened, hot-plug query failed or said removable/hot-pluggable
  std::optional<double> freeMB;            // MiB available to the user; empty when unreadable
  std::optional<std::wstring> fileSystem;  // e.g. "NTFS"; empty when the volume information is unreadable
  bool ssd = false;                        // the device reports TRIM enabled
};

// Free space of a volume, counting only FAT32 and NTFS (an unknown file system counts).
double usableFreeMB(const std::optional<double>& freeMB, const std::optional<std::wstring>& fileSystem);
// The install-drive rating: 0 for unreadable space or a file system other than FAT32/NTFS;
// otherwise the free MiB, times 1000 for an SSD with more than 17408 whole MiB free.
// `ssd` is the drive's TRIM flag for a rated drive and false for a drive rated 0 that way.
double rateDrive(const DriveFacts& drive, bool& ssd);
// The best drive among the fixed, not hot-pluggable ones: the first whose rating is greater
// than every rating before it. Empty root (and ssd false) when no drive qualifies.
std::wstring pickDrive(const std::vector<DriveFacts>& drives, bool& ssd);

// "X:\" for a path that starts with a drive letter and a colon, else the path unchanged.
std::wstring driveRootOf(const std::wstring& path);
// True for exactly "X:\" (any letter case).
[[nodiscard]] bool isDriveRoot(const std::wstring& path);

// ---- the running system ------------------------------------------------------
// The facts of one drive root ("D:\").
DriveFacts queryDrive(const std::wstring& root);
// Every logical drive root, in the system's order.
std::vector<std::wstring> logicalDrives();
// The fixed drives' roots, in the system's order.
std::vector<std::wstring> fixedDrives();
// True only when the device of `drive` ("D:") reports TRIM enabled.
[[nodiscard]] bool isSsd(const std::wstring& drive);
// Free MiB of the path's drive; 0 when unreadable or when the path is a drive root whose
// file system is readable and neither FAT32 nor NTFS.
double freeSpaceMB(const std::wstring& path);
// Free MiB of the path's drive without the file-system test; 0 when unreadable.
double freeSpaceRawMB(const std::wstring& path);
// rateDrive over the real drive.
double driveScore(const std::wstring& root, bool& ssd);
// pickDrive over every logical drive of the system: the facts gathered by prefetchInstallDrives
// when one was started (waiting for it to end), else gathered now.
std::wstring pickInstallDrive(bool& ssd);
// Starts gathering every logical drive's facts on a short thread of its own (no logging), for the
// next pickInstallDrive to use once: the start-up's install-folder choice then no longer opens each
// volume on the UI thread. A second start while one is kept does nothing; without a thread the
// facts are gathered when asked for.
void prefetchInstallDrives();

// True for a name that Windows takes as a device rather than a file in any folder: CON, PRN, AUX,
// NUL, COM0-9, LPT0-9 (also with the superscript digits 1-3), CONIN$ and CONOUT$, in any case, with
// any extension ("nul.txt", "com1.tar.gz") and with blanks before the extension ("CON .txt").
[[nodiscard]] bool isReservedDeviceName(const std::wstring& name);
// True for a name that can stand as a file name on its own in the desktop folder:
// not empty, not "." or "..", no separators, no \ / : * ? " < > | (":" would also name a stream),
// no control characters and no reserved device name.
[[nodiscard]] bool isPlainFileName(const std::wstring& name);
// Creates (or replaces) desktop\<name>.lnk pointing at `target`. COM must be initialised.
void createShortcut(const std::wstring& name, const std::wstring& icon, const std::wstring& workFolder,
                    const std::wstring& target, const std::wstring& args);

}  // namespace disk
}  // namespace helper
