/*
 * Deletes temporary files left by an earlier, interrupted run. strayTemporaryPatterns lists
 * wildcards relative to the install folder, and removeStrayTemporaryFiles expands each one with
 * FindFirstFileW and FindNextFileW. It deletes every regular file found and logs each success and
 * failure.
 */
#include "model/stray_temp.h"

#include <windows.h>

#include "utility/log.h"
#include "utility/ufile.h"

namespace install {

std::vector<std::wstring> strayTemporaryPatterns() {
  // The game files are downloaded beside their final names in the install folder itself; the
  // package's own partial file there ("<package>.tmp") stays for the resume.
  return {L"data\\*.tmp",    L"vms\\config\\rpl*.tmp", L"*.apk.tmp",
          L"*.xapk.tmp",     L"*.obb.tmp",             L"*.ico.tmp"};
}

int removeStrayTemporaryFiles(const std::wstring& installFolder) {
  LOG_FUNCTION("install::removeStrayTemporaryFiles");
  // Without a folder, nothing is searched and zero is returned.
  if (installFolder.empty()) return 0;
  int removed = 0;
  for (const std::wstring& pattern : strayTemporaryPatterns()) {
    const std::wstring wildcard = utility::ufile::inFolder(installFolder, pattern);
    // Find data carries only the file name, so the folder part of the wildcard (data for
    // data\*.tmp) is kept to rebuild each full path.
    const std::wstring folder = utility::ufile::folderOf(wildcard);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(wildcard.c_str(), &found);
    // A pattern with no match is skipped.
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      // Directories that match are left alone; a failed delete is logged with its error and not
      // counted.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const std::wstring path = utility::ufile::inFolder(folder, found.cFileName);
      if (DeleteFileW(path.c_str())) {
        ++removed;
        LOGF(L"temporary file of an earlier run removed: %s",
             path.c_str());
      } else {
        LOGF(L"temporary file of an earlier run not removed: %s, error = %d",
             path.c_str(), static_cast<int>(GetLastError()));
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  return removed;
}

}  // namespace install
