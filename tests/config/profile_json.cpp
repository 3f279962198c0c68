/*
 * Locates the build's deployment profile file through its host path, parses it once into a
 * process-wide document, and answers string lookups by dotted member path; profileString chains
 * the cached document into jsonString and turns a missing value into a test failure.
 */
#include "profile_json.h"

#include <gtest/gtest.h>

#include "config/deployment.h"
#include "support.h"
#include "utility/codec.h"

namespace profiletest {

std::wstring hostPath(const std::string& path) {
  std::wstring wide = utility::utf8ToWide(path);
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  // Example: "/work/p.json" becomes "Z:\work\p.json".
  return L"Z:" + wide;
}

const rapidjson::Document& compiledProfileJson() {
  static rapidjson::Document doc;
  static bool loaded = false;
  if (!loaded) {
    std::string text;
    EXPECT_TRUE(testsupport::readFile(hostPath(config::profileSourcePath()), text)) << config::profileSourcePath();
    doc.Parse(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << config::profileSourcePath();
    // Set even after a failed read or parse, so later calls return the same empty or broken
    // document without retrying.
    loaded = true;
  }
  return doc;
}

std::wstring jsonString(const rapidjson::Value& root, const std::string& path, bool* found) {
  const rapidjson::Value* v = &root;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    // For "a.b", the first pass takes "a" and the second, with start moved past the dot, takes "b"
    // as the leaf.
    std::string member = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!v->IsObject()) break;
    auto it = v->FindMember(member.c_str());
    if (it == v->MemberEnd()) break;
    v = &it->value;
    if (dot == std::string::npos) {
      // A leaf that is an object, number or other non-string counts as not found.
      if (!v->IsString()) break;
      if (found) *found = true;
      return utility::utf8ToWide(std::string(v->GetString(), v->GetStringLength()));
    }
    start = dot + 1;
  }
  if (found) *found = false;
  return std::wstring();
}

std::wstring profileString(const std::string& path) {
  bool found = false;
  std::wstring value = jsonString(compiledProfileJson(), path, &found);
  EXPECT_TRUE(found) << "profile has no string at " << path;
  return value;
}

}  // namespace profiletest
