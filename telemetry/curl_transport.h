// The telemetry clients' transport in the program: a JSON POST through the curl client.
#pragma once
#include "utility/cancel_token.h"

#include "telemetry/http_post.h"

namespace telemetry {

// A transfer in progress ends soon after `cancel` (may be null) is cancelled.
HttpPost curlTransport(const utility::CancelToken* cancel = nullptr);

}  // namespace telemetry
