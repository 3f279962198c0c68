// Limiting the DLL search: which kernel functions are called, and what the real system then loads.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <delayimp.h>

#include <atomic>
#include <thread>

#include "app/delay_fallbacks.h"
#include "support.h"
#include "support/dev_server_ports.h"
#include "utility/codec.h"
#include "utility/dll_search.h"

namespace dll = utility::dll;

namespace {

// What the fake kernel functions were called with, and what they answer.
struct Calls {
  std::vector<DWORD> defaultDirectories;
  std::vector<std::wstring> dllDirectory;
  std::vector<DWORD> searchPathMode;
  BOOL defaultAnswer = TRUE, dllDirectoryAnswer = TRUE, searchModeAnswer = TRUE;
};
Calls calls;

BOOL WINAPI fakeDefault(DWORD flags) {
  calls.defaultDirectories.push_back(flags);
  return calls.defaultAnswer;
}
BOOL WINAPI fakeDllDirectory(LPCWSTR path) {
  calls.dllDirectory.push_back(path ? path : L"(null)");
  return calls.dllDirectoryAnswer;
}
BOOL WINAPI fakeSearchMode(DWORD flags) {
  calls.searchPathMode.push_back(flags);
  return calls.searchModeAnswer;
}

TEST(DllSearch, UsesTheBestFunctionTheSystemHas) {
  struct Case {
    const char* name;
    bool hasDefault, hasDllDirectory, hasSearchMode;
    BOOL defaultAnswer, dllDirectoryAnswer;
    dll::SearchLimit limit;
    size_t defaultCalls, dllDirectoryCalls;
    bool safeMode;
  };
  const Case cases[] = {
      {"Windows 8 and later, Windows 7 with KB2533623", true, true, true, TRUE, TRUE,
       dll::SearchLimit::systemFolderOnly, 1, 0, true},
      {"Windows 7 without the update, Vista SP1", false, true, true, TRUE, TRUE,
       dll::SearchLimit::noCurrentFolder, 0, 1, true},
      {"SetDefaultDllDirectories refuses", true, true, true, FALSE, TRUE,
       dll::SearchLimit::noCurrentFolder, 1, 1, true},
      {"XP SP1 and SP2 (no safe search mode switch)", false, true, false, TRUE, TRUE,
       dll::SearchLimit::noCurrentFolder, 0, 1, false},
      {"nothing available", false, false, false, TRUE, TRUE, dll::SearchLimit::unchanged, 0, 0, false},
      {"everything refuses", true, true, true, FALSE, FALSE, dll::SearchLimit::unchanged, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = Calls();
    calls.defaultAnswer = c.defaultAnswer;
    calls.dllDirectoryAnswer = c.dllDirectoryAnswer;
    dll::SearchFunctions functions;
    if (c.hasDefault) functions.setDefaultDllDirectories = fakeDefault;
    if (c.hasDllDirectory) functions.setDllDirectoryW = fakeDllDirectory;
    if (c.hasSearchMode) functions.setSearchPathMode = fakeSearchMode;
    const dll::SearchResult result = dll::limitSearch(functions);
    EXPECT_EQ(result.limit, c.limit);
    EXPECT_EQ(result.safeSearchMode, c.safeMode);
    ASSERT_EQ(calls.defaultDirectories.size(), c.defaultCalls);
    if (c.defaultCalls) {
      EXPECT_EQ(calls.defaultDirectories[0], DWORD(LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    ASSERT_EQ(calls.dllDirectory.size(), c.dllDirectoryCalls);
    if (c.dllDirectoryCalls) {
      EXPECT_EQ(calls.dllDirectory[0], L"");  // the empty string, not null
    }
    ASSERT_EQ(calls.searchPathMode.size(), c.hasSearchMode ? 1u : 0u);
    if (c.hasSearchMode) {
      EXPECT_EQ(calls.searchPathMode[0], DWORD(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT));
    }
  }
}

TEST(DllSearch, SearchPathModeRefusalIsReported) {
  calls = Calls();
  calls.searchModeAnswer = FALSE;
  dll::SearchFunctions functions;
  functions.setDefaultDllDirectories = fakeDefault;
  functions.setSearchPathMode = fakeSearchMode;
  const dll::SearchResult result = dll::limitSearch(functions);
  EXPECT_EQ(result.limit, dll::SearchLimit::systemFolderOnly);
  EXPECT_FALSE(result.safeSearchMode);
}

// What the delay-load helper gets on Windows XP for the functions it lacks (app/delay_fallbacks.c).
TEST(DelayFallbacks, StandInsForWhatXpLacks) {
  for (const char* name : {"GetTickCount64", "InitializeCriticalSectionEx", "AcquireSRWLockExclusive",
                           "ReleaseSRWLockExclusive", "inet_pton", "inet_ntop"})
    EXPECT_NE(orvane_delay_fallback(name), nullptr) << name;
  // Shlwapi's memory stream: by ordinal 12 where the name is missing (the same function).
  HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
  ASSERT_NE(shlwapi, nullptr);
  EXPECT_EQ(orvane_delay_fallback("SHCreateMemStream"), GetProcAddress(shlwapi, MAKEINTRESOURCEA(12)));
  EXPECT_EQ(GetProcAddress(shlwapi, MAKEINTRESOURCEA(12)), GetProcAddress(shlwapi, "SHCreateMemStream"));
  for (const char* name : {"CreateFileW", "InternetOpenW", "getaddrinfo", "", "GetTickCount64x"})
    EXPECT_EQ(orvane_delay_fallback(name), nullptr) << name;
  EXPECT_EQ(orvane_delay_fallback(nullptr), nullptr);

  // The failure hook hands the stand-in out for a missing function only.
  ASSERT_NE(__pfnDliFailureHook2, nullptr);
  DelayLoadInfo info = {};
  info.cb = sizeof(info);
  info.szDll = "kernel32.dll";
  info.dlp.fImportByName = TRUE;
  info.dlp.szProcName = "GetTickCount64";
  EXPECT_EQ(__pfnDliFailureHook2(dliFailGetProc, &info), orvane_delay_fallback("GetTickCount64"));
  EXPECT_EQ(__pfnDliFailureHook2(dliFailLoadLib, &info), nullptr);
  info.dlp.fImportByName = FALSE;
  info.dlp.dwOrdinal = 7;
  EXPECT_EQ(__pfnDliFailureHook2(dliFailGetProc, &info), nullptr);

  auto tick64 = reinterpret_cast<ULONGLONG(WINAPI*)()>(orvane_delay_fallback("GetTickCount64"));
  const ULONGLONG t = tick64();
  EXPECT_LE(t - GetTickCount(), 1000u);

  auto initEx = reinterpret_cast<BOOL(WINAPI*)(LPCRITICAL_SECTION, DWORD, DWORD)>(
      orvane_delay_fallback("InitializeCriticalSectionEx"));
  CRITICAL_SECTION section;
  ASSERT_TRUE(initEx(&section, 4000, 0));
  EnterCriticalSection(&section);
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);

  // The exclusive lock keeps two threads apart.
  auto acquire = reinterpret_cast<VOID(WINAPI*)(PSRWLOCK)>(orvane_delay_fallback("AcquireSRWLockExclusive"));
  auto release = reinterpret_cast<VOID(WINAPI*)(PSRWLOCK)>(orvane_delay_fallback("ReleaseSRWLockExclusive"));
  SRWLOCK lock = SRWLOCK_INIT;
  long counter = 0;  // incremented in two steps, so that a lost update shows
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      acquire(&lock);
      const long seen = counter;
      if (i % 64 == 0) SwitchToThread();
      counter = seen + 1;
      release(&lock);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(lock.Ptr, nullptr);

  auto pton = reinterpret_cast<INT(WINAPI*)(INT, PCSTR, PVOID)>(orvane_delay_fallback("inet_pton"));
  unsigned char address[16] = {0};
  EXPECT_EQ(pton(AF_INET, "127.0.0.1", address), 0);  // not an address literal: resolved by name
}

// DLLs named like the system's, left in the folder the installer starts from (a Downloads folder):
// the installer loads none of them. Wine prefers its own DLLs anyway; "native first" for these names
// (per program, see WineOverrides) makes it search the folders as Windows does, which the control run
// shows: a program that does not limit its search (a copy of this test program, running only
// PlantedDllsControl) loads the copy beside itself. (An installer without the limit fails here: it
// loads the planted wininet and iphlpapi and dies at the first missing function.)
const wchar_t* const kPlanted[] = {L"msimg32", L"usp10", L"wininet", L"gdiplus", L"iphlpapi",
                                   L"crypt32", L"bcrypt",  L"secur32"};

TEST(PlantedDllsControl, AProgramThatDoesNotLimitItsSearchLoadsThem) {
  const std::wstring beside = testsupport::exeFolder() + L"msimg32.dll";
  if (GetFileAttributesW(beside.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "run by PlantedDlls only";
  HMODULE module = LoadLibraryW(L"msimg32.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "orvane_probe_answer"), nullptr) << "the system's msimg32 was loaded";
}

// Wine's per-program DLL overrides (HKCU\Software\Wine\AppDefaults\<program>\DllOverrides): the
// planted names "native first" for the two copies started from the planted folder only.
class WineOverrides {
 public:
  WineOverrides(std::vector<std::wstring> programs, const std::vector<std::wstring>& dlls)
      : programs_(std::move(programs)) {
    for (const std::wstring& program : programs_) {
      HKEY key = nullptr;
      const std::wstring path = L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides";
      if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
          ERROR_SUCCESS)
        continue;
      for (const std::wstring& dll : dlls)
        RegSetValueExW(key, dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native,builtin"),
                       sizeof(L"native,builtin"));
      RegCloseKey(key);
    }
  }
  ~WineOverrides() {
    for (const std::wstring& program : programs_)
      RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + program).c_str());
  }

 private:
  std::vector<std::wstring> programs_;
};

TEST(PlantedDlls, TheInstallerLoadsNoneOfThem) {
  testsupport::TempDir dir;
  const std::wstring probe = testsupport::exeFolder() + L"orvane_probe.dll";
  for (const wchar_t* name : kPlanted)
    ASSERT_TRUE(CopyFileW(probe.c_str(), dir.file(std::wstring(name) + L".dll").c_str(), FALSE));
  const std::wstring installer = dir.file(L"planted_installer.exe");
  const std::wstring control = dir.file(L"planted_control.exe");
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"OrvaneInstaller.exe").c_str(), installer.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"dll_search_tests.exe").c_str(), control.c_str(), FALSE));
  WineOverrides overrides({L"planted_installer.exe", L"planted_control.exe"},
                          std::vector<std::wstring>(std::begin(kPlanted), std::end(kPlanted)));
  // The installer's queries go to loopback ports nobody listens on, not to the profile's fixed ports.
  testsupport::pointInstallersAt({});

  {
    testsupport::Child child;
    ASSERT_TRUE(child.start(control, L"--gtest_filter=PlantedDllsControl.*"));
    EXPECT_EQ(child.wait(60000), 0);
    EXPECT_NE(GetFileAttributesW(dir.file(L"msimg32.dll.loaded").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the control did not load the planted DLL: the test could not tell";
    DeleteFileW(dir.file(L"msimg32.dll.loaded").c_str());
  }

  // The installer: through its main window (skin drawn with GDI+, msimg32, Uniscribe), then closed.
  testsupport::Child installer_process;
  ASSERT_TRUE(installer_process.start(installer));
  HWND main = nullptr;
  EXPECT_TRUE(testsupport::waitUntil([&] { return (main = FindWindowW(L"cmainframe", nullptr)) != nullptr; }, 30000));
  if (main) {
    Sleep(2000);  // the first paint and the version query's first attempts
    PostMessageW(main, WM_CLOSE, 0, 0);
  }
  if (installer_process.wait(30000) == -1000) installer_process.kill();
  for (const wchar_t* name : kPlanted) {
    const std::wstring marker = dir.file(std::wstring(name) + L".dll.loaded");
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << utility::toUtf8(name) << " was loaded";
  }
}

// On the real system (this process keeps the limit; the test runs last in this program): a DLL in
// the program's own folder is found before the limit and not after it, and system DLLs still load,
// among them the delay-loaded ones.
TEST(DllSearchZ, ThenTheProgramFolderIsNoLongerSearched) {
  const std::wstring beside = testsupport::exeFolder() + L"orvane_probe.dll";
  ASSERT_NE(GetFileAttributesW(beside.c_str()), INVALID_FILE_ATTRIBUTES) << "fixture missing";

  HMODULE before = LoadLibraryW(L"orvane_probe.dll");
  ASSERT_NE(before, nullptr) << "the program's folder is searched by default";
  FreeLibrary(before);
  ASSERT_EQ(GetModuleHandleW(L"orvane_probe.dll"), nullptr);

  const dll::SearchResult result = dll::limitSearchToSystemFolder();
  EXPECT_EQ(result.limit, dll::SearchLimit::systemFolderOnly);
  EXPECT_TRUE(result.safeSearchMode);

  SetLastError(0);
  HMODULE after = LoadLibraryW(L"orvane_probe.dll");
  EXPECT_EQ(after, nullptr) << "a DLL beside the program was loaded after the limit";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  if (after) FreeLibrary(after);

  for (const wchar_t* system : {L"usp10.dll", L"wininet.dll", L"gdiplus.dll", L"bcrypt.dll"}) {
    HMODULE module = LoadLibraryW(system);
    EXPECT_NE(module, nullptr) << utility::toUtf8(system);
    if (module) FreeLibrary(module);
  }
}

}  // namespace
