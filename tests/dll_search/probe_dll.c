/* A DLL that lives only in the test programs' folder: found by a plain LoadLibrary while the
 * program's folder is searched, never once the search is limited to the system folder. */
#include <windows.h>

__declspec(dllexport) int orvane_probe_answer(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
