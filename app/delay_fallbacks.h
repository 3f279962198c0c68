/* Stand-ins for the functions Windows XP lacks (app/delay_fallbacks.c). */
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The stand-in for a function the delay-load helper could not find; null when there is none. */
FARPROC orvane_delay_fallback(const char* function);

#ifdef __cplusplus
}
#endif
