// Analytics events (Measurement Protocol) and the machine's stable id.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/analytics_format.h"
#include "telemetry/event_sinks.h"
#include "telemetry/http_post.h"
#include "utility/sequenced_worker.h"

namespace vbox {

class GoogleAnalytics : public telemetry::AnalyticsSink {
 public:
  static constexpr size_t kMaxPending = 100;
  // At destruction: the worker gets this long (its transfer already aborted), then is ended forcibly.
  static constexpr unsigned kStopLimitMs = 4000;
  static constexpr unsigned kStopGraceMs = 1000;

  GoogleAnalytics();
  ~GoogleAnalytics() override;
  GoogleAnalytics(const GoogleAnalytics&) = delete;
  GoogleAnalytics& operator=(const GoogleAnalytics&) = delete;

  // Where events go: the collection address without its query (it ends in "/mp/collect"); the
  // measurement id and API secret are those of the installer's language.
  void configure(std::string collectAddress, telemetry::HttpPost post);
  void setIds(const std::wstring& measurementId, const std::wstring& apiSecret);
  const std::wstring& measurementId() const { return measurementId_; }
  const std::wstring& apiSecret() const { return apiSecret_; }
  // Sources of the machine id; the defaults read the user's data folder and the network adapters.
  void setIdentitySources(std::function<std::wstring()> appDataFolder,
                          std::function<std::vector<telemetry::HardwareAddress>()> adapters);

  // Computed once per process: registry "pcmac", then the identity file, then the adapters, then a GUID.
  std::wstring calcPCID();
  // Queued on the worker (category "ui"); dropped when 100 are pending or after stopAccepting.
  void sendEvent(const std::wstring& name, const std::wstring& label);
  // Posted on the calling thread.
  void sendEventDirect(const std::wstring& name, const std::wstring& label);
  void queueEvent(const telemetry::AnalyticsEvent& event) override;
  void sendEventNow(const telemetry::AnalyticsEvent& event) override;
  // No further queued event is accepted.
  void stopAccepting();
  // Ends a transfer in progress (raised when the client goes away).
  const utility::CancelToken* cancelToken() const { return &worker_.cancelToken(); }
  size_t pendingCount() const { return worker_.pendingCount(); }

 private:
  void post(const std::wstring& name, const std::wstring& label);

  std::string pcid_;
  std::mutex idMutex_;
  std::mutex workerMutex_;  // starting the worker from several threads
  bool workerStarted_ = false;
  std::atomic<bool> accepting_{true};
  std::wstring measurementId_;
  std::wstring apiSecret_;
  std::string collectAddress_;
  telemetry::HttpPost post_;
  std::function<std::wstring()> appDataFolder_;
  std::function<std::vector<telemetry::HardwareAddress>()> adapters_;
  utility::SequencedWorker worker_{"vbox::GoogleAnalytics"};  // last: stopped before the members it uses go
};

// Hardware addresses of the machine's network adapters.
std::vector<telemetry::HardwareAddress> adapterAddresses();

}  // namespace vbox
