// The installation road of the plain stand-in window: download finished -> setup and
// configuration -> the emulator started and the window closed, or the install-error box.
#pragma once
#include <functional>

class DownloaderModel;
class PlainMainWindow;

// Fills the model's onDownloadFinished and onInstallFinished slots. `window` answers the
// current main window (null when there is none).
void bindInstallFlow(DownloaderModel* model, std::function<PlainMainWindow*()> window);
