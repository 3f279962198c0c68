// layout_probe: where the installer's controls are, for the end-to-end test that clicks them.
//
//   layout_probe <installer file name>      the main window's controls in each start-page state and
//                                            the buttons of the close box during a download
//   layout_probe --where <window class>     the screen rectangle of the first visible top-level
//                                            window of that class ("none" when there is none)
//
// The first form builds the real main window from the shipped skin (embedded as in the installer),
// with the identity, language, font and install folder the installer derives from the same file
// name, centred as the installer centres it. It prints one line per control:
//   <state> <control> <left> <top> <width> <height>
// relative to the main window's top-left corner. States: "ready" (the start page once the checks
// are done), "custom" (the custom folder view), "download.<text id of the box>" (the buttons of the
// box that closing during the download opens, by their text ids). Also "window <state> 0 0 w h".
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/config_imp.h"
#include "config/language_resources.h"
#include "config/language_tables.h"
#include "framework/paint_manager.h"
#include "framework/ui_resources.h"
#include "framework/window_impl_base.h"
#include "model/downloader_model.h"
#include "support/message_pump.h"
#include "ui/main_frame.h"
#include "ui/main_frame_env.h"
#include "utility/archive.h"
#include "utility/dispatcher.h"
#include "utility/codec.h"

namespace {

using testsupport::pump;

constexpr int kSkinResource = 129;
constexpr int kFontResource = 130;
const wchar_t kResourceType[] = L"ZIPRES";

RECT screenRect(framework::WindowImplBase& window, framework::CControlUI* control) {
  RECT rc = control->getPos();
  MapWindowPoints(window.getHWND(), nullptr, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

void print(const std::string& state, const std::wstring& name, const RECT& rc, const RECT& origin) {
  std::printf("%s %s %ld %ld %ld %ld\n", state.c_str(), utility::toUtf8(name).c_str(), rc.left - origin.left,
              rc.top - origin.top, rc.right - rc.left, rc.bottom - rc.top);
}

// Shown: the control and every container above it visible, with room on the window.
bool shown(framework::CControlUI* control) {
  if (!control) return false;
  RECT rc = control->getPos();
  if (rc.right <= rc.left || rc.bottom <= rc.top) return false;
  for (framework::CControlUI* c = control; c; c = c->getParent())
    if (!c->isVisible()) return false;
  return true;
}

void printControls(const std::string& state, CMainFrame& frame, const std::vector<std::wstring>& names) {
  RECT origin;
  GetWindowRect(frame.getHWND(), &origin);
  print("window", utility::toWide(state), RECT{origin.left, origin.top, origin.right, origin.bottom}, origin);
  for (const std::wstring& name : names) {
    framework::CControlUI* c = frame.findControl(name);
    if (!shown(c)) {
      std::printf("%s %s hidden\n", state.c_str(), utility::toUtf8(name).c_str());
      continue;
    }
    print(state, name, screenRect(frame, c), origin);
  }
  std::fflush(stdout);
}

// The font the installer adds for its language, from the same archive.
void addLanguageFont(const std::wstring& language) {
  std::wstring file = config::fontProfileFor(language).fontFile;
  if (file.empty()) return;
  const void* data = nullptr;
  size_t size = 0;
  utility::SevenZipArchive fonts;
  if (!utility::loadResource(kFontResource, kResourceType, data, size) || !fonts.open(data, size)) return;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"layout_probe_fonts\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  if (fonts.extractAll(folder) <= 0) return;
  std::wstring path = folder + file;
  if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) <= 0)
    std::fprintf(stderr, "layout_probe: font %s not added\n", utility::toUtf8(path).c_str());
}

struct FoundBox {
  HWND hwnd = nullptr;
};

BOOL CALLBACK findBox(HWND hwnd, LPARAM param) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (std::wstring(cls) == L"MessageBoxWindow" && IsWindowVisible(hwnd)) {
    reinterpret_cast<FoundBox*>(param)->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

int where(const std::wstring& cls) {
  HWND hwnd = FindWindowW(cls.c_str(), nullptr);
  while (hwnd && !IsWindowVisible(hwnd)) hwnd = FindWindowExW(nullptr, hwnd, cls.c_str(), nullptr);
  if (!hwnd) {
    std::printf("none\n");
    return 1;
  }
  RECT rc;
  GetWindowRect(hwnd, &rc);
  std::printf("%ld %ld %ld %ld\n", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  return 0;
}

int probe(const std::wstring& installerName) {
  utility::Dispatcher::create();
  DownloaderModel model;
  model.setStartsReporter(false);
  model.initFrom(L"C:\\layout_probe\\" + installerName, L"");

  framework::UiResources::setInstance(GetModuleHandleW(nullptr));
  framework::UiResources::setCurrentLanguage(model.uiLocale().empty() ? L"en_US" : model.uiLocale());
  framework::UiResources::setResourceFolder(L"");
  const void* data = nullptr;
  size_t size = 0;
  if (!utility::loadResource(kSkinResource, kResourceType, data, size) ||
      !framework::UiResources::loadResourceArchive(data, size)) {
    std::fprintf(stderr, "layout_probe: skin archive not loaded\n");
    return 2;
  }
  addLanguageFont(model.languageProfile().shortCode);
  config::LanguageTable& table = config::LanguageTable::instance();
  (void)table.load(L"Z:\\no-such-folder\\", &framework::UiResources::readFile,
                   framework::UiResources::currentLanguage());
  framework::UiResources::setTextLookup(
      [](const std::wstring& id, std::wstring& text) { return config::LanguageTable::instance().lookup(id, text); });

  // The program's environment, without effects: no check, no download, no telemetry; the box
  // requests are noted so that the box's buttons can be named by their text ids.
  struct ProbeEnvironment : mainwin::SystemEnvironment {
    using SystemEnvironment::SystemEnvironment;
    std::vector<std::wstring> buttonIds;
    std::wstring boxTextId;
    void messageBox(HWND owner, const mainwin::BoxRequest& request) override {
      boxTextId = request.textId;
      buttonIds.clear();
      for (const mainwin::BoxButton& b : request.buttons) buttonIds.push_back(b.id);
      SystemEnvironment::messageBox(owner, request);
    }
    bool isValidPath(const std::wstring&) override { return true; }
    double userFreeMB(const std::wstring&) override { return 1e9; }
    double usableFreeMB(const std::wstring&) override { return 1e9; }
    bool exists(const std::wstring&) override { return false; }
    void startCheckMainExe() override {}
    void startDownloadPlayer(bool) override {}
    DownloadState downloadState() override { return DownloadState::downloading; }
    telemetry::EventSinks sinks() override { return telemetry::EventSinks(); }
    void taskbarProgress(HWND, mainwin::TaskbarState, int) override {}
    void keepAwake(bool) override {}
    void postQuit() override {}
  };
  auto env = std::make_shared<ProbeEnvironment>(model);
  std::vector<std::wstring>& buttonIds = env->buttonIds;
  std::wstring& boxTextId = env->boxTextId;

  auto* frame = new CMainFrame(&model, env);
  frame->setDeletesItself(false);
  if (!frame->create(nullptr, L"", 0x86000000, 0)) {
    std::fprintf(stderr, "layout_probe: main window not created\n");
    return 2;
  }
  frame->centerWindow();
  frame->showWindow(true, true);
  pump(100);

  const std::vector<std::wstring> startPage = {L"installnowbtn", L"userdefinitionBtn", L"backBtn", L"pathedit",
                                               L"browsebtn", L"acceptprotocolopt", L"closebtn", L"minbtn"};
  model.observers().onMainExeRunning(false);
  pump(100);
  printControls("ready", *frame, startPage);

  framework::CControlUI* custom = frame->findControl(L"userdefinitionBtn");
  if (custom) frame->paintManager().sendNotify(custom, L"click");
  pump(100);
  printControls("custom", *frame, startPage);
  framework::CControlUI* back = frame->findControl(L"backBtn");
  if (back) frame->paintManager().sendNotify(back, L"click");
  pump(100);

  frame->requestInstall();
  pump(100);
  frame->requestClose();
  pump(200);
  FoundBox box;
  EnumThreadWindows(GetCurrentThreadId(), &findBox, reinterpret_cast<LPARAM>(&box));
  auto* boxWindow = box.hwnd ? reinterpret_cast<framework::WindowImplBase*>(GetWindowLongPtrW(box.hwnd, GWLP_USERDATA))
                             : nullptr;
  if (boxWindow) {
    RECT origin;
    GetWindowRect(frame->getHWND(), &origin);
    std::string state = "download." + utility::toUtf8(boxTextId);
    for (size_t i = 0; i < buttonIds.size(); ++i) {
      framework::CControlUI* b = boxWindow->findControl(L"selection" + std::to_wstring(i));
      if (b) print(state, buttonIds[i], screenRect(*boxWindow, b), origin);
    }
    std::fflush(stdout);
    DestroyWindow(box.hwnd);
  } else {
    std::fprintf(stderr, "layout_probe: no box opened on closing during the download\n");
  }
  pump(50);
  DestroyWindow(frame->getHWND());
  pump(50);
  delete frame;
  return boxWindow ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--where") return where(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: layout_probe <installer file name> | --where <window class>\n");
    return 2;
  }
  return probe(argv[1]);
}
