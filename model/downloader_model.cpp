#include "model/downloader_model.h"

#include "utility/log.h"
#include "utility/process.h"
#include "utility/window_ipc.h"

const wchar_t kSingleInstanceName[] = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";

namespace {
DownloaderModel* g_model = nullptr;
constexpr UINT kIpcShowMain = 11123;
}  // namespace

DownloaderModel* DownloaderModel::instance() {
  if (!g_model) g_model = new DownloaderModel();
  return g_model;
}

void DownloaderModel::destroyInstance() {
  delete g_model;
  g_model = nullptr;
}

DownloaderModel::DownloaderModel() : profile_(config::fontProfileFor(std::wstring())) {}

DownloaderModel::~DownloaderModel() {
  if (instanceMutex_) CloseHandle(instanceMutex_);
}

void DownloaderModel::init(const wchar_t* /*commandLine*/) {
  // The language profile follows the UI language; without one it is the English profile.
  profile_ = config::fontProfileFor(uiLanguage_);
}

bool DownloaderModel::popupExistPwnd() {
  HANDLE mutex = utility::createNamedMutex(kSingleInstanceName, false, true);
  if (mutex) {
    instanceMutex_ = mutex;
    LOGF("DownloaderModel::popupExistPwnd", 301, L"wnd not exist");
    return false;
  }
  utility::WindowIPC channel;
  if (channel.open(kSingleInstanceName)) channel.post(kIpcShowMain, 0, 0);
  LOGF("DownloaderModel::popupExistPwnd", 297, L"wnd exist");
  return true;
}

void DownloaderModel::shutdown() {
  if (instanceMutex_) {
    CloseHandle(instanceMutex_);
    instanceMutex_ = nullptr;
  }
  if (auto* d = utility::Dispatcher::instance()) d->dropOwner(ownerKey());
}
