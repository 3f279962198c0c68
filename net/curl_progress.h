// When the curl file download reports progress: a percentage of the whole file (the resumed
// part included), never 100, at most once per second, nothing while the total is unknown.
#pragma once
#include <cstdint>

namespace net {

class CurlProgressGate {
 public:
  static constexpr uint32_t kMinIntervalMs = 1000;

  explicit CurlProgressGate(int64_t resumeOffset = 0) : offset_(resumeOffset) {}

  // Bytes already on disk when the transfer began; they count as done.
  void setResumeOffset(int64_t offset) { offset_ = offset; }
  int64_t resumeOffset() const { return offset_; }

  // One libcurl progress call (expected total and bytes received by this transfer) at the tick
  // count `now`. Returns the percentage to report, or -1 when this call reports nothing.
  int onProgress(double total, double received, uint32_t now);

 private:
  int64_t offset_;
  uint32_t lastReport_ = 0;  // tick of the last report; 0 lets the first eligible call through
};

}  // namespace net
