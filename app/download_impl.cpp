#include "app/download_impl.h"

#include <curl/curl.h>

#include "app/install_flow.h"
#include "config/config_imp.h"
#include "model/downloader_model.h"
#include "telemetry/qx_reporter.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace {
constexpr int kSkinResource = 129;
constexpr int kFontResource = 130;
constexpr int kIconGroup = 107;
const wchar_t kResourceType[] = L"ZIPRES";
}  // namespace

std::wstring dataFolder() { return utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\"; }
std::wstring fontFolder() { return dataFolder() + L"fonts\\"; }

DownloadImpl::DownloadImpl() = default;
DownloadImpl::~DownloadImpl() = default;

bool DownloadImpl::entrance(HINSTANCE instance, const wchar_t* commandLine) {
  DownloaderModel* model = DownloaderModel::instance();
  if (model->popupExistPwnd()) {
    LOGF("DownloadImpl::entrance", 17, L"It's exist");
    return false;
  }
  LOGF("DownloadImpl::entrance", 21, L"path %s", utility::ufile::exeFolder().c_str());

  curl_global_init(CURL_GLOBAL_ALL);

  model->init(commandLine);
  model->setInstanceHandle(instance);

  unpackFonts();
  if (!model->fontFile().empty()) {
    std::wstring path = fontFolder() + model->fontFile();
    int added = AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    LOGF("DownloadImpl::entrance", 47, L"load Noto Sans fonts ret:%d  error:%d", added,
         static_cast<int>(GetLastError()));
    if (added > 0) registeredFont_ = path;
  }

  uiSetup_.instance = instance;
  uiSetup_.currentLanguage = model->uiLocale().empty() ? L"en_US" : model->uiLocale();
  std::wstring skinFolder = utility::ufile::exeFolder() + L"skin";
  uiSetup_.resourceFolder = utility::ufile::exists(skinFolder) ? skinFolder + L"\\" : std::wstring();
  if (utility::loadResource(kSkinResource, kResourceType, uiSetup_.archiveData, uiSetup_.archiveSize))
    skin_.open(uiSetup_.archiveData, uiSetup_.archiveSize);

  showMainFrame();
  bindInstallFlow(model, [this] { return mainFrame_.get(); });
  model->startCheckMainExe();

  if (!channel_.create(kSingleInstanceName, this))
    LOGF("DownloadImpl::entrance", __LINE__, L"create ipc window failed, error = %d", static_cast<int>(GetLastError()));

  model->sendAnalyticsEvent(L"download_run", model->openid());
  QXReporter::instance().addEvent(L"run_downloader");
  return true;
}

void DownloadImpl::unpackFonts() {
  utility::ufile::makeDir(fontFolder());
  const void* data = nullptr;
  size_t size = 0;
  if (!utility::loadResource(kFontResource, kResourceType, data, size)) return;
  utility::SevenZipArchive fonts;
  if (fonts.open(data, size)) fonts.extractAll(fontFolder());
}

void DownloadImpl::showMainFrame() {
  LOGF("DownloadImpl::showMainFrame", 78, L"create main");
  DownloaderModel* model = DownloaderModel::instance();
  if (!mainFrame_ || !mainFrame_->hwnd()) {
    mainFrame_.reset(new PlainMainWindow());
    DWORD style = utility::usystem::majorVersion() > 5 ? 0x86000000 : 0x860C0000;
    HICON icon = LoadIconW(model->instanceHandle(), MAKEINTRESOURCEW(kIconGroup));
    if (!mainFrame_->create(model->instanceHandle(), style, icon)) {
      // Without a main window nothing could end the message loop: end the installer now.
      LOGF("DownloadImpl::showMainFrame", __LINE__, L"create main window failed, error = %d",
           static_cast<int>(GetLastError()));
      PostQuitMessage(0);
      return;
    }
    mainFrame_->centre();
  }
  HWND hwnd = mainFrame_->hwnd();
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);
  BringWindowToTop(hwnd);
  utility::bringToFront(hwnd);

  if (utility::usystem::majorVersion() <= 5) {
    // Windows XP or older. The system message box stands in for the skinned box until the
    // dialog boxes and the language table exist; its text is the English one.
    MessageBoxW(hwnd,
                L"This version is not compatible with current Windows system\r\nPlease update to versions higher "
                L"than Win 7 and reinstall",
                L"Error", MB_OK);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    QXReporter::instance().addEvent(L"cancel_download", [](rapidjson::Value& p, rapidjson::Document::AllocatorType& a) {
      telemetry::addString(p, a, "ext_field", L"xp");
    });
    model->sendAnalyticsEvent(L"download_xp", model->openid());
  } else if (!utility::usystem::is64BitSystem()) {
    LOGF("DownloadImpl::showMainFrame", 114, L"32 system!!!");
    ConfigImp* config = ConfigImp::instance();
    if (config->isPlayer64() || config->isPlayer9()) {
      config->setPlayer4();
      model->resetPackagePaths();
      QXReporter::instance().addEvent(L"cancel_download", [](rapidjson::Value& p, rapidjson::Document::AllocatorType& a) {
        telemetry::addString(p, a, "ext_field", L"system32");
      });
      model->sendAnalyticsEvent(L"download_system32", model->openid());
    }
  }
}

int DownloadImpl::onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM /*lParam*/) {
  LOGF("DownloadImpl::onHandleWindowIPC", 131, L"onHandleWindowIPC, msg = %d", static_cast<int>(message));
  switch (message) {
    case IPC_MSG_SHOW_MAIN:
      showMainFrame();
      break;
    case IPC_MSG_INSTALL_ERROR: {
      int code = static_cast<int>(wParam);
      LOGF("DownloadImpl::onHandleWindowIPC", 141, L"player install error! %d", code);
      std::wstring reason = L"errorcode_" + std::to_wstring(code);
      QXReporter::instance().addEvent(L"install_fail", [reason](rapidjson::Value& p, rapidjson::Document::AllocatorType& a) {
        telemetry::addString(p, a, "failure_reason", reason);
      });
      DownloaderModel::instance()->sendAnalyticsEvent(L"install_fail", DownloaderModel::instance()->openid());
      DownloaderModel::instance()->noteSetupMessage(message);
      if (mainFrame_) mainFrame_->showInstallErrorBox();
      break;
    }
    case IPC_MSG_INSTALL_SUCCESS: {
      LOGF("DownloadImpl::onHandleWindowIPC", 154, L"player install sucess");
      DownloaderModel* model = DownloaderModel::instance();
      model->noteSetupMessage(message);
      QXReporter::instance().addEvent(L"install_success");
      model->sendAnalyticsEvent(L"install_Sucess", model->openid());
      int duration = static_cast<int>(GetTickCount() - model->installStartTick());
      QXReporter::instance().addEvent(L"downloader_full_duration",
                                      [duration](rapidjson::Value& p, rapidjson::Document::AllocatorType& a) {
                                        telemetry::addInt(p, a, "duration", duration);
                                      });
      QXReporter::instance().wake();
      break;
    }
    default:
      break;
  }
  return 0;
}

void DownloadImpl::shutdown() {
  if (mainFrame_ && mainFrame_->hwnd()) ShowWindow(mainFrame_->hwnd(), SW_HIDE);
  QXReporter::instance().stop(QXReporter::kStopLimitMs);
  DownloaderModel::instance()->shutdown();
  DownloaderModel::destroyInstance();
  curl_global_cleanup();
}
