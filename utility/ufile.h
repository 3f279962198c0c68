// Files and folders.
#pragma once
#include <cstdint>
#include <string>

namespace utility {
namespace ufile {

bool makeDir(const std::wstring& folder);
bool moveFile(const std::wstring& from, const std::wstring& to, unsigned flags);
bool removeFile(const std::wstring& file);
bool exists(const std::wstring& path);
bool fileSize(const std::wstring& path, int64_t& size);
std::wstring fileName(const std::wstring& path, bool keepExtension);
std::wstring folderOf(const std::wstring& path);
std::wstring exeFolder();
std::wstring exePath();
std::wstring appDataFolder();

}  // namespace ufile
}  // namespace utility
