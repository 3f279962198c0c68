#include "ui/main_frame_env.h"

#include <memory>

#include "config/config_imp.h"
#include "config/language_resources.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "ui/shell_ui.h"
#include "utility/disk.h"
#include "utility/dispatcher.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace mainwin {

namespace {

// A plain system box in place of the skinned boxes: one or two buttons, answered at once.
void systemMessageBox(HWND owner, const BoxRequest& request) {
  UINT type = request.buttons.size() >= 2 ? MB_YESNO : MB_OK;
  int answer = MessageBoxW(owner, request.text.c_str(), request.title.c_str(), type);
  std::function<void()> action;
  if (request.buttons.size() >= 2) action = answer == IDYES ? request.buttons[0].action : request.buttons[1].action;
  else if (!request.buttons.empty()) action = request.buttons[0].action;
  if (action) action();
}

void unavailable(const wchar_t* what) {
  LOGF("MainFrameEnvironment", __LINE__, L"%s is not available in this build", what);
}

}  // namespace

MainFrameEnvironment MainFrameEnvironment::system() {
  MainFrameEnvironment env;
  env.isValidPath = [](const std::wstring& path) { return utility::ufile::isValidPath(path); };
  env.userFreeMB = [](const std::wstring& root) { return helper::disk::freeSpaceRawMB(root); };
  env.usableFreeMB = [](const std::wstring& root) { return helper::disk::freeSpaceMB(root); };
  env.hasTrim = [](const std::wstring& drive) { return helper::disk::isSsd(drive); };
  env.exists = [](const std::wstring& path) { return utility::ufile::exists(path); };
  env.tickCount = [] { return GetTickCount(); };

  env.messageBox = &systemMessageBox;
  env.exitConfirmation = [](HWND owner, int) {
    BoxRequest r;
    r.text = config::LanguageTable::instance().text(L"MsgBox_exit");
    r.title = config::LanguageTable::instance().text(L"MSGBox_noice");
    r.buttons.push_back(BoxButton{L"Yes", L"Yes", [] { PostQuitMessage(0); }, false});
    r.buttons.push_back(BoxButton{L"No", L"No", {}, true});
    systemMessageBox(owner, r);
  };
  env.downloadErrorBox = [](HWND owner, std::function<void(bool)> result) -> HWND {
    int answer = MessageBoxW(owner, config::LanguageTable::instance().text(L"downloading_error_tip").c_str(),
                             config::LanguageTable::instance().text(L"MsgBox_error").c_str(), MB_RETRYCANCEL);
    if (result) result(answer == IDRETRY);
    return nullptr;
  };
  env.installErrorBox = [](HWND owner, std::function<void()> closed) -> HWND {
    MessageBoxW(owner, config::LanguageTable::instance().text(L"install_error_tip2").c_str(),
                config::LanguageTable::instance().text(L"MsgBox_error").c_str(), MB_OK);
    if (closed) closed();
    PostQuitMessage(0);
    return nullptr;
  };
  env.chooseFolder = [](HWND owner, const std::wstring& title) { return browseForFolder(owner, title, L"C:"); };

  env.openAddress = [](const std::wstring& address) { utility::openUrl(address); };
  env.openCommunityPage = [] {
    std::wstring link = config::LanguageTable::instance().text(L"customerLink");
    utility::openUrl(link);
  };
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

  env.startDownloadPlayer = [](bool) { unavailable(L"the package download"); };
  env.startInstall = [] { unavailable(L"the installation"); };
  env.startCheckMainExe = [] {
    // Until the model checks for a running emulator, answer "not running" the way the check would.
    unavailable(L"the emulator check");
    DownloaderModel* model = DownloaderModel::instance();
    (void)utility::post(model->ownerKey(), [] {
      DownloaderModel* m = DownloaderModel::instance();
      if (m->onMainExeRunning) m->onMainExeRunning(false);
    });
  };
  env.killMainExe = [] { unavailable(L"ending the emulator"); };
  env.runPlayerWithPackage = [] { unavailable(L"starting the emulator"); };
  env.runPlayer = [](const std::wstring&) { unavailable(L"starting the emulator"); };
  env.gamePackages = [] {
    std::vector<GamePackage> list = DownloaderModel::instance()->gamePackages();
    return list;
  };
  env.versionText = [] { return DownloaderModel::instance()->version(); };
  env.packageAddress = [] { return DownloaderModel::instance()->downloadUrl(); };
  env.downloadState = [] { return DownloaderModel::instance()->downloadState(); };
  env.destroyModel = [] { DownloaderModel::destroyInstance(); };
  return env;
}

}  // namespace mainwin
