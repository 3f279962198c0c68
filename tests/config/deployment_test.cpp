/*
 * Checks the compiled deployment profile against its JSON file, and checks how a development build
 * moves servers from the environment. The first tests compare config::profileEntries with the
 * file's leaves in both directions, so each file string is compiled exactly once and none is
 * dropped. They then check the named accessors, the loopback-only local profile and the HTTPS rule
 * for executed content. The later tests cover parseDevServerPorts and how serverOrigin reads
 * ORVANE_DEV_SERVER_PORTS. They force the development flag with setDevelopmentProfileForTests and
 * swap in a capturing log sink, then restore both (with -1 and the saved sink) so later tests see
 * the compiled state.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/deployment.h"
#include "profile_json.h"
#include "utility/log.h"

using profiletest::compiledProfileJson;
using profiletest::jsonString;

namespace {

// Every string leaf of the profile file, by "."-joined path; members starting with "_" are notes.
void collectLeaves(const rapidjson::Value& v, const std::string& prefix, std::set<std::string>& out) {
  // MemberBegin needs v to be an object, which the caller checks on the root with
  // ASSERT_TRUE(json.IsObject()). Recursion happens only into objects, so arrays and numbers also
  // land in the set under their own path, despite the note above. For {"servers":{"resource":"x"}}
  // the set gets "servers.resource".
  for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
    std::string name = it->name.GetString();
    // Skipping on the name drops the whole subtree under a note member, not just a string. The
    // empty check keeps name[0] from being read on an empty name.
    if (!name.empty() && name[0] == '_') continue;
    std::string path = prefix.empty() ? name : prefix + "." + name;
    if (it->value.IsObject())
      collectLeaves(it->value, path, out);
    else
      out.insert(path);
  }
}

bool isLoopbackOrigin(const std::wstring& origin) {
  const std::wstring prefix = L"http://127.0.0.1:";
  // rfind starting at position 0 is a prefix test. The size check rejects the bare prefix with no
  // port.
  if (origin.rfind(prefix, 0) != 0 || origin.size() == prefix.size()) return false;
  for (size_t i = prefix.size(); i < origin.size(); ++i)
    if (origin[i] < L'0' || origin[i] > L'9') return false;
  return true;
}

}  // namespace

// The loop checks that each compiled entry exists in the file with the same value and appears
// once. The leaf pass afterwards checks that each file leaf has a compiled entry.
TEST(DeploymentProfile, CompiledValuesAreExactlyThoseOfTheProfileFile) {
  const rapidjson::Document& json = compiledProfileJson();
  ASSERT_TRUE(json.IsObject());
  std::set<std::string> compiled;
  for (const auto& entry : config::profileEntries()) {
    bool found = false;
    // A missing path is reported through found rather than by the returned string, so an empty
    // value in the file is still told apart from an absent one.
    std::wstring inFile = jsonString(json, entry.path, &found);
    EXPECT_TRUE(found) << entry.path;
    EXPECT_EQ(entry.value, inFile) << entry.path;
    // insert reports false in .second for a path already seen, which catches a row compiled twice.
    EXPECT_TRUE(compiled.insert(entry.path).second) << "compiled twice: " << entry.path;
  }
  // Nothing in the file is silently left out of the build.
  std::set<std::string> leaves;
  // The root prefix is empty, so top-level names appear without a leading dot.
  collectLeaves(json, "", leaves);
  // The signer list is an array: compiled as config::packageSigners, in order, lower case.
  ASSERT_TRUE(json.HasMember("packageSigners") && json["packageSigners"].IsArray());
  const auto& signers = json["packageSigners"];
  std::vector<std::string> inFile;
  for (const auto& v : signers.GetArray()) {
    std::string text = v.GetString();
    // The cast through unsigned char keeps std::tolower away from negative char values, which are
    // undefined for it. A signer written "ABcd" in the file must therefore compile as "abcd".
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    inFile.push_back(text);
  }
  EXPECT_EQ(config::packageSigners(), inFile);
  // packageSigners is an array leaf that was checked above, not a profileEntries path, so it would
  // otherwise fail the loop below.
  leaves.erase("packageSigners");
  // count on a set is 0 or 1; a 0 names a leaf of the file that has no compiled entry.
  for (const auto& path : leaves) EXPECT_EQ(compiled.count(path), 1u) << "not compiled: " << path;
}

// Each accessor's result is compared with the file row whose path is built from the same key, so
// swapping two rows inside an accessor shows up as a mismatch.
TEST(DeploymentProfile, AccessorsReadTheirOwnRows) {
  using profiletest::profileString;
  struct ServerCase {
    config::Server server;
    const char* path;
  };
  const ServerCase servers[] = {
      {config::Server::ContentDelivery, "servers.content_delivery"},
      {config::Server::Resource, "servers.resource"},
      {config::Server::ChineseResource, "servers.chinese_resource"},
      {config::Server::ChannelQuery, "servers.channel_query"},
      {config::Server::PrimaryDownload, "servers.download_primary"},
      {config::Server::SecondaryDownload, "servers.download_secondary"},
      {config::Server::Collection, "servers.collection"},
      {config::Server::Analytics, "servers.analytics"},
  };
  // The table pairs each enumerator with its row by hand; a new Server value would need a row here
  // too.
  for (const auto& c : servers) EXPECT_EQ(config::serverOrigin(c.server), profileString(c.path)) << c.path;

  for (const char* site : {"global", "tw", "kr", "vn", "th", "ru", "pt", "id", "es", "fr", "jp", "ar", "fa", "de"}) {
    config::WebSite w = config::homeSite(std::wstring(site, site + strlen(site)));
    EXPECT_EQ(w.address, profileString(std::string("home_pages.") + site + ".address")) << site;
    EXPECT_EQ(w.displayHost, profileString(std::string("home_pages.") + site + ".display_host")) << site;
  }
  for (const char* kind :
       {"social_tw", "social_vn", "social_th", "social_pt", "forum_kr", "social2_ru", "chat_a", "chat_b", "chat_c"})
    EXPECT_EQ(config::communityPage(std::wstring(kind, kind + strlen(kind))),
              profileString(std::string("community_pages.") + kind))
        << kind;
  std::set<std::wstring> ids;
  for (const char* key : {"default", "zh", "kr", "vn", "th", "ru", "pt", "jp", "id", "fr", "es", "de", "ar", "fa"}) {
    config::AnalyticsProperty p = config::analyticsProperty(std::wstring(key, key + strlen(key)));
    EXPECT_EQ(p.measurementId, profileString(std::string("analytics_properties.") + key + ".measurement_id")) << key;
    EXPECT_EQ(p.apiSecret, profileString(std::string("analytics_properties.") + key + ".api_secret")) << key;
    ids.insert(p.measurementId);
  }
  // Fourteen keys are listed, so a size of 14 means no two keys resolve to the same measurement
  // id. An accessor returning one row for two keys would shrink the set.
  EXPECT_EQ(ids.size(), 14u);  // fourteen distinct analytics properties
  // An unknown key gives empty strings here rather than falling back to the "global", "default" or
  // any other row.
  EXPECT_EQ(config::homeSite(L"xx").address, L"");
  EXPECT_EQ(config::communityPage(L"xx"), L"");
  EXPECT_EQ(config::analyticsProperty(L"xx").apiSecret, L"");
}

// The local profile is what the demo and the tests run against: everything stays on this machine.
TEST(DeploymentProfile, LocalProfileKeepsEveryServerAndPageOnLoopback) {
  // Only the local profile is held to loopback; builds with other profiles skip this test.
  if (std::string(config::profileName()) != "local") GTEST_SKIP() << "built with profile " << config::profileName();
  // The build read the checked-in file.
  EXPECT_EQ(std::string(config::profileSourcePath()), std::string(ORVANE_SOURCE_DIR) + "/deploy/local.json");
  std::set<std::wstring> origins;
  // Casting 0 to kServerCount-1 to Server relies on the enumerators running contiguously from
  // zero, as the port array indexing below does too.
  for (int i = 0; i < config::kServerCount; ++i) {
    std::wstring origin = config::serverOrigin(static_cast<config::Server>(i));
    EXPECT_TRUE(isLoopbackOrigin(origin)) << i;
    origins.insert(origin);
  }
  // One port per server, so that a test can tell the servers apart.
  EXPECT_EQ(origins.size(), static_cast<size_t>(config::kServerCount));
  for (const auto& entry : config::profileEntries()) {
    const std::wstring& v = entry.value;
    // Any value starting with "http" is treated as an address, including https, which
    // isLoopbackOrigin then rejects.
    if (v.rfind(L"http", 0) == 0) {
      size_t pathAt = v.find(L'/', 8);
      EXPECT_TRUE(isLoopbackOrigin(v.substr(0, pathAt))) << entry.path;
    }
  }
}

TEST(DeploymentProfile, ExecutedContentNeedsHttpsOutsideDevelopment) {
  const struct {
    const wchar_t* url;
    bool release, development;
  } cases[] = {
      {L"https://dl.orvane.example/setup.exe", true, true},
      {L"HTTPS://dl.orvane.example/setup.exe", true, true},
      {L"http://127.0.0.1:18405/setup.exe", false, true},
      {L"http://dl.orvane.example/https://x", false, true},
      {L"https://", false, true},  // nothing after the scheme
      {L"", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::mayDeliverExecutedContent(c.url, false), c.release) << c.url;
    EXPECT_EQ(config::mayDeliverExecutedContent(c.url, true), c.development) << c.url;
  }
  // The compiled answer follows the profile's kind; tests may replace it and restore it.
  const bool compiled = config::isDevelopmentProfile();
  EXPECT_EQ(compiled, std::string(config::profileName()) == "local") << config::profileName();
  // Passing 0 or 1 forces the flag to the opposite of the compiled value, and -1 drops the
  // override. The final check shows the compiled answer comes back.
  config::setDevelopmentProfileForTests(compiled ? 0 : 1);
  EXPECT_NE(config::isDevelopmentProfile(), compiled);
  config::setDevelopmentProfileForTests(-1);
  EXPECT_EQ(config::isDevelopmentProfile(), compiled);
}

// Parsing is all or nothing. On success, servers not named read 0. On failure, the output keeps
// its -1 fill and error holds the reason. Names are exact and lower case, each may appear once,
// and the port must be plain decimal from 1024 to 65535. An empty segment from a stray comma fails
// as "is not name=port".
TEST(DevServerPorts, ParseAcceptsOnlyKnownNamesAndLoopbackPortsInRange) {
  using config::Server;
  const struct {
    const char* value;
    bool ok;
    std::vector<std::pair<Server, int>> ports;  // the moved servers; every other one stays 0
    const char* errorFragment;                  // with !ok: part of the reason
  } cases[] = {
      {"content_delivery=50123", true, {{Server::ContentDelivery, 50123}}, ""},
      {"content_delivery=50001,resource=50002,chinese_resource=50003,channel_query=50004,download_primary=50005,"
       "download_secondary=50006,collection=50007,analytics=50008",
       true,
       {{Server::ContentDelivery, 50001},
        {Server::Resource, 50002},
        {Server::ChineseResource, 50003},
        {Server::ChannelQuery, 50004},
        {Server::PrimaryDownload, 50005},
        {Server::SecondaryDownload, 50006},
        {Server::Collection, 50007},
        {Server::Analytics, 50008}},
       ""},
      {"analytics=1024,collection=65535", true, {{Server::Analytics, 1024}, {Server::Collection, 65535}}, ""},
      {"", false, {}, "empty"},
      {"analytics=1023", false, {}, "1024 to 65535"},
      {"analytics=65536", false, {}, "1024 to 65535"},
      {"analytics=0", false, {}, "1024 to 65535"},
      {"analytics=-5000", false, {}, "1024 to 65535"},
      {"analytics=099999", false, {}, "1024 to 65535"},
      {"analytics=", false, {}, "1024 to 65535"},
      {"analytics=50000x", false, {}, "1024 to 65535"},
      {"analytics= 50000", false, {}, "1024 to 65535"},
      {"analytics=127.0.0.1:50000", false, {}, "1024 to 65535"},
      {"analytics=evil.example:443", false, {}, "1024 to 65535"},
      {"analytics=50000,analytics=50001", false, {}, "named twice"},
      {"Analytics=50000", false, {}, "no server named"},
      {"telemetry=50000", false, {}, "no server named"},
      {"analytics=50000,", false, {}, "is not name=port"},
      {",analytics=50000", false, {}, "is not name=port"},
      {"analytics:50000", false, {}, "is not name=port"},
      {"=50000", false, {}, "is not name=port"},
      {"http://evil.example/", false, {}, "is not name=port"},
      // One bad pair moves nothing, not even the good ones before it.
      {"content_delivery=50123,resource=80", false, {}, "1024 to 65535"},
  };
  for (const auto& c : cases) {
    // std::array<int, N> declared without an initializer is uninitialized. The -1 fill differs
    // from both 0 and any valid port, so any write made on failure can be seen.
    std::array<int, config::kServerCount> ports;
    ports.fill(-1);
    std::string error;
    EXPECT_EQ(config::parseDevServerPorts(c.value, ports, error), c.ok) << c.value;
    if (c.ok) {
      // The empty braces zero every slot, matching the rule that unnamed servers read 0.
      std::array<int, config::kServerCount> expected{};
      // Slots are indexed by the enum's value, the same order the parser fills.
      for (const auto& p : c.ports) expected[static_cast<int>(p.first)] = p.second;
      EXPECT_EQ(ports, expected) << c.value;
    } else {
      for (int port : ports) EXPECT_EQ(port, -1) << c.value << ": the output was touched";
      // For successful cases errorFragment is "" and is never looked at.
      EXPECT_NE(error.find(c.errorFragment), std::string::npos) << c.value << ": " << error;
    }
  }
}

// serverName must give the same key the file uses under "servers", because the environment
// variable names servers by these keys; PrimaryDownload, for example, must give
// "download_primary".
TEST(DevServerPorts, NamesAreTheProfileServerKeys) {
  for (int i = 0; i < config::kServerCount; ++i) {
    const std::string path = std::string("servers.") + config::serverName(static_cast<config::Server>(i));
    EXPECT_EQ(config::serverOrigin(static_cast<config::Server>(i)), profiletest::profileString(path)) << path;
  }
}

namespace {
// setLogSink is handed the address of a capture-free function, so the captured text has to live at
// namespace scope.
std::vector<std::wstring> g_devPortLines;
// Only the text is kept; the first two arguments are ignored.
void captureDevPortLine(const char*, int, const wchar_t* text) { g_devPortLines.push_back(text); }
size_t linesWith(const wchar_t* fragment) {
  size_t n = 0;
  // The bool adds as 0 or 1, so this counts matching lines, not occurrences within a line.
  for (const auto& l : g_devPortLines) n += l.find(fragment) != std::wstring::npos;
  return n;
}
}  // namespace

// The environment moves servers of a development build only; a release build keeps its compiled
// origins whatever the variable says, and says once that it ignores it.
TEST(DevServerPorts, OnlyADevelopmentBuildIsMovedByTheEnvironment) {
  // The current sink is saved so it can be put back at the end; otherwise later tests would keep
  // logging into the vector.
  const common::LogSink previousSink = common::logSink();
  g_devPortLines.clear();
  common::setLogSink(&captureDevPortLine);
  // The origins are read before the variable is set, so they are the unmoved baseline for every
  // comparison below.
  std::array<std::wstring, config::kServerCount> compiled;
  for (int i = 0; i < config::kServerCount; ++i) compiled[i] = config::serverOrigin(static_cast<config::Server>(i));
  // SetEnvironmentVariableW changes only this process's environment, which serverOrigin reads on
  // each call here.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORVANE_DEV_SERVER_PORTS", L"content_delivery=50123,analytics=50124"));

  config::setDevelopmentProfileForTests(1);
  EXPECT_EQ(config::serverOrigin(config::Server::ContentDelivery), L"http://127.0.0.1:50123");
  EXPECT_EQ(config::serverOrigin(config::Server::Analytics), L"http://127.0.0.1:50124");
  EXPECT_EQ(config::serverOrigin(config::Server::Collection), compiled[static_cast<int>(config::Server::Collection)]);

  // Three serverOrigin calls produced exactly one line, so the notice is logged once for a value,
  // not on every call.
  EXPECT_EQ(linesWith(L"development build: servers on the loopback ports content_delivery=50123,analytics=50124"), 1u);

  config::setDevelopmentProfileForTests(0);
  for (int i = 0; i < config::kServerCount; ++i)
    EXPECT_EQ(config::serverOrigin(static_cast<config::Server>(i)), compiled[i]) << "release build moved " << i;
  // The notice is logged once even though all kServerCount origins were read.
  EXPECT_EQ(linesWith(L"ORVANE_DEV_SERVER_PORTS ignored: not a development build"), 1u);

  // A bad value in a development build moves nothing; a changed value is read again.
  config::setDevelopmentProfileForTests(1);
  // The first pair alone is valid, yet nothing moves, because the bad "resource=80" pair rejects
  // the whole value.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORVANE_DEV_SERVER_PORTS", L"content_delivery=50123,resource=80"));
  for (int i = 0; i < config::kServerCount; ++i)
    EXPECT_EQ(config::serverOrigin(static_cast<config::Server>(i)), compiled[i]) << "bad value moved " << i;
  // The message quotes both the bad port and its server name.
  EXPECT_EQ(linesWith(L"ORVANE_DEV_SERVER_PORTS ignored: port \"80\" of \"resource\" is not from 1024 to 65535"), 1u);
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORVANE_DEV_SERVER_PORTS", L"resource=50125"));
  // No reset call is made before this; the changed value is read again, and the valid
  // "resource=50125" now moves the server.
  EXPECT_EQ(config::serverOrigin(config::Server::Resource), L"http://127.0.0.1:50125");

  // A null value deletes the variable from the process environment.
  SetEnvironmentVariableW(L"ORVANE_DEV_SERVER_PORTS", nullptr);
  config::setDevelopmentProfileForTests(-1);
  common::setLogSink(previousSink);
  // With the variable gone and the override cleared, every origin must be back to the baseline.
  for (int i = 0; i < config::kServerCount; ++i)
    EXPECT_EQ(config::serverOrigin(static_cast<config::Server>(i)), compiled[i]) << i;
}
