/*
 * Lowers the process's DLL search exposure through whichever kernel32 functions this system
 * provides. limitSearch only applies the function pointers it is handed, so any combination can be
 * exercised. limitSearchToSystemFolder fills those pointers at run time. The iphlpapi preload is
 * done by full path exactly once, through a function-local static.
 */
#include "utility/dll_search.h"

#include <string>

#include "utility/log.h"

namespace utility {
namespace dll {

SearchResult limitSearch(const SearchFunctions& functions) {
  SearchResult result;
  // The else-if means SetDllDirectoryW is tried only when SetDefaultDllDirectories is missing or
  // returns FALSE. The safe search mode below is tried in either case.
  if (functions.setDefaultDllDirectories && functions.setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    result.limit = SearchLimit::systemFolderOnly;
  else if (functions.setDllDirectoryW && functions.setDllDirectoryW(L""))
    result.limit = SearchLimit::noCurrentFolder;
  if (functions.setSearchPathMode)
    result.safeSearchMode = functions.setSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE |
                                                        BASE_SEARCH_PATH_PERMANENT) != FALSE;
  return result;
}

namespace {
// A missing kernel32 handle or a missing export gives a null pointer, which limitSearch treats as
// an absent function.
template <typename F>
F kernelFunction(HMODULE kernel, const char* name) {
  // GetProcAddress's result is cast to the function's real type.
  return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}
}  // namespace

SearchResult limitSearchToSystemFolder() {
  // kernel32 is mapped into every process already; GetModuleHandle loads nothing.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  SearchFunctions functions;
  functions.setDefaultDllDirectories =
      kernelFunction<decltype(functions.setDefaultDllDirectories)>(kernel, "SetDefaultDllDirectories");
  functions.setDllDirectoryW = kernelFunction<decltype(functions.setDllDirectoryW)>(kernel, "SetDllDirectoryW");
  functions.setSearchPathMode = kernelFunction<decltype(functions.setSearchPathMode)>(kernel, "SetSearchPathMode");
  return limitSearch(functions);
}

bool loadLateSystemDlls() {
  LOG_FUNCTION("utility::dll::loadLateSystemDlls");
  static const wchar_t* const kLate[] = {L"iphlpapi.dll"};
  wchar_t folder[MAX_PATH] = {0};
  // GetSystemDirectoryW returns 0 on failure, or the size it would need when the buffer is too
  // small. Either case stops the load before any path is built.
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  bool all = true;
  for (const wchar_t* name : kLate) {
    const std::wstring path = std::wstring(folder, n) + L"\\" + name;
    if (!LoadLibraryW(path.c_str())) {  // kept loaded for the process's life
      LOGF(L"%s could not be loaded from the system folder, error = %d", name, static_cast<int>(GetLastError()));
      all = false;
    }
  }
  return all;
}

bool ensureLateSystemDlls() {
  // A function-local static is initialised once even with concurrent callers, so later callers get
  // the first result without loading again.
  static const bool loaded = loadLateSystemDlls();  // once, whichever thread comes first
  return loaded;
}

}  // namespace dll
}  // namespace utility
