// Processes, mutexes and windows of the running system.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "utility/unique_resource.h"

namespace utility {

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
// Starts the program in a new console; the returned process handle belongs to the caller. An empty
// `currentFolder` keeps the installer's own.
HANDLE create(const std::wstring& file, const std::wstring& params, bool show, DWORD* processId = nullptr,
              const std::wstring& currentFolder = std::wstring());
// Starts the program and waits up to timeoutMs (0: no wait, INFINITE: no limit).
// True only when it started and, if waited for, ended with exit code 0. A time-out
// leaves the program running.
[[nodiscard]] bool execute(const std::wstring& file, const std::wstring& params, bool show, DWORD timeoutMs);

using ProcessMap = std::map<std::wstring, DWORD>;
// Adds every running process as executable name -> id; the first of equal names stays.
void getProcessRunningMac(ProcessMap& processes);

// One entry of the system's process list with the session the process runs in.
struct ProcessEntry {
  std::wstring name;  // executable name without a path
  DWORD pid = 0;
  bool sessionKnown = false;
  DWORD session = 0;
};
// Every running process (an unreadable list is logged as by getProcessRunningMac).
std::vector<ProcessEntry> listProcesses();
// Ids of the processes named exactly `name` (case-sensitive) that run in `session`, in list
// order; a process whose session is unknown is never included.
std::vector<DWORD> idsInSession(const std::vector<ProcessEntry>& processes, const std::wstring& name, DWORD session);
// The calling process's session.
DWORD currentSession();

// Starts `commandLine` with a primary token duplicated from the desktop shell of the caller's
// session: the first process of that session, openable with full access, whose executable path
// (first module; its list name when the module cannot be read) equals `shellPath` or `shellName`.
// 0 on success, -1 when no shell, token or CreateProcessWithTokenW was available or the start failed
// (the system's last error then tells why). Every handle is closed.
int startWithShellToken(const std::wstring& commandLine, const std::wstring& shellPath, const std::wstring& shellName);

}  // namespace process

// True for an address the installer may hand to the default handler: an http:// or
// https:// address (scheme in any letter case) with something after the scheme and
// no blanks, control characters or double quotes.
[[nodiscard]] bool isOpenableUrl(const std::wstring& url);
// Opens an http(s) address with the default handler, with the user's rights (unelevated::openWebPage);
// anything else is refused and logged.
void openUrl(const std::wstring& url);

HANDLE createNamedMutex(const std::wstring& name, bool takeOwnership, bool failIfExists);
void bringToFront(HWND hwnd);

namespace usystem {
[[nodiscard]] bool isVistaOrLater();
unsigned majorVersion();
// Major and minor version as the system reports them to this program.
void version(unsigned& major, unsigned& minor);
bool is64BitSystem();
}  // namespace usystem

}  // namespace utility
