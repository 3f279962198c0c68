// Where report events and analytics events go. The program's sinks are the process-wide reporter
// (QXReporter) and the installer model's analytics client (vbox::GoogleAnalytics); tests give their own.
#pragma once
#include <string>

#include "telemetry/report_format.h"

namespace telemetry {

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // Queues one event; never blocks on the network.
  virtual void addEvent(const std::wstring& name, PropertyFiller filler) = 0;
  // Sends what is queued now instead of at the end of the cycle.
  virtual void wake() = 0;
};

struct AnalyticsEvent {
  std::wstring category;
  std::wstring name;
  std::wstring label;
};

class AnalyticsSink {
 public:
  virtual ~AnalyticsSink() = default;
  // Queued for the background worker; returns at once.
  virtual void queueEvent(const AnalyticsEvent& event) = 0;
  // Posted on the calling thread; returns when the post has finished.
  virtual void sendEventNow(const AnalyticsEvent& event) = 0;
};

// The sinks an event goes to; a null sink drops that half of the event.
struct EventSinks {
  ReportSink* report = nullptr;
  AnalyticsSink* analytics = nullptr;

  // The process-wide reporter and the registered analytics client (null until one is registered).
  static EventSinks process();
};

// The analytics client that process() hands out; the installer model registers its own and takes it
// back (null) before the client goes away.
void setProcessAnalytics(AnalyticsSink* sink);
AnalyticsSink* processAnalytics();

}  // namespace telemetry
