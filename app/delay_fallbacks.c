/* Stand-ins for the few kernel32, ws2_32 and shlwapi functions that Windows XP lacks and that the runtime
 * libraries (libcurl, winpthreads) call. cmake/delay_imports.cmake resolves those functions at their
 * first call instead of at load time, so that the installer loads on XP far enough to show its "not
 * supported" box; when a lookup fails there, the delay-load helper asks the failure hook below, which
 * hands out the stand-in. Vista and later have every one of them, and the hook is never asked. */
#include <winsock2.h>
#include <windows.h>
#include <delayimp.h>
#include <string.h>

#include "app/delay_fallbacks.h"

static ULONGLONG WINAPI tickCount64(void) { return GetTickCount(); } /* wraps after 49.7 days */

static BOOL WINAPI initializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD flags) {
  (void)flags;
  return InitializeCriticalSectionAndSpinCount(section, spinCount);
}

/* An exclusive-only slim lock: SRWLOCK_INIT is a null pointer; taken is 1. */
static VOID WINAPI acquireSrwLockExclusive(PSRWLOCK lock) {
  while (InterlockedCompareExchangePointer(&lock->Ptr, (PVOID)1, NULL) != NULL) Sleep(0);
}

static VOID WINAPI releaseSrwLockExclusive(PSRWLOCK lock) { InterlockedExchangePointer(&lock->Ptr, NULL); }

/* No address literals on XP: host names still resolve through getaddrinfo. */
static INT WINAPI inetPton(INT family, PCSTR text, PVOID out) {
  (void)family;
  (void)text;
  (void)out;
  return 0;
}

static PCSTR WINAPI inetNtop(INT family, const VOID* address, PSTR buffer, size_t size) {
  (void)family;
  (void)address;
  (void)buffer;
  (void)size;
  return NULL;
}

/* Shlwapi exports SHCreateMemStream by name from Vista on; XP has it as ordinal 12 only. */
static FARPROC memStreamByOrdinal(void) {
  HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
  return shlwapi ? GetProcAddress(shlwapi, (LPCSTR)(ULONG_PTR)12) : NULL;
}

FARPROC orvane_delay_fallback(const char* function) {
  static const struct {
    const char* name;
    FARPROC stand_in;
  } table[] = {
      {"GetTickCount64", (FARPROC)tickCount64},
      {"InitializeCriticalSectionEx", (FARPROC)initializeCriticalSectionEx},
      {"AcquireSRWLockExclusive", (FARPROC)acquireSrwLockExclusive},
      {"ReleaseSRWLockExclusive", (FARPROC)releaseSrwLockExclusive},
      {"inet_pton", (FARPROC)inetPton},
      {"inet_ntop", (FARPROC)inetNtop},
  };
  size_t i;
  if (!function) return NULL;
  if (strcmp(function, "SHCreateMemStream") == 0) return memStreamByOrdinal();
  for (i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
    if (strcmp(function, table[i].name) == 0) return table[i].stand_in;
  return NULL;
}

/* A function that is missing and has no stand-in still fails as the helper makes it fail
 * (an exception at that call). */
static FARPROC WINAPI delayLoadFailure(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliFailGetProc || !info || !info->dlp.fImportByName) return NULL;
  return orvane_delay_fallback(info->dlp.szProcName);
}

PfnDliHook __pfnDliFailureHook2 = delayLoadFailure;
