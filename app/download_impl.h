// The session object: the one model of the run, start-up after the log exists, the main window, the
// channel on which other processes reach this one, and the ordered shutdown.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/main_frame.h"
#include "utility/archive.h"
#include "utility/window_ipc.h"
#include "utility/sequenced_worker.h"

class DownloaderModel;

class DownloadImpl : public utility::IWindowIPCHandle {
 public:
  // What the ordered shutdown stops after the window, in this order. The session's defaults do the
  // work (the model's shutdown, the event reporter's bounded stop, libcurl's global clean-up); tests
  // wrap them to see the order.
  struct ShutdownSteps {
    std::function<bool(DownloaderModel& model)> shutDownModel;  // true when every model worker ended
    std::function<void()> stopReporter;
    std::function<void()> cleanUpCurl;
  };

  // Makes the session's model, registers its analytics client for the process's events and binds
  // the boxes' readings to it.
  DownloadImpl();
  // Lets go of the boxes' readings and the analytics client before the model goes.
  ~DownloadImpl() override;
  DownloadImpl(const DownloadImpl&) = delete;
  DownloadImpl& operator=(const DownloadImpl&) = delete;

  // Starts the embedded skin archive's opening and decoding on a short thread of its own, for the
  // framework's set-up in entrance to take (framework::UiResources::prepareResourceArchive); called
  // by the process's entry first thing, so that it runs beside the first window's creation. Without
  // it the archive is opened when the framework is set up.
  static void prepareSkinArchive();
  [[nodiscard]] bool entrance(HINSTANCE instance, const wchar_t* commandLine);
  void showMainFrame();
  int onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM lParam) override;
  // The ordered shutdown, written only here: the window gone (hidden, destroyed: its game package
  // step stopped and its observer removed) and the font worker stopped, then the model's shutdown,
  // the reporter's stop, and, once every model worker ended, the model and libcurl's clean-up. A
  // model worker still running keeps the model and libcurl until the process ends.
  void shutdown();

  // The session's model; valid from construction until shutdown let go of it.
  DownloaderModel& model() const { return *model_; }
  bool hasModel() const { return model_ != nullptr; }
  ShutdownSteps& shutdownSteps() { return shutdownSteps_; }

  // Full path of the font registered by entrance, empty when none.
  const std::wstring& registeredFont() const { return registeredFont_; }
  CMainFrame* mainFrame() const { return mainFrame_; }

 private:
  void unpackFonts();
  void unpackOtherFonts();
  void setUpUiFramework(HINSTANCE instance);

  void bindBoxReadings();
  void releaseModel();

  std::unique_ptr<DownloaderModel> model_;
  ShutdownSteps shutdownSteps_;
  utility::WindowIPC channel_;
  // Unpacks the faces other than the language's once the main window is up (unpackOtherFonts).
  utility::SequencedWorker otherFonts_{"fonts"};
  bool otherFontsLater_ = false;
  std::wstring languageFont_;  // the face entrance registers; the worker leaves it alone
  CMainFrame* mainFrame_ = nullptr;  // the window owns itself; cleared when it is gone
  std::wstring registeredFont_;
};

// Data folder "<AppData>\zivuzarazara_di\" and the font folder below it.
std::wstring dataFolder();
std::wstring fontFolder();
