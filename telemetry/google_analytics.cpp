/*
 * Sends analytics events as Measurement Protocol posts and derives the machine id that each post
 * carries as client_id. Queued events run on a worker thread, which the first queued event starts
 * under workerMutex_. Direct and immediate sends run post() on the caller's thread. post() asks
 * calcPCID for the id, which is computed once under idMutex_ and written back to the registry.
 * configure and setIds belong before any send, because post() reads their values without a lock.
 */
#include "telemetry/google_analytics.h"

#include <iphlpapi.h>

#include "utility/codec.h"
#include "utility/log.h"
#include "utility/reg_key.h"
#include "utility/ufile.h"
#include "utility/unique_resource.h"

namespace vbox {
namespace {

const char kIdKey[] = "Software\\dada\\";
const wchar_t kIdKeyWide[] = L"Software\\dada\\";
// Upper bound on the identity file read: a longer file is cut to its first 128 bytes, at most 64
// UTF-16 characters.
constexpr DWORD kBriskoMaxBytes = 128;

std::wstring readIdentityFile(const std::wstring& appData) {
  std::wstring path = appData + L"\\pellmark_brisko.data";
  utility::UniqueFileHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::wstring();
  unsigned char buf[kBriskoMaxBytes] = {0};
  DWORD got = 0;
  if (!ReadFile(h.get(), buf, kBriskoMaxBytes, &got, nullptr)) return std::wstring();
  // A file of 30 bytes or fewer (at most 15 characters) counts as absent, so calcPCID falls
  // through to the adapters.
  if (got <= 30) return std::wstring();
  std::wstring text;
  for (DWORD i = 0; i + 1 < got; i += 2) {
    // Bytes are read as little-endian UTF-16 pairs; the first NUL ends the text, and an odd
    // trailing byte is ignored.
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
  // The first call only asks for the buffer size it needs; any other outcome, including a zero
  // size, yields an empty list.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return out;
  std::vector<unsigned char> buf(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buf.data());
  if (GetAdaptersInfo(info, &size) != NO_ERROR) return out;
  for (auto* a = info; a; a = a->Next) {
    // Addresses shorter than six bytes are skipped; longer ones keep only their first six bytes.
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
  // Pending events are dropped; a send in progress is aborted at once.
  worker_.requestStop();
  worker_.raiseAbort();
  // Holding workerMutex_ keeps the stop from overlapping the start step in queueEvent.
  std::lock_guard<std::mutex> lock(workerMutex_);
  worker_.stop(kStopLimitMs, kStopGraceMs);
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
  LOG_FUNCTION("vbox::GoogleAnalytics::calcPCID");
  std::lock_guard<std::mutex> lock(idMutex_);
  // A cached id is returned without touching the registry or the file. The lock also keeps two
  // threads from deriving and storing different ids.
  if (!pcid_.empty()) return utility::toWide(pcid_);

  {
    utility::RegKey key;
    std::string stored;
    if (key.RegRegOpen(HKEY_CURRENT_USER, kIdKey, KEY_READ | KEY_WOW64_64KEY) == 0 &&
        key.RegRead("pcmac", stored) == 0 && stored.size() > 10) {
      pcid_ = stored;
      LOGF(L"read pcmac from pc %s", utility::toWide(pcid_).c_str());
      return utility::toWide(pcid_);
    }
  }

  // Without a folder source the identity file is skipped, and the adapters or a GUID decide the
  // id.
  std::wstring fromFile = appDataFolder_ ? readIdentityFile(appDataFolder_()) : std::wstring();
  LOGF(L"read from brisko %s", fromFile.c_str());
  if (!fromFile.empty()) {
    pcid_ = utility::toNarrow(fromFile);
  } else {
    pcid_ = telemetry::pcidFromAdapters(adapters_ ? adapters_() : std::vector<telemetry::HardwareAddress>());
    // When no adapter gives a usable address, the text of a new GUID becomes the id; the registry
    // write below keeps it for later runs.
    if (pcid_.empty()) pcid_ = utility::toNarrow(utility::newGuidText());
    LOGF(L"create pcmac %s", utility::toWide(pcid_).c_str());
  }

  utility::UniqueHKey key;
  // The id taken from the file or derived here is written back, so later runs return it at the
  // registry step. The read above and this write both use the 64-bit view.
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kIdKeyWide, 0, nullptr, 0,
                            KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
  if (rc == ERROR_SUCCESS) {
    std::wstring wide = utility::toWide(pcid_);
    rc = RegSetValueExW(key.get(), L"pcmac", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
  // A failed write is only logged; the id is still returned and stays cached for this process.
  if (rc != ERROR_SUCCESS)
    LOGF(L"save rcmac error %d", static_cast<int>(rc));
  return utility::toWide(pcid_);
}

void GoogleAnalytics::sendEvent(const std::wstring& name, const std::wstring& label) {
  queueEvent({L"ui", name, label});
}

// The category travels with the event but is not part of the request.
void GoogleAnalytics::queueEvent(const telemetry::AnalyticsEvent& event) {
  // After stopAccepting, events are dropped before the worker is even started.
  if (!accepting_) return;
  {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (!workerStarted_) {
      // If the worker cannot start, the event is dropped and workerStarted_ stays false, so the
      // next event tries again.
      if (!worker_.start()) return;
      workerStarted_ = true;
    }
  }
  // Dropped silently when 100 are pending. Each send computes the machine id first (once per process).
  (void)worker_.post([this, name = event.name, label = event.label] { post(name, label); }, kMaxPending);
}

void GoogleAnalytics::sendEventDirect(const std::wstring& name, const std::wstring& label) { post(name, label); }

void GoogleAnalytics::sendEventNow(const telemetry::AnalyticsEvent& event) { post(event.name, event.label); }

void GoogleAnalytics::stopAccepting() { accepting_ = false; }

void GoogleAnalytics::post(const std::wstring& name, const std::wstring& label) {
  // The id is asked for on every post, but only the first call computes it; later calls return the
  // cache.
  std::string pcid = utility::toNarrow(calcPCID());
  std::string body = telemetry::buildAnalyticsBody(pcid, utility::toNarrow(name), utility::toNarrow(label));
  std::string address = telemetry::buildAnalyticsAddress(collectAddress_, utility::toNarrow(measurementId_),
                                                         utility::toNarrow(apiSecret_));
  std::string response;
  // Without a transport the request is built and discarded. The post's result and response are
  // ignored, so a failed post is not retried.
  if (post_) post_(address, body, {}, response);
}

}  // namespace vbox
