#include "telemetry/google_analytics.h"

#include <iphlpapi.h>

#include "utility/codec.h"
#include "utility/log.h"
#include "utility/reg_key.h"
#include "utility/ufile.h"

namespace vbox {
namespace {

const char kIdKey[] = "Software\\dada\\";
const wchar_t kIdKeyWide[] = L"Software\\dada\\";
constexpr DWORD kBriskoMaxBytes = 128;

std::wstring readIdentityFile(const std::wstring& appData) {
  std::wstring path = appData + L"\\pellmark_brisko.data";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::wstring();
  unsigned char buf[kBriskoMaxBytes] = {0};
  DWORD got = 0;
  ReadFile(h, buf, kBriskoMaxBytes, &got, nullptr);
  CloseHandle(h);
  if (got <= 30) return std::wstring();
  std::wstring text;
  for (DWORD i = 0; i + 1 < got; i += 2) {
    wchar_t c = static_cast<wchar_t>(buf[i] | (buf[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace

std::vector<telemetry::HardwareAddress> adapterAddresses() {
  std::vector<telemetry::HardwareAddress> out;
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return out;
  std::vector<unsigned char> buf(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buf.data());
  if (GetAdaptersInfo(info, &size) != NO_ERROR) return out;
  for (auto* a = info; a; a = a->Next) {
    if (a->AddressLength < 6) continue;
    telemetry::HardwareAddress addr;
    for (int i = 0; i < 6; ++i) addr[i] = a->Address[i];
    out.push_back(addr);
  }
  return out;
}

GoogleAnalytics::GoogleAnalytics()
    : appDataFolder_(&utility::ufile::appDataFolder), adapters_(&adapterAddresses) {}

GoogleAnalytics::~GoogleAnalytics() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  abort_ = true;
  wake_.notify_all();
  std::lock_guard<std::mutex> lock(workerMutex_);
  worker_.stop(5000);
}

void GoogleAnalytics::configure(std::string collectAddress, telemetry::HttpPost post) {
  collectAddress_ = std::move(collectAddress);
  post_ = std::move(post);
}

void GoogleAnalytics::setIds(const std::wstring& measurementId, const std::wstring& apiSecret) {
  measurementId_ = measurementId;
  apiSecret_ = apiSecret;
}

void GoogleAnalytics::setIdentitySources(std::function<std::wstring()> appDataFolder,
                                         std::function<std::vector<telemetry::HardwareAddress>()> adapters) {
  appDataFolder_ = std::move(appDataFolder);
  adapters_ = std::move(adapters);
}

std::wstring GoogleAnalytics::calcPCID() {
  std::lock_guard<std::mutex> lock(idMutex_);
  if (!pcid_.empty()) return utility::toWide(pcid_);

  {
    utility::RegKey key;
    std::string stored;
    if (key.RegRegOpen(HKEY_CURRENT_USER, kIdKey, KEY_READ | KEY_WOW64_64KEY) == 0 &&
        key.RegRead("pcmac", stored) == 0 && stored.size() > 10) {
      pcid_ = stored;
      LOGF("vbox::GoogleAnalytics::calcPCID", __LINE__, L"read pcmac from pc %s", utility::toWide(pcid_).c_str());
      return utility::toWide(pcid_);
    }
  }

  std::wstring fromFile = appDataFolder_ ? readIdentityFile(appDataFolder_()) : std::wstring();
  LOGF("vbox::GoogleAnalytics::calcPCID", __LINE__, L"read from brisko %s", fromFile.c_str());
  if (!fromFile.empty()) {
    pcid_ = utility::toNarrow(fromFile);
  } else {
    pcid_ = telemetry::pcidFromAdapters(adapters_ ? adapters_() : std::vector<telemetry::HardwareAddress>());
    if (pcid_.empty()) pcid_ = utility::toNarrow(utility::newGuidText());
    LOGF("vbox::GoogleAnalytics::calcPCID", __LINE__, L"create pcmac %s", utility::toWide(pcid_).c_str());
  }

  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kIdKeyWide, 0, nullptr, 0,
                            KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    LOGF("vbox::GoogleAnalytics::calcPCID", __LINE__, L"save rcmac error %d", static_cast<int>(rc));
  } else {
    std::wstring wide = utility::toWide(pcid_);
    RegSetValueExW(key, L"pcmac", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  return utility::toWide(pcid_);
}

void GoogleAnalytics::sendEvent(const std::wstring& name, const std::wstring& label) {
  queueEvent({L"ui", name, label});
}

void GoogleAnalytics::queueEvent(const telemetry::AnalyticsEvent& event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_ || queue_.size() >= kMaxPending) return;
    queue_.push_back({event.category, event.name, event.label});
  }
  wake_.notify_one();
  std::lock_guard<std::mutex> lock(workerMutex_);
  if (!worker_.isRunning()) {
    worker_.stop(0);
    utility::Runable* task = utility::makeRunable(this, &GoogleAnalytics::workerLoop);
    if (!worker_.start(task)) task->release();
  }
}

void GoogleAnalytics::sendEventDirect(const std::wstring& name, const std::wstring& label) { post(name, label); }

// The category travels with the event but is not part of the request.
void GoogleAnalytics::sendEventNow(const telemetry::AnalyticsEvent& event) { post(event.name, event.label); }

void GoogleAnalytics::stopAccepting() {
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = false;
}

size_t GoogleAnalytics::pendingCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void GoogleAnalytics::workerLoop() {
  calcPCID();
  for (;;) {
    SendTask task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty() || stop_; });
      if (stop_) return;
      task = queue_.front();
      queue_.pop_front();
      busy_ = true;
    }
    post(task.name, task.label);
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
  }
}

void GoogleAnalytics::post(const std::wstring& name, const std::wstring& label) {
  std::string pcid = utility::toNarrow(calcPCID());
  std::string body = telemetry::buildAnalyticsBody(pcid, utility::toNarrow(name), utility::toNarrow(label));
  std::string address = telemetry::buildAnalyticsAddress(collectAddress_, utility::toNarrow(measurementId_),
                                                         utility::toNarrow(apiSecret_));
  std::string response;
  if (post_) post_(address, body, {}, response);
}

}  // namespace vbox
