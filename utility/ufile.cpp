/*
 * Provides file-system helpers. Thin wrappers over Windows calls log their failures and answer
 * with a bool, and string helpers split and join paths on either separator. isValidPath normalises
 * a path and accepts it only when its first three characters name a root with free space and the
 * rest holds no forbidden characters or blank-only names. Its one-argument form supplies the disk
 * helper as the free-space query.
 */
#include "utility/ufile.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "utility/disk.h"
#include "utility/log.h"
#include "utility/text.h"
#include "utility/unique_resource.h"
#include "utility/codec.h"

namespace utility {
namespace ufile {

bool makeDir(const std::wstring& folder) {
  LOG_FUNCTION("utility::ufile::makeDir");
  int rc = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  // SHCreateDirectoryExW returns an error code, not a BOOL. An existing folder counts as success,
  // so a second call is harmless.
  if (rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS) return true;
  LOGF(L"make dir failed! error = %d.", rc);
  return false;
}

bool moveFile(const std::wstring& from, const std::wstring& to, unsigned flags) {
  LOG_FUNCTION("utility::ufile::moveFile");
  if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
  LOGF(L"move file from [ %s ] to [ %s ] flag = %d failed! error = %d.",
       from.c_str(), to.c_str(), flags, static_cast<int>(GetLastError()));
  return false;
}

bool removeFile(const std::wstring& file) {
  LOG_FUNCTION("utility::ufile::removeFile");
  if (DeleteFileW(file.c_str())) return true;
  LOGF(L"removeFile file from [ %s ] error = %d.", file.c_str(),
       static_cast<int>(GetLastError()));
  return false;
}

// Folders have attributes too, so an existing folder also answers true.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool fileSize(const std::wstring& path, int64_t& size) {
  UniqueFileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  LARGE_INTEGER sz;
  bool ok = GetFileSizeEx(h.get(), &sz) != 0;
  if (ok) size = sz.QuadPart;
  return ok;
}

std::wstring fileName(const std::wstring& path, bool keepExtension) {
  // A slash is searched only when there is no backslash at all: "a/b\c" gives "c", but "a\b/c"
  // gives "b/c". A bare name without any separator gives an empty string.
  size_t pos = path.rfind(L'\\');
  if (pos == std::wstring::npos) pos = path.rfind(L'/');
  if (pos == std::wstring::npos) return std::wstring();
  std::wstring name = path.substr(pos + 1);
  if (!keepExtension) {
    // Only the last dot is cut: "x.tar.gz" gives "x.tar", and ".cfg" becomes empty.
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
  }
  return name;
}

std::wstring inFolder(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

std::wstring folderOf(const std::wstring& path) {
  // One trailing separator is dropped first and the result keeps its own trailing separator:
  // "C:\a\b\" gives "C:\a\".
  if (path.size() <= 1) return std::wstring();
  std::wstring p = path;
  if (p.back() == L'\\' || p.back() == L'/') p.pop_back();
  size_t pos = p.rfind(L'\\');
  if (pos == std::wstring::npos) pos = p.rfind(L'/');
  if (pos == std::wstring::npos) return std::wstring();
  return p.substr(0, pos + 1);
}

std::wstring exePath() {
  wchar_t buf[MAX_PATH + 1] = {0};
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // n is the count written, so a failed call (0) yields an empty string.
  return std::wstring(buf, n);
}

std::wstring exeFolder() { return folderOf(exePath()); }

std::wstring appDataFolder() {
  wchar_t buf[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return std::wstring();
  return buf;
}

std::wstring productVersion(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  // A version resource is a few KiB; anything far larger is not one.
  if (size == 0 || size > 1024 * 1024) return std::wstring();
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return std::wstring();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != 0xFEEF04BD)
    return std::wstring();
  return utility::decimalText(HIWORD(info->dwProductVersionMS)) + L"." + utility::decimalText(LOWORD(info->dwProductVersionMS)) +
         L"." + utility::decimalText(HIWORD(info->dwProductVersionLS)) + L"." + utility::decimalText(LOWORD(info->dwProductVersionLS));
}

bool isValidPath(const std::wstring& path, const FreeSpaceQuery& freeSpaceOf) {
  // Lower case, "/" as "\", runs of "\" as one, no "\" at either end.
  std::wstring lower = path;
  if (!lower.empty()) CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
  std::wstring tidy;
  for (wchar_t c : lower) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && !tidy.empty() && tidy.back() == L'\\') continue;
    tidy.push_back(c);
  }
  // Separators are stripped before the blanks. "C:/Temp//x/" becomes "c:\temp\x" with root "c:\"
  // and rest "temp\x". A bare "c:\" shrinks to "c:" and is refused by the length test.
  size_t first = tidy.find_first_not_of(L'\\');
  tidy = first == std::wstring::npos ? std::wstring() : tidy.substr(first, tidy.find_last_not_of(L'\\') - first + 1);
  tidy = trimBlanks(tidy);
  if (tidy.size() < 3) return false;

  std::wstring root = tidy.substr(0, 3);
  // Without a query, or with a root whose answer is not above 0, the path is refused.
  if (!freeSpaceOf || !(freeSpaceOf(root) > 0)) return false;

  std::wstring rest = trimBlanks(tidy.substr(3));
  if (rest.find_first_of(L"/:*?\"<>|") != std::wstring::npos) return false;
  // Every name that a separator closes must hold more than blanks; the last one is not tested.
  size_t start = 0;
  for (size_t sep = rest.find(L'\\'); sep != std::wstring::npos; sep = rest.find(L'\\', start)) {
    if (trimBlanks(rest.substr(start, sep - start)).empty()) return false;
    start = sep + 1;
  }
  return true;
}

bool isValidPath(const std::wstring& path) { return isValidPath(path, &helper::disk::freeSpaceRawMB); }

}  // namespace ufile
}  // namespace utility
