// The session object: start-up after the log exists, the main window, the
// channel on which other processes reach this one, and the ordered shutdown.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "ui/plain_main_window.h"
#include "utility/archive.h"
#include "utility/window_ipc.h"

enum : UINT {
  IPC_MSG_SHOW_MAIN = 11123,
  IPC_MSG_INSTALL_ERROR = 11124,
  IPC_MSG_INSTALL_SUCCESS = 11125,
};

// What the UI framework is handed at start-up.
struct UiSetup {
  HINSTANCE instance = nullptr;
  std::wstring currentLanguage;
  std::wstring resourceFolder;
  const void* archiveData = nullptr;
  size_t archiveSize = 0;
};

class DownloadImpl : public utility::IWindowIPCHandle {
 public:
  DownloadImpl();
  ~DownloadImpl() override;

  bool entrance(HINSTANCE instance, const wchar_t* commandLine);
  void showMainFrame();
  int onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM lParam) override;
  void shutdown();

  // Full path of the font registered by entrance, empty when none.
  const std::wstring& registeredFont() const { return registeredFont_; }
  const UiSetup& uiSetup() const { return uiSetup_; }
  const utility::SevenZipArchive& skinArchive() const { return skin_; }
  PlainMainWindow* mainFrame() const { return mainFrame_.get(); }

 private:
  void unpackFonts();

  utility::WindowIPC channel_;
  std::unique_ptr<PlainMainWindow> mainFrame_;
  std::wstring registeredFont_;
  UiSetup uiSetup_;
  utility::SevenZipArchive skin_;
};

// Data folder "<AppData>\zivuzarazara_di\" and the font folder below it.
std::wstring dataFolder();
std::wstring fontFolder();
