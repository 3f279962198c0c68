// The telemetry clients' transport in the program: a JSON POST through the curl client.
#pragma once
#include "telemetry/http_post.h"

namespace telemetry {

HttpPost curlTransport();

}  // namespace telemetry
