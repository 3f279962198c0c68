// The event-report batch: its JSON body, its timestamp header and its signature.
// The JSON is written in report_format.cpp; this header names no JSON library type.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// <windows.h> maps ReportEvent to the event log's ReportEventA/W. The record below keeps its own
// name whatever the includer saw before or includes after; the includer's macro is left as it was.
#pragma push_macro("ReportEvent")
#undef ReportEvent

namespace telemetry {

// An event's own members of its "properties" object, in the order they were added.
class PropertyList {
 public:
  struct Member {
    std::string name;      // ASCII member name
    bool isNumber = false;
    std::wstring text;     // written as UTF-8 when !isNumber
    int64_t number = 0;    // written as a JSON integer when isNumber
  };

  PropertyList& addString(std::string name, std::wstring value);
  PropertyList& addInt(std::string name, int64_t value);
  const std::vector<Member>& members() const { return members_; }
  bool empty() const { return members_.empty(); }

 private:
  std::vector<Member> members_;
};

// Adds an event's own members; called on the reporting thread while the batch is built, so it must
// own copies of the values it writes (it may also read a flag at that moment).
using PropertyFiller = std::function<void(PropertyList& properties)>;

struct ReportEvent {
  std::wstring name;
  int64_t timestamp = 0;  // whole seconds x 1000
  PropertyFiller filler;
};

// The reporter's queue and one batch taken from it.
using ReportBatch = std::vector<ReportEvent>;

struct ReportIdentity {
  std::wstring openid;
  std::wstring pcid;
  std::wstring language;
};

// Compact JSON array, one object per event in order. newEventId gives each event its id.
std::string buildReportBody(const ReportBatch& events, const ReportIdentity& who,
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

}  // namespace telemetry

#pragma pop_macro("ReportEvent")
