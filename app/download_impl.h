// The session object: start-up after the log exists, the main window, the
// channel on which other processes reach this one, and the ordered shutdown.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "ui/main_frame.h"
#include "utility/archive.h"
#include "utility/window_ipc.h"
#include "utility/worker_thread.h"

class DownloadImpl : public utility::IWindowIPCHandle {
 public:
  DownloadImpl();
  ~DownloadImpl() override;

  [[nodiscard]] bool entrance(HINSTANCE instance, const wchar_t* commandLine);
  void showMainFrame();
  int onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM lParam) override;
  void shutdown();

  // Full path of the font registered by entrance, empty when none.
  const std::wstring& registeredFont() const { return registeredFont_; }
  CMainFrame* mainFrame() const { return mainFrame_; }

 private:
  void unpackFonts();
  void unpackOtherFonts();
  void setUpUiFramework(HINSTANCE instance);

  utility::WindowIPC channel_;
  // Unpacks the faces other than the language's once the main window is up (unpackOtherFonts).
  utility::WorkerThread otherFonts_;
  bool otherFontsLater_ = false;
  std::wstring languageFont_;  // the face entrance registers; the worker leaves it alone
  CMainFrame* mainFrame_ = nullptr;  // the window owns itself; cleared when it is gone
  std::wstring registeredFont_;
};

// Data folder "<AppData>\zivuzarazara_di\" and the font folder below it.
std::wstring dataFolder();
std::wstring fontFolder();
