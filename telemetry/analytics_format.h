// The analytics request: body and address, and the machine id derived from adapter addresses.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace telemetry {

// {"client_id":…,"events":[{"name":…,"params":{"event_category":"7.30","event_label":…}}]}
std::string buildAnalyticsBody(const std::string& clientId, const std::string& name, const std::string& label);
// The collection address (the configuration's, ending in "/mp/collect") + "?measurement_id=" + id +
// "&api_secret=" + secret. The path belongs to the configuration; nothing is appended to it here.
std::string buildAnalyticsAddress(const std::string& collectAddress, const std::string& measurementId,
                                  const std::string& apiSecret);

using HardwareAddress = std::array<unsigned char, 6>;
// Sorted, "|"-joined upper-case hex addresses (all-zero ones skipped), MD5 in lower-case hex,
// prefixed with the count in hex and "-" when there are two or more; empty when none remain.
std::string pcidFromAdapters(const std::vector<HardwareAddress>& addresses);

}  // namespace telemetry
