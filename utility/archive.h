// Read-only access to a 7z archive held in memory (LZMA/LZMA2 and the other
// methods of the LZMA SDK's decoder).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace utility {

class SevenZipArchive {
 public:
  SevenZipArchive();
  ~SevenZipArchive();
  SevenZipArchive(const SevenZipArchive&) = delete;
  SevenZipArchive& operator=(const SevenZipArchive&) = delete;

  // The memory must outlive the archive object. False for a damaged archive.
  [[nodiscard]] bool open(const void* data, size_t size);
  [[nodiscard]] bool isOpen() const;
  // Entry names as stored ("/" separated folders are reported with "\").
  std::vector<std::wstring> names() const;
  // Reads one file entry (case-insensitive name, "/" or "\" separators). The decoded block is kept
  // for the next read, so an archive object serves one thread at a time.
  [[nodiscard]] bool read(const std::wstring& name, std::string& out) const;
  // Writes every file entry below `folder` (created as needed); existing files are
  // overwritten. Returns the number of files written.
  [[nodiscard]] int extractAll(const std::wstring& folder) const;
  // Like extractAll, but a file already there with the entry's size and CRC is kept as it is (a
  // later start does not decode and write the same bytes again). Returns the number of files in
  // place, written or kept.
  [[nodiscard]] int extractChanged(const std::wstring& folder) const;
  // The same for the file entries `wanted` accepts (called with the entry's name as stored, "\"
  // separated); the others are neither decoded nor written.
  [[nodiscard]] int extractChanged(const std::wstring& folder,
                                   const std::function<bool(const std::wstring& name)>& wanted) const;
  // Case-insensitive comparison of entry names, "/" and "\" alike.
  static bool sameEntryName(const std::wstring& a, const std::wstring& b);

 private:
  int extract(const std::wstring& folder, bool keepSame,
              const std::function<bool(const std::wstring& name)>* wanted) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Loads a resource of the running executable; empty when missing.
[[nodiscard]] bool loadResource(int id, const wchar_t* type, const void*& data, size_t& size);

}  // namespace utility
