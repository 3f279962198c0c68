/* A DLL that lives only in the test programs' folder: found by a plain LoadLibrary while the
 * program's folder is searched, never once the search is limited to the system folder. Copies of it
 * stand for DLLs someone left beside the installer: when loaded, it creates "<its own path>.loaded". */
#include <windows.h>

__declspec(dllexport) int orvane_probe_answer(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 8] = {0};
    DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcatW(path, L".loaded");
      HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return TRUE;
}
