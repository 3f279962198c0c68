// Reading one string value through utility::RegKey, on a key of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "utility/reg_key.h"

using testsupport::LogCapture;
using utility::RegKey;

namespace {

// The same 64-bit view TestKey creates the key in, so reads reach the key that was written.
const REGSAM kRead64 = KEY_READ | KEY_WOW64_64KEY;

// HKCU\Software\OrvaneTest\<unique>, deleted with everything below it at the end.
class TestKey {
 public:
  // The process id and tick count make the key unique to this run; if creation fails the test
  // fails and key_ stays null.
  TestKey() {
    char name[96];
    snprintf(name, sizeof(name), "Software\\OrvaneTest\\reg_key_%lu_%lu", GetCurrentProcessId(), GetTickCount());
    path_ = name;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  // Deletes the whole test key. The shared parent is deleted too, but RegDeleteKeyA fails while
  // any subkey remains.
  ~TestKey() {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\OrvaneTest");  // only when no other test key is left
  }
  const std::string& path() const { return path_; }
  // The size includes the terminating NUL: L"abc" is stored as 8 bytes.
  void setWide(const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Writes the bytes exactly, adding no terminator; callers append '\0' where the value needs one.
  void setBytes(const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

 private:
  std::string path_;
  HKEY key_ = nullptr;
};

}  // namespace

TEST(RegKey, ReadsAStringValueWrittenThroughTheRegistryApi) {
  TestKey key;
  key.setWide(L"pcmac", L"0A1B2C3D4E5F_7788");
  // Binary data with a NUL in the middle, to show that RegRead stops at the first NUL.
  key.setBytes("embedded", REG_BINARY, std::string("left\0right", 10));
  key.setWide(L"empty", L"");

  LogCapture log;
  RegKey reg;
  // RegRegOpen returns the registry's own error code.
  ASSERT_EQ(reg.RegRegOpen(HKEY_CURRENT_USER, key.path(), kRead64), ERROR_SUCCESS);
  EXPECT_TRUE(reg.isOpen());
  std::string value = "unchanged";
  EXPECT_EQ(reg.RegRead("pcmac", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "0A1B2C3D4E5F_7788");
  EXPECT_EQ(reg.RegRead("embedded", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "left");  // up to the first NUL
  EXPECT_EQ(reg.RegRead("empty", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "");
  // Successful reads, even of an empty value, log nothing.
  EXPECT_TRUE(log.lines().empty()) << log.dump();

  value = "unchanged";
  // A missing value returns the system error and leaves the output as it was.
  EXPECT_EQ(reg.RegRead("absent", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(log.has(L"read reg lastError = 2", "utility::RegKey::RegRead")) << log.dump();
}

TEST(RegKey, AValueLongerThanTheBufferIsNotRead) {
  TestKey key;
  // 1023 characters plus NUL are 1024 bytes and are read; 1025 bytes give ERROR_MORE_DATA, 234.
  key.setBytes("fits", REG_SZ, std::string(1023, 'a') + '\0');
  key.setBytes("long", REG_SZ, std::string(1024, 'b') + '\0');
  RegKey reg;
  ASSERT_EQ(reg.RegRegOpen(HKEY_CURRENT_USER, key.path(), kRead64), ERROR_SUCCESS);
  std::string value;
  EXPECT_EQ(reg.RegRead("fits", value), ERROR_SUCCESS);
  EXPECT_EQ(value, std::string(1023, 'a'));
  LogCapture log;
  value = "unchanged";
  EXPECT_EQ(reg.RegRead("long", value), ERROR_MORE_DATA);
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(log.has(L"read reg lastError = 234")) << log.dump();
}

TEST(RegKey, AFailedOpenIsLoggedAndLaterReadsGiveMinusOne) {
  TestKey key;
  std::string missing = key.path() + "\\does not exist";
  LogCapture log;
  RegKey reg;
  // A failed open is logged with the path and the system error.
  EXPECT_EQ(reg.RegRegOpen(HKEY_CURRENT_USER, missing, kRead64), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(reg.isOpen());
  // Widening char by char is enough here because the path is plain ASCII.
  std::wstring wideMissing(missing.begin(), missing.end());
  EXPECT_TRUE(log.has(L"open reg = " + wideMissing + L", lastError = 2", "utility::RegKey::RegRegOpen"))
      << log.dump();

  std::string value = "unchanged";
  // With no key open, RegRead returns -1, not a system error, and logs the value it was asked for.
  EXPECT_EQ(reg.RegRead("pcmac", value), -1);
  EXPECT_EQ(value, "unchanged");
  EXPECT_TRUE(log.has(L"m_hKey is null, query reg = pcmac", "utility::RegKey::RegRead")) << log.dump();
}

TEST(RegKey, CloseReleasesTheKeyAndAFailedReopenLeavesNone) {
  TestKey key;
  key.setWide(L"pcmac", L"abc");
  RegKey reg;
  // Closing with nothing open must do nothing.
  reg.close();  // nothing open: nothing happens
  ASSERT_EQ(reg.RegRegOpen(HKEY_CURRENT_USER, key.path(), kRead64), ERROR_SUCCESS);
  reg.close();
  EXPECT_FALSE(reg.isOpen());
  std::string value;
  EXPECT_EQ(reg.RegRead("pcmac", value), -1);

  ASSERT_EQ(reg.RegRegOpen(HKEY_CURRENT_USER, key.path(), kRead64), ERROR_SUCCESS);
  // A failed open on an open RegKey also drops the key that was open before.
  EXPECT_NE(reg.RegRegOpen(HKEY_CURRENT_USER, key.path() + "\\missing", kRead64), ERROR_SUCCESS);
  EXPECT_FALSE(reg.isOpen());
  EXPECT_EQ(reg.RegRead("pcmac", value), -1);
}
