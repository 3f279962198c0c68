// Reads the deployment profile file the build compiled in, so that tests compare against the
// file's values instead of restating them.
#pragma once
#include <rapidjson/document.h>

#include <string>

namespace profiletest {

// "/work/x/y.json" -> "Z:\work\x\y.json" (host paths as Wine sees them).
std::wstring hostPath(const std::string& path);

// The parsed profile file named by config::profileSourcePath(); fails the test when unreadable.
const rapidjson::Document& compiledProfileJson();

// The string at a "."-joined member path; `found` is false when missing or not a string.
std::wstring jsonString(const rapidjson::Value& root, const std::string& path, bool* found = nullptr);
// Shorthand on the compiled profile; an absent value is a test failure and gives "".
std::wstring profileString(const std::string& path);

}  // namespace profiletest
