// The installer's own boxes: the exit confirmation and the two error boxes. Each is a skinned
// window over the main window that deletes itself when its window is gone.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "framework/window_impl_base.h"
#include "telemetry/event_sinks.h"
#include "ui/message_box.h"

namespace msg {

// A box that owns itself: created by its open function, deleted after its window's last message.
class SelfOwnedBox : public framework::WindowImplBase {
 public:
  UINT getClassStyle() const override { return CS_HREDRAW | CS_VREDRAW; }
  void onFinalMessage(HWND hwnd) override;

 protected:
  SelfOwnedBox() = default;
  ~SelfOwnedBox() override = default;
  // Creates the window over `parent` (box styles), runs `prepare`, centres and shows it. False when
  // the window cannot be created (logged); the object is then gone.
  static bool openBox(SelfOwnedBox* box, HWND parent);
  // Runs after the window is gone, the object deleted; it must not touch the box.
  virtual std::function<void()> takeGoneAction() { return {}; }

 private:
  bool* finalRan_ = nullptr;
};

// The exit confirmation: "Yes" cancels the installation and ends the installer, "No" brings the
// main window back. At most one is open.
class DownloaderBox : public SelfOwnedBox {
 public:
  // Closes an open one first. Null when the window cannot be created.
  static DownloaderBox* open(HWND mainWindow, int downloadPercent);
  static DownloaderBox* current() { return current_; }

  std::wstring getWindowClassName() const override { return L"box"; }
  std::wstring getSkinFile() override { return L"downloaderbox.xml"; }
  void initWindow() override;
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  DownloaderBox(HWND mainWindow, int downloadPercent);
  ~DownloaderBox() override;
  void onYes();
  void releaseMainWindow();

  HWND main_;
  int percent_;
  bool exiting_ = false;
  ParentLock lock_;
  static DownloaderBox* current_;
};

// Shared by the download-error and install-error boxes: the model's install-error text (escaped)
// or the layout's text, the underlined contact link, the height rule.
class ErrorBoxBase : public SelfOwnedBox {
 public:
  void initWindow() override;

 protected:
  ErrorBoxBase();
  // Hides the box and asks for its close.
  void closeBox();
  // The user picked the contact link (before the community page opens).
  virtual void onContactPicked() {}
  // The events go to the environment's sinks.
  static telemetry::EventSinks sinks();
};

class QXDownloaderErrorBox : public ErrorBoxBase {
 public:
  // Called once the box is gone: whether "retry" was chosen.
  using ResultAction = std::function<void(bool retry)>;
  static QXDownloaderErrorBox* open(HWND parent, ResultAction result);

  std::wstring getWindowClassName() const override { return L"downloadErrorBox"; }
  std::wstring getSkinFile() override { return L"downloaderrorbox.xml"; }
  void initWindow() override;

 private:
  explicit QXDownloaderErrorBox(ResultAction result);
  std::function<void()> takeGoneAction() override;

  ResultAction result_;
  bool retry_ = false;
};

class QXInstallErrorBox : public ErrorBoxBase {
 public:
  // `closed` runs once the box is gone.
  static QXInstallErrorBox* open(HWND parent, std::function<void()> closed);

  std::wstring getWindowClassName() const override { return L"QXInstallErrorBox"; }
  std::wstring getSkinFile() override { return L"installbox.xml"; }
  void initWindow() override;

 private:
  explicit QXInstallErrorBox(std::function<void()> closed);
  std::function<void()> takeGoneAction() override { return closed_; }
  // Sends "installByHomePage3.0" at once.
  void onContactPicked() override;

  std::function<void()> closed_;
};

}  // namespace msg
