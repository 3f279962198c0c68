/*
 * Builds the parts of one analytics request: a compact JSON body written with rapidjson, and the
 * collection address with the measurement id and API secret appended as query parameters. It also
 * derives a machine id from network adapter hardware addresses. The three functions share no
 * state, and callers combine their results before posting.
 */
#include "telemetry/analytics_format.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>

#include "telemetry/md5.h"

namespace telemetry {

std::string buildAnalyticsBody(const std::string& clientId, const std::string& name, const std::string& label) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  w.StartObject();
  w.Key("client_id");
  // Passing the length writes exactly clientId.size() bytes, escaped, so the text is not cut at an
  // embedded NUL.
  w.String(clientId.c_str(), static_cast<rapidjson::SizeType>(clientId.size()));
  w.Key("events");
  w.StartArray();
  w.StartObject();
  w.Key("name");
  w.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
  w.Key("params");
  w.StartObject();
  w.Key("event_category");
  w.String("7.30");
  w.Key("event_label");
  w.String(label.c_str(), static_cast<rapidjson::SizeType>(label.size()));
  w.EndObject();
  w.EndObject();
  w.EndArray();
  w.EndObject();
  return std::string(buf.GetString(), buf.GetSize());
}

std::string buildAnalyticsAddress(const std::string& collectAddress, const std::string& measurementId,
                                  const std::string& apiSecret) {
  // Plain concatenation: the id and the secret are appended as given, without percent-encoding.
  return collectAddress + "?measurement_id=" + measurementId + "&api_secret=" + apiSecret;
}

std::string pcidFromAdapters(const std::vector<HardwareAddress>& addresses) {
  std::vector<std::string> hex;
  for (const auto& a : addresses) {
    // An all-zero address is skipped, so a machine whose adapters all report zeros ends up with an
    // empty id.
    if (std::all_of(a.begin(), a.end(), [](unsigned char b) { return b == 0; })) continue;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : a) {
      // Each byte becomes two upper-case hex digits, high nibble first: 0x0A gives "0A", so a
      // six-byte address gives 12 characters.
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
    hex.push_back(text);
  }
  if (hex.empty()) return std::string();
  // Sorting makes the joined text, and so the digest, independent of the order in which the
  // adapters are listed.
  std::sort(hex.begin(), hex.end());
  std::string joined;
  for (size_t i = 0; i < hex.size(); ++i) {
    if (i) joined += '|';
    joined += hex[i];
  }
  std::string digest = md5Hex(joined);
  if (hex.size() >= 2) {
    static const char kDigits[] = "0123456789abcdef";
    std::string prefix;
    // The count is written in lower-case hex, most significant digit first: 3 adapters give "3-"
    // before the digest, and 26 give "1a-".
    for (unsigned n = static_cast<unsigned>(hex.size()); n != 0; n >>= 4) prefix.insert(prefix.begin(), kDigits[n & 15]);
    digest = prefix + "-" + digest;
  }
  return digest;
}

}  // namespace telemetry
