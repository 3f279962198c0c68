/*
 * SystemEnvironment carries out the environment interface by passing each call on to the file and
 * disk helpers, plain Win32 calls, the message box module, a taskbar progress object it owns, or
 * the session's DownloaderModel, which it holds by reference. It keeps no other state. The model's
 * long operations are one-line forwards, so their timing and notifications are the model's. The
 * box openers hand back the box's window or null, and the model's lambdas for the game package
 * step are built fresh on each gamePackageOptions call.
 */
#include "ui/main_frame_env.h"

#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "ui/box_environment.h"
#include "ui/boxes.h"
#include "ui/message_box.h"
#include "ui/shell_ui.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace mainwin {

namespace {

// Only the text, action and highlight reach the shown box; the id stays in the request, where
// tests compare it.
msg::Button boxButton(const BoxButton& b) { return msg::Button{b.text, b.action, b.highlighted}; }

}  // namespace

// Returned as the base type; the model is held by reference, so it must outlive the returned
// object.
std::unique_ptr<MainFrameEnvironment> MainFrameEnvironment::system(DownloaderModel& model) {
  return std::unique_ptr<MainFrameEnvironment>(new SystemEnvironment(model));
}

// taskbar_ is created once here and never reset, so taskbarProgress always has an object to call.
SystemEnvironment::SystemEnvironment(DownloaderModel& model) : model_(model), taskbar_(new TaskbarProgress) {}

SystemEnvironment::~SystemEnvironment() = default;

// ---- disks and files ----

bool SystemEnvironment::isValidPath(const std::wstring& path) { return utility::ufile::isValidPath(path); }

double SystemEnvironment::userFreeMB(const std::wstring& root) { return helper::disk::freeSpaceRawMB(root); }

double SystemEnvironment::usableFreeMB(const std::wstring& root) { return helper::disk::freeSpaceMB(root); }

// TRIM is answered by the SSD test of the disk helper, given a drive such as "D:".
bool SystemEnvironment::hasTrim(const std::wstring& drive) { return helper::disk::isSsd(drive); }

bool SystemEnvironment::exists(const std::wstring& path) { return utility::ufile::exists(path); }

// GetTickCount's millisecond count wraps to zero after about 49.7 days; a difference of two values
// taken in DWORD arithmetic stays right across the wrap.
DWORD SystemEnvironment::tickCount() { return GetTickCount(); }

// ---- windows of their own ----

void SystemEnvironment::messageBox(HWND owner, const BoxRequest& request) {
  // With no buttons nothing is shown, and the request's closeAction never runs.
  if (request.buttons.empty()) return;
  // Only the first two buttons ever reach a box. With a single button the request's closeAction is
  // not passed on, so such a box has no close-button action.
  if (request.buttons.size() == 1) {
    (void)msg::showMessageBox(owner, request.text, request.title, boxButton(request.buttons[0]));
    return;
  }
  // A box with the same text already open is not opened again (null).
  (void)msg::showMessageBox(owner, request.text, request.title, boxButton(request.buttons[0]),
                            boxButton(request.buttons[1]), request.closeAction);
}

// The box's return value is dropped; the answer to the exit question is left to the box itself.
void SystemEnvironment::exitConfirmation(HWND owner, int downloadPercent) {
  (void)msg::DownloaderBox::open(owner, downloadPercent);
}

// The result callback moves into the box; when no box opens, null is returned and the callback is
// dropped with it.
HWND SystemEnvironment::downloadErrorBox(HWND owner, std::function<void(bool retry)> result) {
  msg::QXDownloaderErrorBox* box = msg::QXDownloaderErrorBox::open(owner, std::move(result));
  return box ? box->getHWND() : nullptr;
}

HWND SystemEnvironment::installErrorBox(HWND owner, std::function<void()> closed) {
  msg::QXInstallErrorBox* box = msg::QXInstallErrorBox::open(owner, std::move(closed));
  return box ? box->getHWND() : nullptr;
}

// The browser starts at the root "C:"; the header's rule holds that an empty result means
// cancelled.
std::wstring SystemEnvironment::chooseFolder(HWND owner, const std::wstring& title) {
  return browseForFolder(owner, title, L"C:");
}

// ---- the outside ----

void SystemEnvironment::openAddress(const std::wstring& address) { (void)msg::openWebAddress(address); }

void SystemEnvironment::openCommunityPage() { (void)msg::openCommunityPage(); }

// Posts WM_QUIT with exit code 0 to the calling thread's queue, which ends that thread's message
// loop.
void SystemEnvironment::postQuit() { PostQuitMessage(0); }

telemetry::EventSinks SystemEnvironment::sinks() { return telemetry::EventSinks::process(); }

bool SystemEnvironment::readSkinFile(const std::wstring& name, std::string& bytes) {
  return framework::UiResources::readFile(name, bytes);
}

// Each of the three states maps to one taskbar call; `value` is unused for None.
void SystemEnvironment::taskbarProgress(HWND window, TaskbarState state, int value) {
  switch (state) {
    case TaskbarState::None: taskbar_->clear(window); break;
    case TaskbarState::Normal: taskbar_->normal(window, value); break;
    case TaskbarState::Error: taskbar_->error(window, value); break;
  }
}

void SystemEnvironment::keepAwake(bool busy) { keepMachineAwake(busy); }

// ---- the model's long operations ----

void SystemEnvironment::startDownloadPlayer(bool resume) { model_.startDownloadPlayer(resume); }

void SystemEnvironment::startInstall() { model_.startInstall(); }

void SystemEnvironment::startCheckMainExe() { model_.startCheckMainExe(); }

void SystemEnvironment::killMainExe() { model_.killMainExe(); }

void SystemEnvironment::runPlayerWithPackage() { model_.runPlayerWithPackage(); }

std::vector<GamePackage> SystemEnvironment::gamePackages() { return model_.gamePackages(); }

void SystemEnvironment::runPlayer(const std::wstring& arguments) { (void)model_.runPlayer(arguments); }

std::wstring SystemEnvironment::versionText() { return model_.versionShown(); }

std::wstring SystemEnvironment::packageAddress() { return model_.downloadUrl(); }

DownloadState SystemEnvironment::downloadState() { return model_.downloadState(); }

// The lambdas capture the model's address rather than this object, so they depend only on the
// model's lifetime.
CGamePackages::Options SystemEnvironment::gamePackageOptions() {
  CGamePackages::Options options;
  DownloaderModel* model = &model_;
  options.folderTrusted = [model](const std::wstring& folder) { return model->folderTrustedForRuns(folder); };
  // The emulator runs with the user's rights (the desktop shell's token), never the installer's.
  options.launch = [model](const std::wstring& file, const std::wstring& params) {
    // Launch counts as done only when startEmulatorUnelevated returns 0; any other value is a
    // failure.
    return model->startEmulatorUnelevated(file, params) == 0;
  };
  return options;
}

}  // namespace mainwin
