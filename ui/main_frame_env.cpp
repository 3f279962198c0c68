#include "ui/main_frame_env.h"

#include <memory>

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

msg::Button boxButton(const BoxButton& b) { return msg::Button{b.text, b.action, b.highlighted}; }

void skinnedMessageBox(HWND owner, const BoxRequest& request) {
  if (request.buttons.empty()) return;
  if (request.buttons.size() == 1) {
    (void)msg::showMessageBox(owner, request.text, request.title, boxButton(request.buttons[0]));
    return;
  }
  // A box with the same text already open is not opened again (null).
  (void)msg::showMessageBox(owner, request.text, request.title, boxButton(request.buttons[0]),
                            boxButton(request.buttons[1]), request.closeAction);
}

}  // namespace

MainFrameEnvironment MainFrameEnvironment::system(DownloaderModel& model) {
  MainFrameEnvironment env;
  env.isValidPath = [](const std::wstring& path) { return utility::ufile::isValidPath(path); };
  env.userFreeMB = [](const std::wstring& root) { return helper::disk::freeSpaceRawMB(root); };
  env.usableFreeMB = [](const std::wstring& root) { return helper::disk::freeSpaceMB(root); };
  env.hasTrim = [](const std::wstring& drive) { return helper::disk::isSsd(drive); };
  env.exists = [](const std::wstring& path) { return utility::ufile::exists(path); };
  env.tickCount = [] { return GetTickCount(); };

  env.messageBox = &skinnedMessageBox;
  env.exitConfirmation = [](HWND owner, int percent) { (void)msg::DownloaderBox::open(owner, percent); };
  env.downloadErrorBox = [](HWND owner, std::function<void(bool)> result) -> HWND {
    msg::QXDownloaderErrorBox* box = msg::QXDownloaderErrorBox::open(owner, std::move(result));
    return box ? box->getHWND() : nullptr;
  };
  env.installErrorBox = [](HWND owner, std::function<void()> closed) -> HWND {
    msg::QXInstallErrorBox* box = msg::QXInstallErrorBox::open(owner, std::move(closed));
    return box ? box->getHWND() : nullptr;
  };
  env.chooseFolder = [](HWND owner, const std::wstring& title) { return browseForFolder(owner, title, L"C:"); };

  env.openAddress = [](const std::wstring& address) { (void)msg::openWebAddress(address); };
  env.openCommunityPage = [] { (void)msg::openCommunityPage(); };
  env.postQuit = [] { PostQuitMessage(0); };
  env.sinks = [] { return telemetry::EventSinks::process(); };
  env.readSkinFile = [](const std::wstring& name, std::string& bytes) {
    return framework::UiResources::readFile(name, bytes);
  };
  auto taskbar = std::make_shared<TaskbarProgress>();
  env.taskbarProgress = [taskbar](HWND window, TaskbarState state, int value) {
    switch (state) {
      case TaskbarState::None: taskbar->clear(window); break;
      case TaskbarState::Normal: taskbar->normal(window, value); break;
      case TaskbarState::Error: taskbar->error(window, value); break;
    }
  };
  env.keepAwake = &keepMachineAwake;

  DownloaderModel* m = &model;
  env.startDownloadPlayer = [m](bool resume) { m->startDownloadPlayer(resume); };
  env.startInstall = [m] { m->startInstall(); };
  env.startCheckMainExe = [m] { m->startCheckMainExe(); };
  env.killMainExe = [m] { m->killMainExe(); };
  env.runPlayerWithPackage = [m] { m->runPlayerWithPackage(); };
  env.runPlayer = [m](const std::wstring& arguments) { (void)m->runPlayer(arguments); };
  env.gamePackages = [m] {
    std::vector<GamePackage> list = m->gamePackages();
    return list;
  };
  env.versionText = [m] { return m->versionShown(); };
  env.packageAddress = [m] { return m->downloadUrl(); };
  env.downloadState = [m] { return m->downloadState(); };
  return env;
}

}  // namespace mainwin
