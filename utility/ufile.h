// Files and folders.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace utility {
namespace ufile {

[[nodiscard]] bool makeDir(const std::wstring& folder);
[[nodiscard]] bool moveFile(const std::wstring& from, const std::wstring& to, unsigned flags);
[[nodiscard]] bool removeFile(const std::wstring& file);
[[nodiscard]] bool exists(const std::wstring& path);
[[nodiscard]] bool fileSize(const std::wstring& path, int64_t& size);
std::wstring fileName(const std::wstring& path, bool keepExtension);
std::wstring folderOf(const std::wstring& path);
// `name` inside `folder`: a backslash is put between them when the folder ends in none (a folder
// from the registry may lack it). An empty folder gives the name alone.
std::wstring inFolder(const std::wstring& folder, const std::wstring& name);
std::wstring exeFolder();
std::wstring exePath();
std::wstring appDataFolder();
// The product version of a program's version resource (its fixed file information) as dotted
// numbers, "9.0.7.0"; empty when the file has no readable version resource.
std::wstring productVersion(const std::wstring& file);

// Free MiB of a drive root such as "d:\"; 0 when it cannot be read.
using FreeSpaceQuery = std::function<double(const std::wstring& root)>;
// Whether a typed or chosen install folder is acceptable: after separators are tidied
// and blanks trimmed, a drive root with free space, then folder names without
// / : * ? " < > | and without empty names before a separator.
[[nodiscard]] bool isValidPath(const std::wstring& path, const FreeSpaceQuery& freeSpaceOf);
// The same over the system's drives.
[[nodiscard]] bool isValidPath(const std::wstring& path);

}  // namespace ufile
}  // namespace utility
