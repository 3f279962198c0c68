// One open registry key with narrow (system code page) paths and values.
#pragma once
#include <windows.h>

#include <string>

#include "utility/unique_resource.h"

namespace utility {

class RegKey {
 public:
  // Returned by RegRead when no key is open.
  static constexpr LONG kNotOpen = -1;
  // Values are read into a buffer of this size; longer ones fail to read.
  static constexpr DWORD kValueBufferBytes = 1024;

  RegKey() = default;
  ~RegKey() { close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens `path` below `root` with `access` (a key already held is closed first).
  // Returns the system's error code, 0 on success; a failure is logged and leaves no key.
  [[nodiscard]] LONG RegRegOpen(HKEY root, const std::string& path, REGSAM access);
  // Reads a string value in the system code page, up to its first NUL. Returns the system's
  // error code (0 on success) or kNotOpen; on failure `value` is left unchanged.
  [[nodiscard]] LONG RegRead(const std::string& name, std::string& value);
  void close() { m_hKey.reset(); }
  bool isOpen() const { return m_hKey.valid(); }

 private:
  UniqueHKey m_hKey;
};

}  // namespace utility
