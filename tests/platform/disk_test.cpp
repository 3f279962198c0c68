// Drive rating and choice, free space, install-path validation and desktop shortcuts.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "support.h"
#include "utility/codec.h"
#include "utility/disk.h"
#include "utility/ufile.h"

using helper::disk::DriveFacts;
using testsupport::LogCapture;
using testsupport::TempDir;
namespace disk = helper::disk;

namespace {

// Builds the facts of a fixed drive. A null fileSystem leaves the file-system field unset to model
// an unreadable volume name, and freeMB may be nullopt to model unreadable space.
DriveFacts drive(const wchar_t* root, std::optional<double> freeMB, const wchar_t* fileSystem = L"NTFS",
                 bool ssd = false) {
  DriveFacts d;
  d.root = root;
  d.fixed = true;
  d.freeMB = freeMB;
  if (fileSystem) d.fileSystem = std::wstring(fileSystem);
  d.ssd = ssd;
  return d;
}

// An NTFS solid-state drive with the given free space.
DriveFacts ssdDrive(const wchar_t* root, double freeMB) { return drive(root, freeMB, L"NTFS", true); }

// Returns a copy with only the fixed flag cleared; pickDrive must skip such drives.
DriveFacts notFixed(DriveFacts d) {
  d.fixed = false;
  return d;
}

// Returns a copy marked as hot-pluggable; pickDrive must skip such drives.
DriveFacts hotplug(DriveFacts d) {
  d.hotplug = true;
  return d;
}

}  // namespace

// ---- rating of one drive ----------------------------------------------------------

TEST(DriveRating, FreeMegabytesWithTheSsdBonusAndFileSystemRule) {
  // Each case gives the rating and the ssd flag that rateDrive should report. An NTFS SSD whose
  // whole megabytes exceed 17408 is rated at 1000 times its space: 20000.5 gives 20000500, while
  // 17408.9 stays 17408.9 because its whole part is not above 17408.
  struct Case {
    const char* what;
    DriveFacts facts;
    double rating;
    bool ssd;
  } cases[] = {
      {"hdd", drive(L"D:\\", 900000), 900000, false},
      {"ssd above 17 GiB", ssdDrive(L"C:\\", 20000), 20000000, true},
      {"ssd below 17 GiB", ssdDrive(L"C:\\", 17000), 17000, true},
      {"ssd at 17408.9: whole part not above", ssdDrive(L"C:\\", 17408.9), 17408.9, true},
      {"ssd at 17409", ssdDrive(L"C:\\", 17409), 17409000, true},
      {"fractional ssd", ssdDrive(L"C:\\", 20000.5), 20000500, true},
      {"fat32 counts", drive(L"E:\\", 1234.5, L"FAT32"), 1234.5, false},
      {"exfat rated 0", drive(L"E:\\", 500000, L"exFAT", true), 0, false},
      {"other file system rated 0", drive(L"E:\\", 500000, L"CDFS"), 0, false},
      {"unreadable volume counts as NTFS", drive(L"E:\\", 30000, nullptr, true), 30000000, true},
      {"unreadable space", drive(L"E:\\", std::nullopt, L"NTFS", true), 0, false},
      {"empty ssd", ssdDrive(L"C:\\", 0), 0, true},
  };
  for (const Case& c : cases) {
    // The flag starts at the opposite of the expected value, so the check proves rateDrive writes
    // it. An SSD rated 0 because of exFAT or unreadable space reports false, but an empty NTFS SSD
    // still reports true.
    bool ssd = !c.ssd;
    EXPECT_DOUBLE_EQ(disk::rateDrive(c.facts, ssd), c.rating) << c.what;
    EXPECT_EQ(ssd, c.ssd) << c.what;
  }
}

// Space counts only on NTFS and FAT32; plain FAT and exFAT give 0. An unreadable file-system name
// keeps the space, and unreadable space always gives 0.
TEST(DriveRating, UsableFreeSpaceCountsOnlyFat32AndNtfs) {
  EXPECT_DOUBLE_EQ(disk::usableFreeMB(2048.25, std::wstring(L"NTFS")), 2048.25);
  EXPECT_DOUBLE_EQ(disk::usableFreeMB(2048.25, std::wstring(L"FAT32")), 2048.25);
  EXPECT_DOUBLE_EQ(disk::usableFreeMB(2048.25, std::wstring(L"exFAT")), 0);
  EXPECT_DOUBLE_EQ(disk::usableFreeMB(2048.25, std::wstring(L"FAT")), 0);
  EXPECT_DOUBLE_EQ(disk::usableFreeMB(2048.25, std::nullopt), 2048.25);  // name unreadable: unchanged
  EXPECT_DOUBLE_EQ(disk::usableFreeMB(std::nullopt, std::wstring(L"NTFS")), 0);
}

// ---- choice of the install drive ------------------------------------------------------

TEST(DriveChoice, FirstDriveWithTheHighestRating) {
  // The first drive with the strictly highest rating wins. For example, a C: SSD with 20000 MB
  // rates 20000000 and beats a D: hard disk with 900000, while 17000 MB gets no bonus and loses.
  // When every kept drive rates 0 the first one is returned, and an empty root means no fixed,
  // non-hot-plug drive exists.
  struct Case {
    const char* what;
    std::vector<DriveFacts> drives;
    const wchar_t* root;
    bool ssd;
  } cases[] = {
      {"big ssd beats bigger hdd", {ssdDrive(L"C:\\", 20000), drive(L"D:\\", 900000)}, L"C:\\", true},
      {"small ssd loses", {ssdDrive(L"C:\\", 17000), drive(L"D:\\", 900000)}, L"D:\\", false},
      {"exfat never wins", {drive(L"C:\\", 1), drive(L"D:\\", 5000000, L"exFAT", true)}, L"C:\\", false},
      {"exfat first, ntfs later", {drive(L"C:\\", 5000000, L"exFAT"), drive(L"D:\\", 0.5, L"FAT32")}, L"D:\\", false},
      {"tie goes to the earlier letter", {drive(L"C:\\", 5000), drive(L"D:\\", 5000), drive(L"E:\\", 4000)}, L"C:\\",
       false},
      {"tie of ssds", {drive(L"C:\\", 100), ssdDrive(L"D:\\", 20000), ssdDrive(L"E:\\", 20000)}, L"D:\\", true},
      {"later strictly greater wins", {drive(L"C:\\", 5000), drive(L"D:\\", 5000.001)}, L"D:\\", false},
      {"all zero: first kept drive", {drive(L"C:\\", std::nullopt), drive(L"D:\\", 0)}, L"C:\\", false},
      {"unreadable first, readable later", {ssdDrive(L"C:\\", 0), drive(L"D:\\", std::nullopt), drive(L"E:\\", 1)},
       L"E:\\", false},
      {"not fixed drives are skipped", {notFixed(drive(L"A:\\", 900000)), drive(L"C:\\", 10)}, L"C:\\", false},
      {"hot-plug drives are skipped", {drive(L"C:\\", 10), hotplug(ssdDrive(L"D:\\", 900000))}, L"C:\\", false},
      {"only removable drives", {notFixed(drive(L"A:\\", 10)), hotplug(drive(L"E:\\", 10))}, L"", false},
      {"no drive at all", {}, L"", false},
  };
  for (const Case& c : cases) {
    // The flag starts inverted so the check proves pickDrive sets it for the chosen drive.
    bool ssd = !c.ssd;
    EXPECT_EQ(disk::pickDrive(c.drives, ssd), c.root) << c.what;
    EXPECT_EQ(ssd, c.ssd) << c.what;
  }
}

// driveRootOf adds the missing backslash to a bare "d:", keeps the letter's case and returns a UNC
// path unchanged. isDriveRoot needs exactly a letter, a colon and a backslash.
TEST(DriveChoice, RootsOfPaths) {
  EXPECT_EQ(disk::driveRootOf(L"D:\\Games\\x"), L"D:\\");
  EXPECT_EQ(disk::driveRootOf(L"d:"), L"d:\\");
  EXPECT_EQ(disk::driveRootOf(L"D:\\"), L"D:\\");
  EXPECT_EQ(disk::driveRootOf(L"\\\\server\\share"), L"\\\\server\\share");
  EXPECT_TRUE(disk::isDriveRoot(L"D:\\"));
  EXPECT_TRUE(disk::isDriveRoot(L"c:\\"));
  EXPECT_FALSE(disk::isDriveRoot(L"D:"));
  EXPECT_FALSE(disk::isDriveRoot(L"D:\\Games"));
  EXPECT_FALSE(disk::isDriveRoot(L"1:\\"));
}

// ---- the real drives of the machine -------------------------------------------------

namespace {
// A drive letter that names no drive here.
std::wstring unusedRoot() {
  // In the GetLogicalDrives bitmask, bit 0 is A:. Scanning from Z: down to C: returns the highest
  // free letter and never A: or B:; the result is empty when C: through Z: are all in use.
  DWORD used = GetLogicalDrives();
  for (int i = 25; i >= 2; --i)
    if (!(used & (1u << i))) return std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
  return L"";
}
}  // namespace

TEST(SystemDrives, FixedDrivesFreeSpaceAndChoiceAgree) {
  // Every returned root is a three-character root such as "C:\" of a fixed drive, and the list is
  // sorted.
  std::vector<std::wstring> fixed = disk::fixedDrives();
  ASSERT_FALSE(fixed.empty());
  for (const std::wstring& root : fixed) {
    EXPECT_EQ(GetDriveTypeW(root.c_str()), static_cast<UINT>(DRIVE_FIXED)) << utility::toUtf8(root);
    EXPECT_EQ(root.size(), 3u);
  }
  EXPECT_TRUE(std::is_sorted(fixed.begin(), fixed.end()));

  TempDir dir;
  // The temporary folder lies on a readable drive: its space (and the root's) is positive.
  EXPECT_GT(disk::freeSpaceRawMB(dir.path()), 0);
  EXPECT_GT(disk::freeSpaceRawMB(disk::driveRootOf(dir.path())), 0);
  EXPECT_GT(disk::freeSpaceMB(dir.path()), 0);  // not a root: no file-system test
  // A folder that does not exist yet still has its drive's space.
  EXPECT_GT(disk::freeSpaceRawMB(dir.file(L"not\\there\\yet")), 0);

  std::wstring unused = unusedRoot();
  ASSERT_FALSE(unused.empty());
  // An unused letter reports 0 MB rather than failing. isSsd takes the two-character "X:" form.
  EXPECT_EQ(disk::freeSpaceRawMB(unused), 0);
  EXPECT_EQ(disk::freeSpaceMB(unused + L"Games"), 0);
  EXPECT_FALSE(disk::isSsd(unused.substr(0, 2)));
  // The flag starts true so a zero score is shown to clear it as well.
  bool ssd = true;
  EXPECT_EQ(disk::driveScore(unused, ssd), 0);
  EXPECT_FALSE(ssd);

  // Whatever the machine has, the choice is one of its fixed drives (or none) and
  // agrees with the drive's own score.
  std::wstring best = disk::pickInstallDrive(ssd);
  // A chosen drive must be one of the fixed drives, and its own score must report the same ssd
  // flag. The score's return value is ignored because only the flag is compared.
  if (!best.empty()) {
    EXPECT_NE(std::find(fixed.begin(), fixed.end(), best), fixed.end()) << utility::toUtf8(best);
    bool bestSsd = !ssd;
    disk::driveScore(best, bestSsd);
    EXPECT_EQ(bestSsd, ssd);
  } else {
    // When no drive is chosen, the ssd flag must be false.
    EXPECT_FALSE(ssd);
  }
}

// ---- install-path validation ------------------------------------------------------

TEST(InstallPathCheck, FollowsThePathRules) {
  // Drive roots as the check asks for them (lower case); unknown roots have no space.
  std::map<std::wstring, double> space = {{L"c:\\", 100}, {L"d:\\", 250000.5}, {L"e:\\", 0}};
  // Records each root the check asks about, so the test can show the check asks once, using the
  // lower-case root.
  std::vector<std::wstring> asked;
  // Injected free-space source: any root missing from the map reports 0 MB.
  auto freeSpace = [&](const std::wstring& root) {
    asked.push_back(root);
    auto it = space.find(root);
    return it == space.end() ? 0.0 : it->second;
  };
  // Doubled, trailing and forward-slash separators are accepted. A middle name that is only a
  // space and any of the characters < > | " * ? : after the root make a path invalid. C: with just
  // 100 MB passes, while E: at 0 MB and the unknown Z: fail.
  struct Case {
    const wchar_t* path;
    bool valid;
  } cases[] = {
      {L"D:\\Games\\\\New Folder\\", true},
      {L"D:\\Games\\a?b", false},
      {L"D:\\ \\x", false},
      {L"D:", false},
      {L"D:\\", false},  // nothing but the root: two characters once the separator is gone
      {L"D:\\Orvane\\Orvane9\\", true},
      {L"d:/games//orvane/", true},
      {L"\\\\D:\\Games", true},  // leading separators are dropped
      {L"  D:\\Games  ", true},
      {L"C:\\x", true},
      {L"E:\\Games", false},  // no free space
      {L"Z:\\Games", false},  // unknown drive
      {L"D:x\\y", false},     // "d:x" is no drive root
      {L"D:\\a\\ \\b", false},
      {L"D:\\a\\  \\", true},  // the last name is not tested
      {L"D:\\a\\b ", true},
      {L"D:\\a<b", false},
      {L"D:\\a>b", false},
      {L"D:\\a|b", false},
      {L"D:\\a\"b", false},
      {L"D:\\a*b", false},
      {L"D:\\a:b", false},
      {L"D:\\Spiele\\\x00C4rger", true},
      {L"", false},
      {L"\\\\\\", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utility::ufile::isValidPath(c.path, freeSpace), c.valid) << utility::toUtf8(c.path);

  asked.clear();
  (void)utility::ufile::isValidPath(L"D:\\GAMES\\X", freeSpace);  // only the drive it asks about counts
  // Exactly one query is made for an upper-case path, and the root is lower-cased.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], L"d:\\");
}

// Without a free-space argument the real drives are queried, so an unused letter fails because it
// has no space.
TEST(InstallPathCheck, UsesTheRealDrivesByDefault) {
  TempDir dir;
  EXPECT_TRUE(utility::ufile::isValidPath(dir.file(L"Orvane\\Orvane9")));
  EXPECT_FALSE(utility::ufile::isValidPath(dir.file(L"Orv?ane")));
  EXPECT_FALSE(utility::ufile::isValidPath(unusedRoot() + L"Orvane"));
}

// ---- files and folders ------------------------------------------------------------

TEST(FileNames, NameAndFolderOfAPath) {
  using utility::ufile::fileName;
  using utility::ufile::folderOf;
  // With false, fileName strips only the last extension. A path with no separator yields an empty
  // name.
  EXPECT_EQ(fileName(L"C:\\a\\setup.exe", false), L"setup");
  EXPECT_EQ(fileName(L"C:\\a\\setup.exe", true), L"setup.exe");
  EXPECT_EQ(fileName(L"C:/a/b.tar.gz", false), L"b.tar");
  EXPECT_EQ(fileName(L"C:\\a/b\\c.txt", true), L"c.txt");  // the last "\" rules when there is one
  EXPECT_EQ(fileName(L"setup.exe", true), L"");
  // folderOf drops the last component even when the path ends in a separator, and keeps the
  // separator before it. A path with no separator before its last component, or a lone "\", yields
  // empty.
  EXPECT_EQ(folderOf(L"C:\\a\\b\\"), L"C:\\a\\");
  EXPECT_EQ(folderOf(L"C:\\a\\b.exe"), L"C:\\a\\");
  EXPECT_EQ(folderOf(L"C:/a/b/"), L"C:/a/");
  EXPECT_EQ(folderOf(L"a"), L"");
  EXPECT_EQ(folderOf(L"\\"), L"");
  EXPECT_EQ(folderOf(L"ab"), L"");
}

TEST(FileVersion, ProductVersionOfAProgramAndNoneWithoutAResource) {
  using utility::ufile::productVersion;
  // The emulator stand-ins carry 9.0.11.0 and 9.0.12.0 in their version resources.
  EXPECT_EQ(productVersion(testsupport::exeFolder() + L"fake_emulator.exe"), L"9.0.11.0");
  EXPECT_EQ(productVersion(testsupport::exeFolder() + L"fake_emulator_current.exe"), L"9.0.12.0");
  // This test program has none; a text file or a missing file has none either.
  EXPECT_EQ(productVersion(utility::ufile::exePath()), L"");
  TempDir dir;
  // A file that starts with MZ but holds no version resource must give an empty version, just like
  // a missing file.
  ASSERT_TRUE(testsupport::writeFile(dir.file(L"vuradaza.exe"), "MZ not a program"));
  EXPECT_EQ(productVersion(dir.file(L"vuradaza.exe")), L"");
  EXPECT_EQ(productVersion(dir.file(L"missing.exe")), L"");
}

TEST(FileOperations, CreateMoveMeasureAndRemove) {
  using namespace utility::ufile;
  TempDir dir;
  std::wstring deep = dir.file(L"a\\b\\c");
  {
    LogCapture log;
    // makeDir creates every missing intermediate folder of a/b/c.
    EXPECT_TRUE(makeDir(deep));
    EXPECT_TRUE(exists(deep));
    EXPECT_TRUE(makeDir(deep));  // already there: fine and silent
    EXPECT_TRUE(log.lines().empty()) << log.dump();
  }
  std::wstring from = dir.file(L"a\\file.bin"), to = dir.file(L"a\\b\\moved.bin");
  ASSERT_TRUE(testsupport::writeFile(from, std::string(12345, 'x')));
  int64_t size = -1;
  EXPECT_TRUE(fileSize(from, size));
  EXPECT_EQ(size, 12345);
  // The flags allow replacing an existing file and copying across volumes.
  EXPECT_TRUE(moveFile(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
  EXPECT_FALSE(exists(from));
  EXPECT_TRUE(fileSize(to, size));
  EXPECT_EQ(size, 12345);
  EXPECT_FALSE(fileSize(from, size));

  LogCapture log;
  // Moving again fails because the source is gone; the log records both paths, the flags and Win32
  // error 2, ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(moveFile(from, to, 3));
  EXPECT_TRUE(log.has(L"move file from [ " + from + L" ] to [ " + to + L" ] flag = 3 failed! error = 2.",
                      "utility::ufile::moveFile"))
      << log.dump();
  EXPECT_TRUE(removeFile(to));
  // A second removal fails and also logs error 2.
  EXPECT_FALSE(removeFile(to));
  EXPECT_TRUE(log.has(L"removeFile file from [ " + to + L" ] error = 2.", "utility::ufile::removeFile")) << log.dump();
}

// ---- desktop shortcuts -------------------------------------------------------------

namespace {

// Returns the current user's desktop folder, as the shortcut code writes there.
std::wstring desktopFolder() {
  wchar_t buf[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buf);
  return buf;
}

// Combines the process id and the tick count so repeated or parallel runs don't reuse a shortcut
// name. _snwprintf may leave a truncated buffer unterminated, so the last character is forced to
// 0.
std::wstring uniqueShortcutName() {
  wchar_t name[64];
  _snwprintf(name, 64, L"OrvaneTest %lu %u", GetCurrentProcessId(), GetTickCount());
  name[63] = 0;
  return name;
}

struct LinkFields {
  std::wstring target, args, workFolder, icon;
  // Starts at -1 so an index that was never read can't be mistaken for the expected 0.
  int iconIndex = -1;
};

// Loads a .lnk through the shell link COM object and copies its target, arguments, working folder
// and icon, returning false if the object can't be made or the file can't be loaded. The buffer is
// emptied before each getter so a failing getter yields "" instead of the previous field.
bool readLink(const std::wstring& file, LinkFields& out) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* persist = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
            SUCCEEDED(persist->Load(file.c_str(), STGM_READ));
  if (ok) {
    wchar_t buf[1024];
    buf[0] = 0;
    // SLGP_RAWPATH returns the stored path without expanding environment strings, matching the
    // literal target the test wrote.
    link->GetPath(buf, 1024, nullptr, SLGP_RAWPATH);
    out.target = buf;
    buf[0] = 0;
    link->GetArguments(buf, 1024);
    out.args = buf;
    buf[0] = 0;
    link->GetWorkingDirectory(buf, 1024);
    out.workFolder = buf;
    buf[0] = 0;
    link->GetIconLocation(buf, 1024, &out.iconIndex);
    out.icon = buf;
  }
  // persist stays null when QueryInterface fails, so it is released only if obtained.
  if (persist) persist->Release();
  link->Release();
  return ok;
}

// Removes the shortcut file whatever the test's outcome.
class ShortcutFile {
 public:
  // Builds the same desktop path that createShortcut writes to: desktop folder, name and ".lnk".
  explicit ShortcutFile(const std::wstring& name) : path_(desktopFolder() + L"\\" + name + L".lnk") {}
  ~ShortcutFile() { DeleteFileW(path_.c_str()); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

}  // namespace

TEST(Shortcut, WritesALinkOnTheDesktopThatReadsBack) {
  TempDir dir;
  std::wstring target = dir.file(L"vuradaza.exe"), icon = dir.file(L"com.example.game.ico");
  // A copy of a real program gives the shortcut a target that exists; the icon file's content does
  // not matter.
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"orvane_child.exe").c_str(), target.c_str(), FALSE));
  ASSERT_TRUE(testsupport::writeFile(icon, "not really an icon"));
  // Drops the temporary path's last character, its trailing separator, because the working folder
  // read back from the link is compared without it.
  std::wstring folder = dir.path().substr(0, dir.path().size() - 1);
  std::wstring name = uniqueShortcutName();
  ShortcutFile lnk(name);

  LogCapture log;
  disk::createShortcut(name, icon, folder, target, L"package=com.example.game");
  ASSERT_TRUE(GetFileAttributesW(lnk.path().c_str()) != INVALID_FILE_ATTRIBUTES) << utility::toUtf8(lnk.path());
  // A successful createShortcut logs nothing.
  EXPECT_TRUE(log.lines().empty()) << log.dump();
  LinkFields f;
  ASSERT_TRUE(readLink(lnk.path(), f));
  EXPECT_EQ(f.target, target);
  EXPECT_EQ(f.args, L"package=com.example.game");
  EXPECT_EQ(f.workFolder, folder);
  EXPECT_EQ(f.icon, icon);
  EXPECT_EQ(f.iconIndex, 0);

  // The same name again replaces the shortcut; empty arguments are left out.
  std::wstring otherTarget = dir.file(L"other.exe");
  ASSERT_TRUE(CopyFileW(target.c_str(), otherTarget.c_str(), FALSE));
  // Calling again with the same name overwrites the existing link.
  disk::createShortcut(name, icon, folder, otherTarget, L"");
  LinkFields g;
  ASSERT_TRUE(readLink(lnk.path(), g));
  EXPECT_EQ(g.target, otherTarget);
  EXPECT_EQ(g.args, L"");
}

// Device names match in any letter case and ignore anything from the first dot and any trailing
// spaces or dots. COM and LPT take a digit 0-9 or a superscript one, two or three, but not
// superscript four or "10". CONIN$ and CONOUT$ count; a leading space or a longer stem does not.
TEST(FileNames, ReservedDeviceNames) {
  struct Case {
    const wchar_t* name;
    bool device;
  } cases[] = {
      {L"CON", true},          {L"con", true},         {L"PRN", true},        {L"aux", true},
      {L"NUL", true},          {L"COM1", true},        {L"com9", true},       {L"LPT1", true},
      {L"lpt9", true},         {L"COM0", true},        {L"LPT\x00B9", true},  {L"COM\x00B3", true},
      {L"CONIN$", true},       {L"conout$", true},     {L"nul.txt", true},    {L"CON.tar.gz", true},
      {L"COM1 .ico", true},    {L"PRN  ", true},       {L"aux.", true},       {L"Nul.apk", true},
      {L"", false},            {L"CONS", false},       {L"COM", false},       {L"COM10", false},
      {L"LPTX", false},        {L"xcon", false},       {L"con_game", false},  {L" CON", false},
      {L"com.con", false},     {L"NULL", false},       {L"COM\x00B4", false}, {L"Orvane", false},
  };
  for (const Case& c : cases) EXPECT_EQ(disk::isReservedDeviceName(c.name), c.device) << utility::toUtf8(c.name);
}

// A plain name has no separators, drive prefix, dot-only form, wildcard, quote, angle bracket,
// pipe or control character, and is not a device name. Names that only contain a device name, such
// as "CONSOLE" or "my con", are allowed.
TEST(Shortcut, NamesThatLeaveTheDesktopFolderAreRefused) {
  struct Case {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"Orvane Game", true}, {L"Game (2) - \x00E9t\x00E9", true}, {L"a.b", true},       {L"", false},
      {L".", false},          {L"..", false},                       {L"..\\evil", false}, {L"sub/evil", false},
      {L"C:evil", false},     {L"a*b", false},                      {L"a?b", false},      {L"a\"b", false},
      {L"a<b>c", false},      {L"a|b", false},                      {L"a\nb", false},
      // devices, whatever the extension; ":" would also name a stream
      {L"CON", false},        {L"nul.txt", false},                  {L"Com1.tar.gz", false},
      {L"lpt9", false},       {L"AUX .lnk", false},                 {L"game:zone", false},
      {L"CONSOLE", true},     {L"COM10", true},                     {L"my con", true},
  };
  for (const Case& c : cases) EXPECT_EQ(disk::isPlainFileName(c.name), c.plain) << utility::toUtf8(c.name);

  TempDir dir;
  // A name unique to this process, so the check below can't find a leftover from another run.
  std::wstring leaf = L"OrvaneEscape" + std::to_wstring(GetCurrentProcessId());
  // This is where the shortcut would land if its "..\" prefix were honoured, one folder above the
  // desktop.
  std::wstring escaped = desktopFolder() + L"\\..\\" + leaf + L".lnk";
  LogCapture log;
  disk::createShortcut(L"..\\" + leaf, dir.file(L"x.ico"), dir.path(), dir.file(L"x.exe"), L"");
  EXPECT_EQ(GetFileAttributesW(escaped.c_str()), INVALID_FILE_ATTRIBUTES);
  // Deleted anyway so a failing run does not leave a file behind.
  DeleteFileW(escaped.c_str());
  // The refusal must produce exactly one log line, from createShortcut, containing "refused".
  ASSERT_EQ(log.lines().size(), 1u) << log.dump();
  EXPECT_EQ(log.lines()[0].function, "helper::disk::createShortcut");
  EXPECT_NE(log.lines()[0].text.find(L"refused"), std::wstring::npos);
}

TEST(Shortcut, WithoutComTheLinkObjectStepFails) {
  TempDir dir;
  std::wstring name = uniqueShortcutName();
  ShortcutFile lnk(name);
  LogCapture log;
  // A fresh thread has no COM apartment, so the shell link object cannot be made.
  std::thread([&] { disk::createShortcut(name, dir.file(L"x.ico"), dir.path(), dir.file(L"x.exe"), L""); }).join();
  // The failure is logged as step 3, and no link file is left on the desktop.
  EXPECT_TRUE(log.has(L"install 3 of create shortcut failed!", "helper::disk::createShortcut")) << log.dump();
  EXPECT_EQ(GetFileAttributesW(lnk.path().c_str()), INVALID_FILE_ATTRIBUTES);
}
