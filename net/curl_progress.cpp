#include "net/curl_progress.h"

namespace net {

int CurlProgressGate::onProgress(double total, double received, uint32_t now) {
  if (total > -0.1 && total < 0.1) return -1;  // the server sent no length
  const double offset = static_cast<double>(offset_);
  const double share = (offset + received) / (offset + total) * 100.0;
  if (!(share >= 0.0)) return -1;  // negative or not a number
  if (static_cast<uint32_t>(now - lastReport_) <= kMinIntervalMs) return -1;
  // 100 is left to the caller's completion; a server that sends more than it announced
  // must not push the figure past it either.
  if (share >= 100.0) return -1;
  lastReport_ = now;
  return static_cast<int>(share);
}

}  // namespace net
