// The version query's events, through the event table to the model's sinks (the process's reporter
// and analytics client unless a test gives its own); the package download's are in package_download.cpp.
#include "model/downloader_model.h"
#include "telemetry/report_events.h"

telemetry::EventSinks DownloaderModel::eventSinks() const {
  return customSinks_ ? sinks_ : telemetry::EventSinks::process();
}

void DownloaderModel::reportVersionQueryFailed() { telemetry::events::versionQueryFailed(eventSinks()); }
