// The telemetry clients' transport in the program: a JSON POST through the curl client.
#pragma once
#include <atomic>

#include "telemetry/http_post.h"

namespace telemetry {

// A transfer in progress ends soon after `abort` (may be null) becomes true.
HttpPost curlTransport(const std::atomic<bool>* abort = nullptr);

}  // namespace telemetry
