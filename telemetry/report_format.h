// The event-report batch: its JSON body, its timestamp header and its signature.
#pragma once
#include <windows.h>
// The event log's ReportEvent macro would rename the record below.
#undef ReportEvent

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace telemetry {

// Adds an event's own members to its "properties" object.
using PropertyFiller = std::function<void(rapidjson::Value& properties, rapidjson::Document::AllocatorType& alloc)>;

struct ReportEvent {
  std::wstring name;
  int64_t timestamp = 0;  // whole seconds x 1000
  PropertyFiller filler;
};

struct ReportIdentity {
  std::wstring openid;
  std::wstring pcid;
  std::wstring language;
};

// Compact JSON array, one object per event in order. newEventId gives each event its id.
std::string buildReportBody(const std::vector<ReportEvent>& events, const ReportIdentity& who,
                            const std::function<std::wstring()>& newEventId);

// The event's timestamp: whole seconds since 1970 x 1000.
inline int64_t eventTimestamp(int64_t unixSeconds) { return unixSeconds * 1000; }
// The batch's "timestamp" header: seconds x 1000 plus the milliseconds since system start modulo 1000.
inline int64_t headerTimestamp(int64_t unixSeconds, uint32_t tickMs) {
  return unixSeconds * 1000 + static_cast<int64_t>(tickMs % 1000);
}
// The text signed: salt, T and N x 1024, all in decimal.
std::string signatureInput(const std::string& salt, int64_t timestamp, size_t eventCount);
// The last 8 characters of the MD5 digest of signatureInput; empty when the digest failed.
std::string signature(const std::string& salt, int64_t timestamp, size_t eventCount);

// Helpers for property fillers: a string member (UTF-8 of the wide text) and an integer member.
void addString(rapidjson::Value& obj, rapidjson::Document::AllocatorType& alloc, const char* name,
               const std::wstring& value);
void addInt(rapidjson::Value& obj, rapidjson::Document::AllocatorType& alloc, const char* name, int64_t value);

}  // namespace telemetry
