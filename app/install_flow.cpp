/*
 * Chains the model's completion callbacks: a finished download runs the earlier handler, then
 * starts the installation; a finished installation starts the player and closes the window, or
 * shows the error box.
 */
#include "app/install_flow.h"

#include "model/downloader_model.h"
#include "ui/plain_main_window.h"

void bindInstallFlow(DownloaderModel* model, std::function<PlainMainWindow*()> window) {
  // The window's own reaction (its status line) stays; the installation follows it.
  model->onDownloadFinished = [model, shown = model->onDownloadFinished] {
    if (shown) shown();
    model->startInstall();
  };
  // The window is fetched at each call rather than bound once, so a window that is gone by then
  // reads as null and is skipped.
  model->onInstallFinished = [model, window](bool success) {
    PlainMainWindow* main = window();
    if (success) {
      model->runPlayerWithPackage();
      if (main && main->hwnd()) PostMessageW(main->hwnd(), WM_CLOSE, 0, 0);
    } else if (main) {
      main->showInstallErrorBox();
    }
  };
}
