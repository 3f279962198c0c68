// Limiting the DLL search: which kernel functions are called, and what the real system then loads.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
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
