// Business events, queued from any thread and uploaded in signed batches by one reporting thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>

#include "telemetry/event_sinks.h"
#include "telemetry/http_post.h"
#include "telemetry/report_format.h"
#include "utility/sequenced_worker.h"

class QXReporter : public telemetry::ReportSink {
 public:
  static constexpr unsigned kCycleMs = 20000;
  static constexpr unsigned kStopLimitMs = 8000;

  // The process-wide reporter.
  static QXReporter& instance();

  QXReporter();
  ~QXReporter() override;
  QXReporter(const QXReporter&) = delete;
  QXReporter& operator=(const QXReporter&) = delete;

  // Where and how batches go; set before init. The salt signs each batch.
  void configure(std::string uploadAddress, std::string salt, telemetry::HttpPost post);
  // Events are dropped while this answers true (the version 4 package is selected).
  void setDropCheck(std::function<bool()> dropAll);

  void init(const std::wstring& openid, const std::wstring& pcid, const std::wstring& language);
  void addEvent(const std::wstring& name, telemetry::PropertyFiller filler = nullptr) override;
  // Sends what is queued now instead of at the end of the cycle.
  void wake() override;
  // Sets the stop flag, wakes the thread (which sends once more) and waits up to the limit.
  void stop(unsigned limitMs = kStopLimitMs);
  bool stopping() const { return worker_.stopRequested(); }
  // Raised when a stop runs out of time, so that a transfer in progress ends instead of being killed.
  const utility::CancelToken* cancelToken() const { return &worker_.cancelToken(); }

 private:
  // One cycle of the reporting thread: wait up to 20 s for a wake, then send what is queued.
  void _threadReport();
  // After the stop: what was queued while the last batch was on its way goes out too.
  void sendRemaining();
  void sendBatch();

  std::list<telemetry::ReportBatch::value_type> queue_;
  CRITICAL_SECTION lock_;
  std::wstring openid_;
  std::wstring pcid_;
  std::wstring language_;

  std::string uploadAddress_;
  std::string salt_;
  telemetry::HttpPost post_;
  std::function<bool()> dropAll_;
  utility::SequencedWorker worker_{"QXReporter"};  // last: stopped before the members its cycle uses go
};
