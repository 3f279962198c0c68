// The transport the telemetry clients post through (the curl client in the program; tests may swap it).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace telemetry {

// Posts `body` (JSON) to `url` with extra header lines ("Name: value"); true when the request succeeded.
using HttpPost = std::function<bool(const std::string& url, const std::string& body,
                                    const std::vector<std::string>& headers, std::string& response)>;

}  // namespace telemetry
