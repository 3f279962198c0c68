// Processes, mutexes and windows of the running system.
#pragma once
#include <windows.h>

#include <string>

namespace utility {

HANDLE createNamedMutex(const std::wstring& name, bool takeOwnership, bool failIfExists);
void bringToFront(HWND hwnd);

namespace usystem {
bool isVistaOrLater();
unsigned majorVersion();
bool is64BitSystem();
}  // namespace usystem

}  // namespace utility
