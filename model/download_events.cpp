// The version query's and the package download's events, through the event table to the model's
// sinks (the process's reporter and analytics client unless a test gives its own).
#include "model/downloader_model.h"
#include "telemetry/report_events.h"

telemetry::EventSinks DownloaderModel::eventSinks() const {
  return customSinks_ ? sinks_ : telemetry::EventSinks::process();
}

void DownloaderModel::reportVersionQueryFailed() { telemetry::events::versionQueryFailed(eventSinks()); }

void DownloaderModel::reportDefaultAddressUsed() {
  telemetry::events::downloadUsesDefaultAddress(openid_, eventSinks());
}

void DownloaderModel::reportDownloadSucceeded(int64_t durationMs) {
  // The route as the chain left it, read when the reporter builds the batch.
  telemetry::TransportFlags flags;
  flags.spareAddressInUse = [this] { return downloadRoute().spare; };
  flags.wininetInUse = [this] { return downloadRoute().wininet; };
  telemetry::events::downloadSucceeded(openid_, durationMs, flags, eventSinks());
}

void DownloaderModel::reportDownloadFailed(int kind, int detail) {
  telemetry::events::downloadFailed(openid_, kind, detail, eventSinks());
}

void DownloaderModel::reportLocalPackageUsed(int64_t durationMs) {
  telemetry::events::localPackageUsed(openid_, durationMs, eventSinks());
}
