/*
 * Starts and inspects processes. shell launches through the shell with an optional elevation verb.
 * create uses CreateProcessW and hands back the process handle. execute waits on that handle and
 * reads the exit code. Toolhelp snapshots list processes with their sessions. startWithShellToken
 * finds the desktop shell of the current session and starts a command with a primary token
 * duplicated from it, so the child runs with that user's rights rather than this process's. Small
 * helpers check and open URLs, make named mutexes, bring a window forward and read the Windows
 * version.
 */
#include "utility/process.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include "utility/log.h"
#include "utility/unelevated.h"

namespace utility {

namespace process {

// The file is quoted so that a path with spaces stays one argument; params go in unchanged, so
// callers quote their own arguments. For C:\Program Files\a.exe and /S the result is "C:\Program
// Files\a.exe" /S.
std::wstring commandLine(const std::wstring& file, const std::wstring& params) {
  std::wstring cmd = L"\"" + file + L"\"";
  if (!params.empty()) cmd += L" " + params;
  return cmd;
}

// The runas verb, which asks for elevation, is chosen only above major version 5. Version 5 and
// below, and 0 when the version cannot be read, get open.
const wchar_t* shellVerb(bool runAs, unsigned majorVersion) {
  return runAs && majorVersion > 5 ? L"runas" : L"open";
}

bool shell(const std::wstring& file, const std::wstring& params, bool runAs, bool show) {
  LOG_FUNCTION("utility::process::shell");
  LOGF(L"shell filename = [%s], param = [%s], runas = %d, show = %d",
       file.c_str(), params.c_str(), runAs ? 1 : 0, show ? 1 : 0);
  const wchar_t* verb = shellVerb(runAs, usystem::majorVersion());
  HINSTANCE ret = ShellExecuteW(nullptr, verb, file.c_str(), params.c_str(), nullptr, show ? SW_SHOW : SW_HIDE);
  // Read at once after the call, before logging can change it.
  int lastError = static_cast<int>(GetLastError());
  LOGF(L"shellEx ret . lastError = %d", lastError);
  if (shellSucceeded(reinterpret_cast<INT_PTR>(ret))) return true;
  LOGF(L"shellEx failed!!! lastError = %d", lastError);
  return false;
}

HANDLE create(const std::wstring& file, const std::wstring& params, bool show, DWORD* processId,
              const std::wstring& currentFolder) {
  LOG_FUNCTION("utility::process::create");
  LOGF(L"createProcess filename = [%s], param = [%s], show = %d",
       file.c_str(), params.c_str(), show ? 1 : 0);
  std::wstring cmd = commandLine(file, params);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = show ? SW_SHOW : SW_HIDE;
  PROCESS_INFORMATION pi = {};
  // The application name is null, so the system takes the program from the quoted first token of
  // cmd. CreateProcessW may write into that buffer, hence the mutable copy. No handles are
  // inherited.
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      currentFolder.empty() ? nullptr : currentFolder.c_str(), &si, &pi)) {
    DWORD lastError = GetLastError();
    LOGF(L"createProcess failed!!! lastError = %d",
         static_cast<int>(lastError));
    SetLastError(lastError);  // execute reports it once more
    return nullptr;
  }
  UniqueHandle thread(pi.hThread);  // not needed: closed at once
  if (processId) *processId = pi.dwProcessId;
  // The caller owns the returned process handle and must close it.
  return pi.hProcess;
}

bool execute(const std::wstring& file, const std::wstring& params, bool show, DWORD timeoutMs) {
  LOG_FUNCTION("utility::process::execute");
  UniqueHandle process(create(file, params, show, nullptr));
  if (!process) {
    LOGF(L"execute failed!!! last error = %d",
         static_cast<int>(GetLastError()));
    return false;
  }
  // A zero timeout means start without waiting: success is only that the process was created.
  if (timeoutMs == 0) return true;
  switch (WaitForSingleObject(process.get(), timeoutMs)) {
    case WAIT_OBJECT_0: {
      // Stays -1 if GetExitCodeProcess fails, which counts as failure; only exit code 0 returns
      // true.
      DWORD exitCode = static_cast<DWORD>(-1);
      GetExitCodeProcess(process.get(), &exitCode);
      LOGF(L"execute exitcode = %d lastError = %d",
           static_cast<int>(exitCode), static_cast<int>(GetLastError()));
      return exitCode == 0;
    }
    case WAIT_TIMEOUT:
      LOGF(L"execute timeout!!!");
      return false;
    case WAIT_FAILED:
      LOGF(L"execute failed!!! lastError = %d",
           static_cast<int>(GetLastError()));
      return false;
    default:
      return false;
  }
}

// Adds to the caller's map without clearing it; a failed snapshot leaves the map as it was.
void getProcessRunningMac(ProcessMap& processes) {
  LOG_FUNCTION("utility::process::getProcessRunningMac");
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    LOGF(L"create tool help snapshot failed! err = %d",
         static_cast<int>(GetLastError()));
    return;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) {
    LOGF(L"process32First failed! err = %d",
         static_cast<int>(GetLastError()));
    return;
  }
  do {
    processes.insert(ProcessMap::value_type(entry.szExeFile, entry.th32ProcessID));
  } while (Process32NextW(snapshot.get(), &entry));
}

std::vector<ProcessEntry> listProcesses() {
  LOG_FUNCTION("utility::process::listProcesses");
  std::vector<ProcessEntry> out;
  UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    LOGF(L"create tool help snapshot failed! err = %d",
         static_cast<int>(GetLastError()));
    return out;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot.get(), &entry)) {
    LOGF(L"process32First failed! err = %d",
         static_cast<int>(GetLastError()));
    return out;
  }
  do {
    ProcessEntry e;
    e.name = entry.szExeFile;
    e.pid = entry.th32ProcessID;
    // A process whose session cannot be read is still listed but marked unknown, and idsInSession
    // then skips it.
    e.sessionKnown = ProcessIdToSessionId(entry.th32ProcessID, &e.session) != FALSE;
    out.push_back(e);
  } while (Process32NextW(snapshot.get(), &entry));
  return out;
}

// Names are compared exactly, with case.
std::vector<DWORD> idsInSession(const std::vector<ProcessEntry>& processes, const std::wstring& name, DWORD session) {
  std::vector<DWORD> ids;
  for (const ProcessEntry& e : processes)
    if (e.name == name && e.sessionKnown && e.session == session) ids.push_back(e.pid);
  return ids;
}

DWORD currentSession() {
  DWORD session = 0;
  // A failure reads as session 0, so it cannot be told apart from a real session 0.
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 0;
  return session;
}

namespace {

// Executable path of a process through its first module; empty when it cannot be read (for
// example a 64-bit process seen from this 32-bit one).
std::wstring firstModulePath(DWORD pid) {
  UniqueFileHandle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  if (!modules) return std::wstring();
  MODULEENTRY32W module = {};
  module.dwSize = sizeof(module);
  if (!Module32FirstW(modules.get(), &module)) return std::wstring();
  // wcsnlen stops at MAX_PATH characters in case the entry is not terminated.
  return std::wstring(module.szExePath, wcsnlen(module.szExePath, MAX_PATH));
}

// A process of this session that is the desktop shell, opened with full access; null when none.
HANDLE openShellProcess(const std::wstring& shellPath, const std::wstring& shellName) {
  const DWORD session = currentSession();
  for (const ProcessEntry& e : listProcesses()) {
    if (!e.sessionKnown || e.session != session) continue;
    // Processes that refuse full access are skipped before their path is read.
    UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, e.pid));
    if (!process) continue;
    std::wstring path = firstModulePath(e.pid);
    // When the module path is unreadable, the bare executable name stands in, which is why a match
    // on shellName alone is accepted.
    if (path.empty()) path = e.name;
    // release hands the open handle to the caller; every other handle closes at the end of its
    // iteration.
    if (path == shellPath || path == shellName) return process.release();
  }
  return nullptr;
}

}  // namespace

// Returns 0 on success and -1 on failure, with the reason in the last error: ERROR_NOT_FOUND when
// no shell process matched, ERROR_PROC_NOT_FOUND when the function is missing, otherwise the
// failing call's own error.
int startWithShellToken(const std::wstring& commandLine, const std::wstring& shellPath, const std::wstring& shellName) {
  UniqueHandle shellProcess(openShellProcess(shellPath, shellName));
  if (!shellProcess) {
    SetLastError(ERROR_NOT_FOUND);
    return -1;
  }
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(shellProcess.get(), TOKEN_DUPLICATE, &rawToken)) return -1;
  UniqueHandle shellToken(rawToken);
  HANDLE rawPrimary = nullptr;
  // CreateProcessWithTokenW needs a primary token, so the shell's token is duplicated as one.
  if (!DuplicateTokenEx(shellToken.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                        &rawPrimary))
    return -1;
  UniqueHandle token(rawPrimary);

  using CreateWithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                           LPPROCESS_INFORMATION);
  // Looked up at run time, so the program still loads where advapi32 lacks
  // CreateProcessWithTokenW.
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  if (!advapi) advapi = LoadLibraryW(L"advapi32.dll");
  auto createWithToken = advapi ? reinterpret_cast<CreateWithTokenFn>(reinterpret_cast<void*>(
                                      GetProcAddress(advapi, "CreateProcessWithTokenW")))
                                : nullptr;
  if (!createWithToken) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return -1;
  }
  std::wstring cmd = commandLine;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // LOGON_WITH_PROFILE loads the user's profile for the child. The command line goes in a mutable
  // copy because the call may modify it.
  if (!createWithToken(token.get(), LOGON_WITH_PROFILE, nullptr, &cmd[0], 0, nullptr, nullptr, &si, &pi)) return -1;
  // Both handles close on return, so the caller gets no handle to the started process.
  const UniqueHandle thread(pi.hThread);
  const UniqueHandle process(pi.hProcess);
  return 0;
}

}  // namespace process

bool isOpenableUrl(const std::wstring& url) {
  static const wchar_t* const kSchemes[] = {L"http://", L"https://"};
  size_t rest = 0;
  for (const wchar_t* scheme : kSchemes) {
    size_t n = wcslen(scheme);
    if (url.size() > n && _wcsnicmp(url.c_str(), scheme, n) == 0) {
      rest = n;
      break;
    }
  }
  if (rest == 0) return false;
  for (wchar_t c : url)
    if (c <= L' ' || c == 0x7F || c == L'"') return false;
  return true;
}

void openUrl(const std::wstring& url) {
  // With the user's rights (the desktop shell's token), never the installer's; no other browser is
  // tried by name.
  (void)unelevated::openWebPage(url);
}

HANDLE createNamedMutex(const std::wstring& name, bool takeOwnership, bool failIfExists) {
  UniqueHandle h(CreateMutexW(nullptr, takeOwnership ? TRUE : FALSE, name.c_str()));
  // With failIfExists, a mutex that already existed gives null, and h closes the handle that was
  // opened to it.
  if (h && failIfExists && GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
  return h.release();
}

void bringToFront(HWND hwnd) {
  if (!hwnd) return;
  if (IsIconic(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  // A topmost window is only shown. Any other window is raised, made topmost and at once
  // non-topmost, which puts it above other windows without leaving it topmost.
  if (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) {
    ShowWindow(hwnd, SW_SHOW);
    return;
  }
  SetForegroundWindow(hwnd);
  BringWindowToTop(hwnd);
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

namespace usystem {

unsigned majorVersion() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  // The extended structure is tried first; if the call refuses its size, the plain structure is
  // tried. 0 means the version could not be read.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    OSVERSIONINFOW plain = {};
    plain.dwOSVersionInfoSize = sizeof(plain);
    if (!GetVersionExW(&plain)) return 0;
    return plain.dwMajorVersion;
  }
  return info.dwMajorVersion;
}

void version(unsigned& major, unsigned& minor) {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    return;
  }
  OSVERSIONINFOW plain = {};
  plain.dwOSVersionInfoSize = sizeof(plain);
  if (GetVersionExW(&plain)) {
    major = plain.dwMajorVersion;
    minor = plain.dwMinorVersion;
  } else {
    major = minor = 0;
  }
}

// True for major version 6 and above.
bool isVistaOrLater() { return majorVersion() > 5; }

bool is64BitSystem() {
  SYSTEM_INFO si = {};
  using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  // Looked up at run time. When present, GetNativeSystemInfo reports the machine's real
  // architecture even to a 32-bit process under WOW64, where GetSystemInfo would report x86.
  auto fn = kernel ? reinterpret_cast<NativeInfoFn>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")))
                   : nullptr;
  if (fn)
    fn(&si);
  else
    GetSystemInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

}  // namespace usystem
}  // namespace utility
