/*
 * Starts programs and web pages with the desktop shell's token instead of the installer's own. The
 * start function can be swapped for tests: startWithShellToken copies the hook under a mutex,
 * calls it outside the lock, and uses process::startWithShellToken when the hook is empty.
 * openWebPage builds a rundll32 line through webPageCommandLine and starts it with the Windows
 * folder's explorer.exe as the token source. Folder lookups fall back to fixed defaults when the
 * system query fails.
 */
#include "utility/unelevated.h"

#include <windows.h>

#include <mutex>

#include "utility/log.h"
#include "utility/process.h"

namespace utility {
namespace unelevated {

namespace {

// Lines longer than this are refused, not truncated.
constexpr size_t kCommandLineMax = 1022;

std::mutex& startLock() {
  static std::mutex lock;
  return lock;
}

TokenStart& tokenStart() {
  static TokenStart start;
  return start;
}

// The query returns 0 on failure, and the needed size (at least MAX_PATH) when the buffer is too
// small. Only 0 < n < MAX_PATH is a complete path, and every other case takes the fallback.
std::wstring folder(UINT (WINAPI* query)(LPWSTR, UINT), const wchar_t* fallback) {
  wchar_t buf[MAX_PATH] = {0};
  UINT n = query(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(fallback);
}

}  // namespace

void setTokenStartForTests(TokenStart start) {
  std::lock_guard<std::mutex> guard(startLock());
  tokenStart() = std::move(start);
}

int startWithShellToken(const std::wstring& commandLine, const std::wstring& shellPath, const std::wstring& shellName) {
  TokenStart start;
  {
    std::lock_guard<std::mutex> guard(startLock());
    // The hook is copied under the lock and called after the lock is released. A slow hook, or one
    // that calls setTokenStartForTests, therefore neither blocks other callers nor deadlocks.
    start = tokenStart();
  }
  if (start) return start(commandLine, shellPath, shellName);
  return process::startWithShellToken(commandLine, shellPath, shellName);
}

std::wstring shellPath() { return folder(&GetWindowsDirectoryW, L"C:\\Windows") + L"\\explorer.exe"; }
std::wstring shellName() { return L"explorer.exe"; }

bool webPageCommandLine(const std::wstring& systemFolder, const std::wstring& address, std::wstring& out) {
  if (!isOpenableUrl(address) || systemFolder.empty()) return false;
  std::wstring line = L"\"" + systemFolder + L"\\rundll32.exe\" url.dll,FileProtocolHandler " + address;
  // The fixed text adds 44 characters. With "C:\Windows\System32" (19 characters) the line is 63
  // characters before the address, which leaves 959 characters for the address.
  if (line.size() > kCommandLineMax) return false;
  out = line;
  return true;
}

bool openWebPage(const std::wstring& address) {
  LOG_FUNCTION("utility::openUrl");
  std::wstring line;
  if (!webPageCommandLine(folder(&GetSystemDirectoryW, L"C:\\Windows\\System32"), address, line)) {
    LOGF(L"openUrl refused, not an http(s) address: [%s]", address.c_str());
    return false;
  }
  // A failed start leaves its reason in the last error, which the log reads.
  if (startWithShellToken(line, shellPath(), shellName()) != 0) {
    LOGF(L"page not opened: no start with the user's rights, error = %d [%s]",
         static_cast<int>(GetLastError()), address.c_str());
    return false;
  }
  return true;
}

}  // namespace unelevated
}  // namespace utility
