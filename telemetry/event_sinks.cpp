/*
 * The registered analytics sink is held in an atomic pointer, so registering and reading it from
 * different threads needs no lock; process() pairs it with the reporter singleton.
 */
#include "telemetry/event_sinks.h"

#include <atomic>

#include "telemetry/qx_reporter.h"

namespace telemetry {
namespace {
std::atomic<AnalyticsSink*> g_analytics{nullptr};
}  // namespace

EventSinks EventSinks::process() {
  EventSinks sinks;
  sinks.report = &QXReporter::instance();
  sinks.analytics = g_analytics.load();
  return sinks;
}

void setProcessAnalytics(AnalyticsSink* sink) { g_analytics.store(sink); }

AnalyticsSink* processAnalytics() { return g_analytics.load(); }

}  // namespace telemetry
