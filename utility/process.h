// Processes, mutexes and windows of the running system.
#pragma once
#include <windows.h>

#include <map>
#include <string>

#include "utility/unique_resource.h"

namespace utility {

// Owns one kernel handle (null and INVALID_HANDLE_VALUE both mean none) and closes it.
using ScopedHandle = UniqueHandle;

namespace process {

// `"file"` followed, when the parameters are not empty, by one blank and the parameters.
// The file is always quoted; the parameters are passed as the caller formatted them.
std::wstring commandLine(const std::wstring& file, const std::wstring& params);
// The shell verb: "runas" only when elevation is asked for on Vista or later (major > 5).
const wchar_t* shellVerb(bool runAs, unsigned majorVersion);
// ShellExecute reports success with a value greater than 32.
[[nodiscard]] inline bool shellSucceeded(INT_PTR result) { return result > 32; }

// Lets the shell open the file (elevated when asked and supported); does not wait.
[[nodiscard]] bool shell(const std::wstring& file, const std::wstring& params, bool runAs, bool show);
// Starts the program in a new console; the returned process handle belongs to the caller.
HANDLE create(const std::wstring& file, const std::wstring& params, bool show, DWORD* processId = nullptr);
// Starts the program and waits up to timeoutMs (0: no wait, INFINITE: no limit).
// True only when it started and, if waited for, ended with exit code 0. A time-out
// leaves the program running.
[[nodiscard]] bool execute(const std::wstring& file, const std::wstring& params, bool show, DWORD timeoutMs);

using ProcessMap = std::map<std::wstring, DWORD>;
// Adds every running process as executable name -> id; the first of equal names stays.
void getProcessRunningMac(ProcessMap& processes);

}  // namespace process

// True for an address the installer may hand to the default handler: an http:// or
// https:// address (scheme in any letter case) with something after the scheme and
// no blanks, control characters or double quotes.
[[nodiscard]] bool isOpenableUrl(const std::wstring& url);
// Opens an http(s) address with the default handler (Internet Explorer as fallback);
// anything else is refused and logged.
void openUrl(const std::wstring& url);

HANDLE createNamedMutex(const std::wstring& name, bool takeOwnership, bool failIfExists);
void bringToFront(HWND hwnd);

namespace usystem {
[[nodiscard]] bool isVistaOrLater();
unsigned majorVersion();
bool is64BitSystem();
}  // namespace usystem

}  // namespace utility
