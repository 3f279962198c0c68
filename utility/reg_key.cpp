/*
 * Implements the two RegKey calls. RegRegOpen opens into a local holder and moves it into m_hKey
 * only on success, so a failed open leaves the object without a key. RegRead needs that key and
 * copies a string value out of a fixed stack buffer.
 */
#include "utility/reg_key.h"

#include "utility/codec.h"
#include "utility/log.h"

namespace utility {

LONG RegKey::RegRegOpen(HKEY root, const std::string& path, REGSAM access) {
  LOG_FUNCTION("utility::RegKey::RegRegOpen");
  // The held key is closed before the attempt, so even a failed open leaves none.
  close();
  UniqueHKey key;
  LONG rc = RegOpenKeyExA(root, path.c_str(), 0, access, key.put());
  if (rc != ERROR_SUCCESS) {
    // The registry functions return their error instead of setting the thread's last error.
    LOGF(L"open reg = %s, lastError = %d", toWide(path).c_str(),
         static_cast<int>(rc));
    return rc;
  }
  m_hKey = std::move(key);
  return rc;
}

LONG RegKey::RegRead(const std::string& name, std::string& value) {
  LOG_FUNCTION("utility::RegKey::RegRead");
  if (!m_hKey) {
    LOGF(L"m_hKey is null, query reg = %s", toWide(name).c_str());
    return kNotOpen;
  }
  char data[kValueBufferBytes] = {0};
  DWORD size = sizeof(data);
  LONG rc = RegQueryValueExA(m_hKey.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  if (rc != ERROR_SUCCESS) {
    LOGF(L"read reg lastError = %d", static_cast<int>(rc));
    return rc;
  }
  // The size is clamped to the buffer before the scan. The text then ends at the first NUL: data
  // "abc\0" with size 4 gives "abc". A value with no NUL keeps all its bytes.
  if (size > sizeof(data)) size = sizeof(data);
  size_t len = 0;
  while (len < size && data[len] != '\0') ++len;
  value.assign(data, len);
  return rc;
}

}  // namespace utility
