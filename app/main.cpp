// Process entry: COM and sockets, data folder and log, the session, the
// message loop and the ordered shutdown.
#include <windows.h>
#include <winsock2.h>
#include <objbase.h>

#include "app/download_impl.h"
#include "app/startup_marks.h"
#include "framework/window_impl_base.h"
#include "utility/disk.h"
#include "utility/dispatcher.h"
#include "utility/dll_search.h"
#include "utility/log.h"
#include "utility/ufile.h"

#include <cstdlib>

// An exception that escapes ends the process. The runtime's default handler would first print the
// exception's demangled type to a console the installer does not have, and it brings the whole
// demangler into the executable; this one only ends the process.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPWSTR commandLine, int /*show*/) {
  // Before anything loads a DLL by name: the elevated installer is usually started from a Downloads
  // folder, where anyone may have left a DLL. The static imports are KnownDLLs only; every other DLL
  // is delay-loaded (cmake/delay_imports.cmake) and so found from here on in the system folder only.
  startup::mark("wWinMain entered");
  const utility::dll::SearchResult dllSearch = utility::dll::limitSearchToSystemFolder();
  // The drives' facts for the install-folder choice are gathered beside the first window's creation
  // (opening each volume took 10-15 ms of the UI thread under Wine).
  helper::disk::prefetchInstallDrives();
  // So is the skin archive's decoding, which the framework's set-up takes.
  DownloadImpl::prepareSkinArchive();
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  startup::mark("sockets started");

  std::wstring folder = dataFolder();
  common::installLogSink();
  // The UI dispatcher lives on this thread: workers post their results to it, and its timers run here.
  utility::Dispatcher::create();
  startup::mark("UI dispatcher created (the process's first window)");
  (void)utility::ufile::makeDir(folder);  // without it the log file cannot open; the installer still runs
  common::startLog(folder + L"downloader.log");
  LOGF_AT(38, L"\r\n\r\n start run");
  startup::mark("log started");
  if (dllSearch.limit != utility::dll::SearchLimit::systemFolderOnly || !dllSearch.safeSearchMode)
    LOGF_AT(39, L"dll search not limited to the system folder: %s, safe search mode %d",
         dllSearch.limit == utility::dll::SearchLimit::noCurrentFolder ? L"current folder removed" : L"unchanged",
         dllSearch.safeSearchMode ? 1 : 0);

  // The session lives until the process ends: its channel window may still receive messages.
  DownloadImpl session;
  if (!session.entrance(instance, commandLine)) {
    // No window exists; let the writer put the last lines on disk before leaving.
    (void)common::flushLog(2000);
    return 0;
  }

  // COM (the UI thread's apartment) once the window shows: nothing before needs it (the shell's
  // folder queries, the skin's memory streams and GDI+ do not), and ole32 is delay-loaded, so the
  // loading of ole32, oleaut32, combase and rpcrt4 and the apartment's set-up are no longer in the
  // way of the first window. Its users (the folder dialog, the taskbar list, the shortcuts, the
  // accessibility objects) all come after the window.
  const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  startup::mark("COM initialised");
  startup::logMarks();
  if (!comReady) {
    // Without an apartment the installer cannot go on; it ends as it always has, after the box.
    MessageBoxW(nullptr, L"error", L"error1", MB_OK);
  }

  MSG msg;
  while (comReady && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (framework::translateMessage(&msg)) continue;  // a skinned window's filter consumed it
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  if (!session.registeredFont().empty())
    RemoveFontResourceExW(session.registeredFont().c_str(), FR_PRIVATE, nullptr);
  session.shutdown();
  // Threads still running (none when every stop succeeded) end with the process here, after the
  // log is on disk; nothing is cleaned up after them.
  (void)common::flushLog(2000);
  LOGF(L"process end");
  (void)common::flushLog(1000);
  ExitProcess(0);
}
