// Where the process looks for DLLs that it (or a delay-import stub) loads by name.
#pragma once
#include <windows.h>

namespace utility {
namespace dll {

// The kernel functions that limit the search, as far as this system has them (null: missing).
struct SearchFunctions {
  BOOL(WINAPI* setDefaultDllDirectories)(DWORD) = nullptr;  // Windows 8; Windows 7 with KB2533623
  BOOL(WINAPI* setDllDirectoryW)(LPCWSTR) = nullptr;        // Windows XP SP1
  BOOL(WINAPI* setSearchPathMode)(DWORD) = nullptr;         // Windows XP SP3, Vista SP1
};

enum class SearchLimit {
  systemFolderOnly,  // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) took effect
  noCurrentFolder,   // fall-back: SetDllDirectoryW(L"") removed the current folder from the search
  unchanged,         // neither was available or both failed
};

struct SearchResult {
  SearchLimit limit = SearchLimit::unchanged;
  bool safeSearchMode = false;  // SetSearchPathMode(safe mode, permanent) took effect
};

// Limits the DLL search with what `functions` offers: LOAD_LIBRARY_SEARCH_SYSTEM32 as the default
// search; where that is missing or fails, the current folder is taken out of the search; and
// SearchPath's safe mode (current folder after the system folders), permanently.
SearchResult limitSearch(const SearchFunctions& functions);

// The same with the functions of this system's kernel32, looked up at run time so that the
// executable loads where they are missing. Called first thing in wWinMain, before any DLL is loaded
// by name (the delay-loaded DLLs are loaded at their first use, afterwards).
SearchResult limitSearchToSystemFolder();

}  // namespace dll
}  // namespace utility
