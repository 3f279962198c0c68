// A plain, unskinned main window: a title, a short text and a close button.
// It stands in until the skinned main window exists; closing it ends the installer.
#pragma once
#include <windows.h>

class PlainMainWindow {
 public:
  static constexpr const wchar_t* kClassName = L"OrvanePlainMainWindow";

  bool create(HINSTANCE instance, DWORD style, HICON icon);
  HWND hwnd() const { return hwnd_; }
  void centre();
  // The install-error box (a plain stand-in): created on first use, owned by this window and
  // centred on it, then shown and activated; later calls show the same box again.
  void showInstallErrorBox();
  HWND installErrorBox() const { return installErrorBox_; }
  int installErrorBoxShows() const { return installErrorBoxShows_; }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;
  HWND closeButton_ = nullptr;
  HWND installErrorBox_ = nullptr;
  int installErrorBoxShows_ = 0;
};
