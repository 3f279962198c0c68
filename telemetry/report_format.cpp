/*
 * Turns a batch of events into the compact JSON body that is sent, and derives the batch signature
 * from a salt, a timestamp and the event count. buildReportBody writes one object per event with
 * fixed members, then a properties object holding the shared identity members followed by whatever
 * the event's filler adds through a PropertyList. The signature is the tail of an MD5 hex digest
 * over the text signatureInput builds.
 */
#include "telemetry/report_format.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "telemetry/md5.h"
#include "utility/codec.h"

#pragma push_macro("ReportEvent")
#undef ReportEvent

namespace telemetry {

// Members are appended in call order and a repeated name is kept as a second entry, not replaced;
// returning *this lets calls be chained.
PropertyList& PropertyList::addString(std::string name, std::wstring value) {
  Member m;
  m.name = std::move(name);
  m.text = std::move(value);
  members_.push_back(std::move(m));
  return *this;
}

PropertyList& PropertyList::addInt(std::string name, int64_t value) {
  Member m;
  m.name = std::move(name);
  m.isNumber = true;
  m.number = value;
  members_.push_back(std::move(m));
  return *this;
}

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// The name and the UTF-8 form of the value are copied into the document's allocator, so both
// arguments may be temporaries.
void addString(rapidjson::Value& obj, Allocator& alloc, const std::string& name, const std::wstring& value) {
  std::string utf8 = utility::toUtf8(value);
  obj.AddMember(rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), alloc),
                rapidjson::Value(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()), alloc), alloc);
}

void addInt(rapidjson::Value& obj, Allocator& alloc, const std::string& name, int64_t value) {
  obj.AddMember(rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), alloc),
                rapidjson::Value(static_cast<int64_t>(value)), alloc);
}

}  // namespace

std::string buildReportBody(const ReportBatch& events, const ReportIdentity& who,
                            const std::function<std::wstring()>& newEventId) {
  rapidjson::Document doc;
  doc.SetArray();
  auto& alloc = doc.GetAllocator();
  for (const auto& e : events) {
    rapidjson::Value obj(rapidjson::kObjectType);
    addInt(obj, alloc, "appId", 1);
    // Without a generator each event still gets an eventId member, holding an empty string.
    addString(obj, alloc, "eventId", newEventId ? newEventId() : std::wstring());
    addString(obj, alloc, "eventKey", e.name);
    addInt(obj, alloc, "timestamp", e.timestamp);
    rapidjson::Value props(rapidjson::kObjectType);
    addString(props, alloc, "vuz_version", L"7.30");
    addString(props, alloc, "vuz_mac", who.pcid);
    addString(props, alloc, "device_id", who.pcid);
    addString(props, alloc, "openid", who.openid);
    addString(props, alloc, "language", who.language);
    addInt(props, alloc, "downloader_package", 1);
    // The filler's members come after the fixed ones; a name it repeats is written as a second
    // member with that key.
    if (e.filler) {
      PropertyList own;
      e.filler(own);
      for (const auto& m : own.members()) {
        if (m.isNumber)
          addInt(props, alloc, m.name, m.number);
        else
          addString(props, alloc, m.name, m.text);
      }
    }
    obj.AddMember("properties", props, alloc);
    doc.PushBack(obj, alloc);
  }
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
  doc.Accept(writer);
  return std::string(buf.GetString(), buf.GetSize());
}

// Example: salt "k", timestamp 5000 and 3 events give "k50003072", since 3 x 1024 = 3072.
std::string signatureInput(const std::string& salt, int64_t timestamp, size_t eventCount) {
  return salt + std::to_string(static_cast<long long>(timestamp)) +
         std::to_string(static_cast<unsigned long long>(eventCount) * 1024ULL);
}

std::string signature(const std::string& salt, int64_t timestamp, size_t eventCount) {
  std::string digest = md5Hex(signatureInput(salt, timestamp, eventCount));
  // A digest under 16 characters counts as failure and yields empty; otherwise the last 8
  // characters are kept, so a 32-character digest yields its characters 24 to 31.
  if (digest.size() < 16) return std::string();
  return digest.substr(digest.size() - 8);
}

}  // namespace telemetry

#pragma pop_macro("ReportEvent")
