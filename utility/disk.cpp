#include "utility/disk.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <winioctl.h>

#include <cwctype>
#include <mutex>

#include "utility/log.h"
#include "utility/process.h"
#include "utility/unique_resource.h"

namespace helper {
namespace disk {

namespace {

// The shell's link object. Named here rather than taken from the GUID library, whose single object
// would bring every interface id of the platform into the installer.
const CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr double kBytesPerMB = 1048576.0;

bool isFat32OrNtfs(const std::wstring& fileSystem) { return fileSystem == L"FAT32" || fileSystem == L"NTFS"; }

// "\\.\D:" for "D:" (and for "D:\", whose first two characters name the drive).
std::wstring devicePath(const std::wstring& drive) { return L"\\\\.\\" + drive.substr(0, 2); }

std::optional<double> queryFreeMB(const std::wstring& path) {
  ULARGE_INTEGER available = {};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<double>(available.QuadPart) / kBytesPerMB;
}

std::optional<std::wstring> queryFileSystem(const std::wstring& root) {
  wchar_t name[MAX_PATH + 1] = {0};
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
    return std::nullopt;
  return std::wstring(name);
}

utility::UniqueFileHandle openVolume(const std::wstring& drive, DWORD access) {
  return utility::UniqueFileHandle(CreateFileW(devicePath(drive).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
}

// A drive whose volume device (opened for reading and writing) does not vouch for being fixed hardware;
// a device that did not open is not counted as one.
bool isHotplug(HANDLE device) {
  if (device == INVALID_HANDLE_VALUE) return false;
  STORAGE_HOTPLUG_INFO info = {};
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_STORAGE_GET_HOTPLUG_INFO, nullptr, 0, &info, sizeof(info), &returned, nullptr))
    return true;
  return info.MediaRemovable || info.DeviceHotplug;
}

// TRIM reported by an opened volume device.
bool reportsTrim(HANDLE device) {
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceTrimProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_TRIM_DESCRIPTOR trim = {};
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &trim, sizeof(trim), &returned,
                       nullptr))
    return false;
  return returned >= sizeof(trim) && trim.TrimEnabled;
}

// The facts of a drive whose type is known; the volume device is opened once for both of its questions
// (for reading alone only when it does not open for writing too).
DriveFacts queryDriveOfType(const std::wstring& root, bool fixed) {
  DriveFacts facts;
  facts.root = root;
  facts.fixed = fixed;
  const utility::UniqueFileHandle readWrite = openVolume(root, GENERIC_READ | GENERIC_WRITE);
  facts.hotplug = isHotplug(readWrite.get());
  facts.freeMB = queryFreeMB(root);
  facts.fileSystem = queryFileSystem(root);
  if (readWrite) {
    facts.ssd = reportsTrim(readWrite.get());
  } else {
    const utility::UniqueFileHandle readOnly = openVolume(root, GENERIC_READ);
    facts.ssd = readOnly && reportsTrim(readOnly.get());
  }
  return facts;
}

}  // namespace

double usableFreeMB(const std::optional<double>& freeMB, const std::optional<std::wstring>& fileSystem) {
  if (!freeMB) return 0;
  if (fileSystem && !isFat32OrNtfs(*fileSystem)) return 0;
  return *freeMB;
}

double rateDrive(const DriveFacts& drive, bool& ssd) {
  ssd = false;
  if (!drive.freeMB) return 0;
  if (drive.fileSystem && !isFat32OrNtfs(*drive.fileSystem)) return 0;
  double rating = *drive.freeMB;
  ssd = drive.ssd;
  if (ssd && static_cast<unsigned long long>(rating) > kSsdBonusAboveMB) rating *= kSsdBonusFactor;
  return rating;
}

std::wstring pickDrive(const std::vector<DriveFacts>& drives, bool& ssd) {
  ssd = false;
  std::wstring best;
  double bestRating = -1;
  for (const DriveFacts& drive : drives) {
    if (!drive.fixed || drive.hotplug) continue;
    bool driveSsd = false;
    double rating = rateDrive(drive, driveSsd);
    if (rating > bestRating) {
      bestRating = rating;
      best = drive.root;
      ssd = driveSsd;
    }
  }
  return best;
}

std::wstring driveRootOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0])) return path.substr(0, 2) + L"\\";
  return path;
}

bool isDriveRoot(const std::wstring& path) {
  return path.size() == 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

DriveFacts queryDrive(const std::wstring& root) {
  return queryDriveOfType(root, GetDriveTypeW(root.c_str()) == DRIVE_FIXED);
}

std::vector<std::wstring> logicalDrives() {
  std::vector<std::wstring> roots;
  wchar_t buf[512] = {0};
  DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(sizeof(buf) / sizeof(buf[0]) - 1), buf);
  if (n == 0 || n >= sizeof(buf) / sizeof(buf[0])) return roots;
  for (const wchar_t* p = buf; *p; p += wcslen(p) + 1) roots.emplace_back(p);
  return roots;
}

std::vector<std::wstring> fixedDrives() {
  std::vector<std::wstring> fixed;
  for (const std::wstring& root : logicalDrives())
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) fixed.push_back(root);
  return fixed;
}

bool isSsd(const std::wstring& drive) {
  const utility::UniqueFileHandle device = openVolume(drive, GENERIC_READ);
  return device && reportsTrim(device.get());
}

double freeSpaceMB(const std::wstring& path) {
  std::optional<std::wstring> fileSystem;
  if (isDriveRoot(path)) fileSystem = queryFileSystem(path);
  return usableFreeMB(queryFreeMB(driveRootOf(path)), fileSystem);
}

double freeSpaceRawMB(const std::wstring& path) { return queryFreeMB(driveRootOf(path)).value_or(0); }

double driveScore(const std::wstring& root, bool& ssd) { return rateDrive(queryDrive(root), ssd); }

namespace {

std::vector<DriveFacts> queryAllDrives() {
  std::vector<DriveFacts> drives;
  for (const std::wstring& root : logicalDrives()) {
    if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) {
      drives.push_back(queryDriveOfType(root, true));
    } else {
      DriveFacts other;  // removable, remote, optical, RAM or unknown: never opened
      other.root = root;
      drives.push_back(other);
    }
  }
  return drives;
}

// Drive facts gathered ahead by prefetchInstallDrives: the thread writes `drives` before it ends;
// whoever takes them waits for its end under the lock.
struct DrivePrefetch {
  std::mutex lock;
  utility::UniqueHandle thread;
  std::vector<DriveFacts> drives;
};

DrivePrefetch& drivePrefetch() {
  static DrivePrefetch* p = new DrivePrefetch();  // the thread may outlive static destruction
  return *p;
}

DWORD WINAPI gatherDrives(void*) {
  drivePrefetch().drives = queryAllDrives();
  return 0;
}

}  // namespace

void prefetchInstallDrives() {
  DrivePrefetch& p = drivePrefetch();
  std::lock_guard<std::mutex> guard(p.lock);
  if (!p.thread) p.thread.reset(CreateThread(nullptr, 0, &gatherDrives, nullptr, 0, nullptr));
}

std::wstring pickInstallDrive(bool& ssd) {
  {
    DrivePrefetch& p = drivePrefetch();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.thread) {
      WaitForSingleObject(p.thread.get(), INFINITE);
      p.thread.reset();
      std::vector<DriveFacts> drives = std::move(p.drives);
      p.drives.clear();
      return pickDrive(drives, ssd);
    }
  }
  return pickDrive(queryAllDrives(), ssd);
}

bool isReservedDeviceName(const std::wstring& name) {
  // The device part: up to the first dot, without the blanks before it.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices)
    if (base == device) return true;
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
  }
  return false;
}

bool isPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c < L' ' || wcschr(L"\\/:*?\"<>|", c)) return false;
  return !isReservedDeviceName(name);
}

void createShortcut(const std::wstring& name, const std::wstring& icon, const std::wstring& workFolder,
                    const std::wstring& target, const std::wstring& args) {
  LOG_FUNCTION("helper::disk::createShortcut");
  // The name comes from server documents: it must stay a file name inside the desktop folder.
  if (!isPlainFileName(name)) {
    LOGF(L"create shortcut refused, bad name = [%s]", name.c_str());
    return;
  }
  utility::CoTaskMemPtr<PIDLIST_ABSOLUTE> desktop;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, desktop.put())) || !desktop.get()) {
    LOGF(L"install 1 of create shortcut failed!");
    return;
  }
  wchar_t folder[MAX_PATH] = {0};
  if (!SHGetPathFromIDListW(desktop.get(), folder)) {
    LOGF(L"install 2 of create shortcut failed!");
    return;
  }
  utility::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.putVoid()))) {
    LOGF(L"install 3 of create shortcut failed!");
    return;
  }
  utility::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(__uuidof(IPersistFile), file.putVoid()))) {
    LOGF(L"install 4 of create shortcut failed!");
    return;
  }
  // Each step is checked: a shortcut without its target or icon is not saved.
  HRESULT hr = link->SetWorkingDirectory(workFolder.c_str());
  if (FAILED(hr))
    LOGF(L"shortcut working folder not set, hr = 0x%08x", static_cast<unsigned>(hr));
  if (FAILED(hr = link->SetPath(target.c_str()))) {
    LOGF(L"shortcut target not set, hr = 0x%08x", static_cast<unsigned>(hr));
    return;
  }
  if (!args.empty() && FAILED(hr = link->SetArguments(args.c_str()))) {
    LOGF(L"shortcut arguments not set, hr = 0x%08x", static_cast<unsigned>(hr));
    return;
  }
  if (FAILED(hr = link->SetIconLocation(icon.c_str(), 0)))
    LOGF(L"shortcut icon not set, hr = 0x%08x", static_cast<unsigned>(hr));
  std::wstring lnk = std::wstring(folder) + L"\\" + name + L".lnk";
  if (FAILED(hr = file->Save(lnk.c_str(), TRUE)))
    LOGF(L"shortcut %s not saved, hr = 0x%08x", lnk.c_str(),
         static_cast<unsigned>(hr));
}

}  // namespace disk
}  // namespace helper
