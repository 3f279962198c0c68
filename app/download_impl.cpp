#include "app/download_impl.h"

#include "app/startup_marks.h"

#include "config/config_imp.h"
#include "config/deployment.h"
#include "config/language_resources.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "net/curl_global.h"
#include "telemetry/qx_reporter.h"
#include "telemetry/event_sinks.h"
#include "telemetry/report_events.h"
#include "ui/box_environment.h"
#include "ui/message_box.h"
#include "utility/folder_security.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace {
constexpr int kSkinResource = 129;
constexpr int kFontResource = 130;
constexpr int kIconGroup = 107;
constexpr unsigned kOtherFontsLimitMs = 5000;  // decoding and writing a face takes well under a second
const wchar_t kResourceType[] = L"ZIPRES";
}  // namespace

std::wstring dataFolder() { return utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\"; }
std::wstring fontFolder() { return dataFolder() + L"fonts\\"; }

// Development builds only (the local profile of the demo and the tests, which run under Wine): Wine
// reports every folder as owned by the running user and keeps no DACL, so a folder that an earlier run
// made protected would never count as trusted again. ORVANE_DEV_OWN_FOLDERS_TRUSTED=1 lets such a
// folder count as the administrators'; a release build ignores it.
static void trustOwnFoldersUnderWine() {
  LOG_FUNCTION("DownloadImpl::entrance");
  char value[8] = {0};
  const DWORD n = GetEnvironmentVariableA("ORVANE_DEV_OWN_FOLDERS_TRUSTED", value, sizeof(value));
  if (n != 1 || value[0] != '1') return;
  if (!config::isDevelopmentProfile()) {
    LOGF(L"ORVANE_DEV_OWN_FOLDERS_TRUSTED ignored: not a development build");
    return;
  }
  utility::foldersec::countOwnUserAsAdministrators(true);
  LOGF(L"development build: folders owned by this user count as the administrators'");
}

DownloadImpl::DownloadImpl() : model_(new DownloaderModel()) {
  // Events raised anywhere in the installer reach the session model's analytics client.
  telemetry::setProcessAnalytics(&model_->analytics());
  bindBoxReadings();
  shutdownSteps_.shutDownModel = [](DownloaderModel& model) { return model.shutdown(); };
  shutdownSteps_.stopReporter = [] { QXReporter::instance().stop(QXReporter::kStopLimitMs); };
  shutdownSteps_.cleanUpCurl = [] { net::curlGlobalCleanup(); };
}

DownloadImpl::~DownloadImpl() { releaseModel(); }

// The boxes read the session's model (its openid, download state, package address and the customer
// texts) for as long as it lives.
void DownloadImpl::bindBoxReadings() {
  DownloaderModel* model = model_.get();
  msg::BoxEnvironment& env = msg::BoxEnvironment::current();
  env.openid = [model] { return model->openid(); };
  env.downloadStateNumber = [model] { return downloadStateNumber(model->downloadState()); };
  env.packageAddress = [model] { return model->downloadUrl(); };
  // From the customer-information document; empty until it has arrived.
  env.installErrorText = [model] { return model->installErrorText(); };
  env.customerServiceLink = [model] { return model->customerLink(); };
}

void DownloadImpl::releaseModel() {
  if (!model_) return;
  msg::BoxEnvironment::reset();
  if (telemetry::processAnalytics() == &model_->analytics()) telemetry::setProcessAnalytics(nullptr);
  model_.reset();
}

bool DownloadImpl::entrance(HINSTANCE instance, const wchar_t* commandLine) {
  LOG_FUNCTION("DownloadImpl::entrance");
  DownloaderModel* model = model_.get();
  if (model->popupExistPwnd()) {
    LOGF_AT(17, L"It's exist");
    return false;
  }
  LOGF_AT(21, L"path %s", utility::ufile::exeFolder().c_str());

  startup::mark("single-instance check done");
  trustOwnFoldersUnderWine();

  model->init(commandLine);
  model->setInstanceHandle(instance);
  startup::mark("model initialised");

  unpackFonts();
  if (!model->fontFile().empty()) {
    std::wstring path = fontFolder() + model->fontFile();
    int added = AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    LOGF_AT(47, L"load Noto Sans fonts ret:%d  error:%d", added,
         static_cast<int>(GetLastError()));
    if (added > 0) registeredFont_ = path;
  }

  startup::mark("fonts unpacked and registered");
  setUpUiFramework(instance);
  startup::mark("skin and language table loaded");

  showMainFrame();
  startup::mark("main window shown");
  // The version query once the window shows: its worker's first transfer loads WinINet, the
  // security packages and the resolver under the loader lock, which made the window's creation
  // wait for it (the window shows its checking state until the answer anyway).
  model->startVersionQuery();
  // libcurl's set-up (under Wine mostly the loading of Schannel's security packages, tens of
  // milliseconds under the loader lock) runs beside the message loop once the window shows: started
  // before, it made the UI thread's own DLL and module calls wait for the lock. A transfer that
  // starts earlier (a model worker) runs the set-up itself, and one that starts while it runs waits
  // for it (net/curl_global.h).
  net::curlGlobalInitInBackground();

  if (!channel_.create(kSingleInstanceName, this))
    LOGF(L"create ipc window failed, error = %d", static_cast<int>(GetLastError()));

  // The faces this start does not draw with are unpacked now that the window is up.
  if (otherFontsLater_) {
    if (!otherFonts_.start() || !otherFonts_.post([this] { unpackOtherFonts(); }))
      unpackOtherFonts();  // no thread: the faces are unpacked now
  }

  telemetry::events::runDownloader(model->openid());
  startup::mark("start-up done");
  return true;
}

void DownloadImpl::prepareSkinArchive() {
  const void* skin = nullptr;
  size_t skinSize = 0;
  if (utility::loadResource(kSkinResource, kResourceType, skin, skinSize))
    framework::UiResources::prepareResourceArchive(skin, skinSize);
}

// The UI framework's set-up: instance, UI locale, resource folder, in-memory skin archive.
// The language table is handed to the framework by its loader (framework::UiResources::setTextLookup).
void DownloadImpl::setUpUiFramework(HINSTANCE instance) {
  LOG_FUNCTION("DownloadImpl::setUpUiFramework");
  DownloaderModel* model = model_.get();
  framework::UiResources::setInstance(instance);
  framework::UiResources::setCurrentLanguage(model->uiLocale().empty() ? L"en_US" : model->uiLocale());
  // A skin folder or language table beside the executable overrides the embedded ones only in a
  // development build; a release build uses what it carries (anyone can drop files next to a
  // downloaded installer).
  const bool development = config::isDevelopmentProfile();
  std::wstring skinFolder = utility::ufile::exeFolder() + L"skin";
  const bool skinBeside = utility::ufile::exists(skinFolder);
  framework::UiResources::setResourceFolder(skinBeside && development ? skinFolder + L"\\" : std::wstring());
  if (!development && (skinBeside || utility::ufile::exists(utility::ufile::exeFolder() + config::kLanguageTableFile)))
    LOGF(L"skin files beside the executable ignored in a release build");
  const void* data = nullptr;
  size_t size = 0;
  if (!utility::loadResource(kSkinResource, kResourceType, data, size) ||
      !framework::UiResources::loadResourceArchive(data, size))
    LOGF(L"skin archive not loaded");
  // The language table: a file beside the executable, else the skin's entry; the framework reads
  // its "@id" texts from it.
  config::LanguageTable& table = config::LanguageTable::instance();
  table.load(development ? utility::ufile::exeFolder() : std::wstring(), &framework::UiResources::readFile,
             framework::UiResources::currentLanguage());
  framework::UiResources::setTextLookup(
      [](const std::wstring& id, std::wstring& text) { return config::LanguageTable::instance().lookup(id, text); });
}

void DownloadImpl::unpackFonts() {
  LOG_FUNCTION("DownloadImpl::unpackFonts");
  // makeDir logs its own failure; the extraction below then writes nothing and says so.
  (void)utility::ufile::makeDir(fontFolder());
  const void* data = nullptr;
  size_t size = 0;
  if (!utility::loadResource(kFontResource, kResourceType, data, size)) return;
  utility::SevenZipArchive fonts;
  if (!fonts.open(data, size)) {
    LOGF(L"font archive (resource %d) could not be opened", kFontResource);
    return;
  }
  // A font already in place from an earlier start is kept (same size and CRC).
  // Only the language's face is needed before the window exists (the archive keeps each face in a
  // block of its own, so it decodes alone); the others follow on a worker (unpackOtherFonts). When the
  // language's face cannot be put in place, everything is tried here, as the failure is logged only
  // when no face at all is in place.
  const std::wstring needed = model_->fontFile();
  if (!needed.empty() &&
      fonts.extractChanged(fontFolder(), [&needed](const std::wstring& name) {
        return utility::SevenZipArchive::sameEntryName(name, needed);
      }) > 0) {
    otherFontsLater_ = true;
    languageFont_ = needed;
    return;
  }
  if (fonts.extractChanged(fontFolder()) <= 0)
    LOGF(L"no font written to %s", fontFolder().c_str());
}

// On the worker: the faces other than the language's, kept when already in place. The language's face
// is in place, so nothing here is logged (as when the whole archive is unpacked at once).
void DownloadImpl::unpackOtherFonts() {
  const void* data = nullptr;
  size_t size = 0;
  utility::SevenZipArchive fonts;
  if (!utility::loadResource(kFontResource, kResourceType, data, size) || !fonts.open(data, size)) return;
  (void)fonts.extractChanged(fontFolder(), [this](const std::wstring& name) {
    return !utility::SevenZipArchive::sameEntryName(name, languageFont_);
  });
}

void DownloadImpl::showMainFrame() {
  LOG_FUNCTION("DownloadImpl::showMainFrame");
  LOGF_AT(78, L"create main");
  DownloaderModel* model = model_.get();
  bool created = false;
  if (!mainFrame_) {
    mainFrame_ = new CMainFrame(model, mainwin::MainFrameEnvironment::system(*model));
    mainFrame_->onGone = [this] { mainFrame_ = nullptr; };
    DWORD style = utility::usystem::majorVersion() > 5 ? 0x86000000 : 0x860C0000;
    if (!mainFrame_->create(nullptr, L"", style, 0)) {
      // Without a main window nothing could end the message loop: end the installer now.
      LOGF(L"create main window failed, error = %d",
           static_cast<int>(GetLastError()));
      delete mainFrame_;
      mainFrame_ = nullptr;
      PostQuitMessage(0);
      return;
    }
    mainFrame_->centerWindow();
    created = true;
    startup::mark("main window created");
  }
  HWND hwnd = mainFrame_->getHWND();
  ShowWindow(hwnd, SW_SHOW);
  if (created) {
    // The icons once the window shows: handing them to the window manager (under Wine their
    // conversion for X11) took 9-18 ms, which the first appearance no longer waits for.
    HICON icon = LoadIconW(model->instanceHandle(), MAKEINTRESOURCEW(kIconGroup));
    if (icon) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
  }
  SetFocus(hwnd);
  BringWindowToTop(hwnd);
  utility::bringToFront(hwnd);

  if (utility::usystem::majorVersion() <= 5) {
    // Windows XP or older: the box's button, its close button and Escape all close the main window,
    // which ends the installer; there is no way to go on.
    auto endInstaller = [hwnd] { PostMessageW(hwnd, WM_CLOSE, 0, 0); };
    if (!msg::showIncompatibleSystemBox(hwnd, endInstaller) && !msg::MessageBoxWindow::isOpen(msg::text(L"MsgBox_xp")))
      endInstaller();  // the box could not be shown at all
    telemetry::events::cancelOnOldWindows(model->openid());
  } else if (!utility::usystem::is64BitSystem()) {
    LOGF_AT(114, L"32 system!!!");
    ConfigImp* config = ConfigImp::instance();
    if (config->isPlayer64() || config->isPlayer9()) {
      config->setPlayer4();
      model->resetPackagePaths();
      mainFrame_->showModelPath();
      telemetry::events::cancelOn32BitWindows(model->openid());
    }
  }
}

int DownloadImpl::onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM /*lParam*/) {
  LOG_FUNCTION("DownloadImpl::onHandleWindowIPC");
  LOGF_AT(131, L"onHandleWindowIPC, msg = %d", static_cast<int>(message));
  switch (message) {
    case utility::IPC_MSG_SHOW_MAIN:
      showMainFrame();
      break;
    case utility::IPC_MSG_INSTALL_ERROR: {
      int code = static_cast<int>(wParam);
      LOGF_AT(141, L"player install error! %d", code);
      telemetry::events::setupReportedError(model_->openid(), code);
      model_->noteSetupMessage(message);
      if (mainFrame_) mainFrame_->showInstallErrorBox();
      break;
    }
    case utility::IPC_MSG_INSTALL_SUCCESS: {
      LOGF_AT(154, L"player install sucess");
      DownloaderModel* model = model_.get();
      model->noteSetupMessage(message);
      int32_t duration = static_cast<int32_t>(GetTickCount() - model->installStartTick());
      telemetry::events::setupReportedSuccess(model->openid(), duration);
      break;
    }
    default:
      break;
  }
  return 0;
}

void DownloadImpl::shutdown() {
  LOG_FUNCTION("DownloadImpl::shutdown");
  // The window first: once it is gone nothing shows or asks the model any more. A window still
  // there (the loop was ended from a box or after the final launch, with the window hidden) is
  // destroyed: its tear-down stops its game package step and removes its observer; it deletes
  // itself and clears mainFrame_ (onGone).
  if (mainFrame_ && mainFrame_->getHWND()) {
    ShowWindow(mainFrame_->getHWND(), SW_HIDE);
    DestroyWindow(mainFrame_->getHWND());
  }
  otherFonts_.stop(kOtherFontsLimitMs, 0);
  if (!model_) return;  // shut down already
  // Then the model: its workers end (bounded) and queue their last events.
  const bool modelEnded = shutdownSteps_.shutDownModel(*model_);
  // Then the reporter, which sends what is queued.
  shutdownSteps_.stopReporter();
  if (!modelEnded) {
    // A worker still runs inside the model and libcurl: both stay until the process ends.
    LOGF(L"a worker is still running: it ends with the process");
    return;
  }
  // Last libcurl, once nothing uses it: the model and its analytics client are gone.
  releaseModel();
  shutdownSteps_.cleanUpCurl();
}
