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

// The system DLLs that other system DLLs load only when first used, loaded now from the system folder
// by full path and kept: Wine's loader takes such a load (ws2_32's and wininet's of iphlpapi, made
// by the first transfer) through the program's folder whatever the default directories say, so a DLL
// of that name left beside the installer would be loaded; already in memory, the system's copy is
// found by its name. False when one did not load.
bool loadLateSystemDlls();
// loadLateSystemDlls once for the process, by the first caller, whatever its thread; the others wait
// for it and get its result. Called by the network's entry points before their first system call
// (the connection query, the WinINet session, libcurl's set-up and handles), so that the loading
// (5-8 ms under Wine) falls on the worker that first uses the network, not on the UI thread.
bool ensureLateSystemDlls();

}  // namespace dll
}  // namespace utility
