// A plain, unskinned main window: a title, "Install", a status line fed by the model's download
// notifications, "Retry" after a failed download, and a close button. It stands in until the
// skinned main window exists; closing it ends the installer. Nothing runs the package yet.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

class DownloaderModel;

class PlainMainWindow {
 public:
  static constexpr const wchar_t* kClassName = L"OrvanePlainMainWindow";
  static constexpr int kInstallId = 1001;  // -> startDownloadPlayer(true)
  static constexpr int kRetryId = 1002;    // shown after a failed download; the same request
  static constexpr int kCloseId = 1003;

  // Creates the window and takes the model's download notifications (the process model by default).
  bool create(HINSTANCE instance, DWORD style, HICON icon, DownloaderModel* model = nullptr);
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

  void attach(DownloaderModel* model);
  void setStatus(const std::wstring& text);
  void startDownload();

  HWND hwnd_ = nullptr;
  HWND closeButton_ = nullptr;
  HWND installButton_ = nullptr;
  HWND retryButton_ = nullptr;
  HWND status_ = nullptr;
  DownloaderModel* model_ = nullptr;
  HWND installErrorBox_ = nullptr;
  int installErrorBoxShows_ = 0;
};
