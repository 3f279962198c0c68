/*
 * Reads a whole file with an optional size cap, and replaces a file by writing a flushed temporary
 * sibling and moving it over the target. Both report failure through the return value and the last
 * error.
 */
#include "utility/file_io.h"

#include <windows.h>

#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace utility {
namespace fileio {

bool readAll(const std::wstring& path, std::string& bytes, size_t maxBytes) {
  // Sharing read and write lets the file be read while another process still has it open for
  // writing.
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::string out;
  char buf[8192];
  DWORD got = 0;
  for (;;) {
    if (!ReadFile(file.get(), buf, sizeof(buf), &got, nullptr)) return false;
    if (got == 0) break;
    // Written as a subtraction so the sum cannot overflow; out.size() never exceeds maxBytes.
    // Example: maxBytes 10, 8 bytes kept, 5 read: 5 > 2, so the read fails.
    if (got > maxBytes - out.size()) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    out.append(buf, got);
  }
  // `bytes` changes only here, after a complete read.
  bytes.swap(out);
  return true;
}

bool replaceContents(const std::wstring& path, const std::string& bytes) {
  LOG_FUNCTION("utility::fileio::replaceContents");
  std::wstring folder = ufile::folderOf(path);
  // A bare file name has no folder, so the temporary file goes to the current folder, next to the
  // file it replaces.
  if (folder.empty()) folder = L".\\";
  wchar_t temp[MAX_PATH] = {0};
  // With 0 as the unique number, GetTempFileNameW creates the empty file itself. The CREATE_ALWAYS
  // below then opens that same file.
  if (!GetTempFileNameW(folder.c_str(), L"rpl", 0, temp)) {
    LOGF(L"replace file [ %s ]: no temporary file, error = %d.",
         path.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  bool written = false;
  {
    UniqueFileHandle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    // Empty content skips WriteFile; the file is only flushed. The `done` comparison rejects a
    // short write.
    written = file &&
              (bytes.empty() ||
               (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                done == bytes.size())) &&
              FlushFileBuffers(file.get());
  }
  // Both files are in one folder, so the move is a rename on the same volume. The target is never
  // seen half written.
  if (written && MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  LOGF(L"replace file [ %s ] failed! error = %d.", path.c_str(),
       static_cast<int>(GetLastError()));
  DeleteFileW(temp);
  return false;
}

}  // namespace fileio
}  // namespace utility
