// Process-level: the real installer's telemetry reaches the local profile's collection servers.
// Both loopback servers listen on the ports the profile names, so this test holds the fixed-port lock.
#include <windows.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <regex>

#include "config/config_imp.h"
#include "config/deployment.h"
#include "support.h"
#include "support/installer_process.h"
#include "support/loopback_server.h"
#include "telemetry/md5.h"
#include "utility/codec.h"
#include "utility/ufile.h"

namespace {

using testsupport::loopbackPort;

const wchar_t kPlainMainClass[] = L"cmainframe";  // the main window's class

// The port of a loopback origin such as "http://127.0.0.1:18408"; 0 for any other origin.
void closeLeftovers() {
  for (int i = 0; i < 3; ++i) {
    HWND w = FindWindowW(kPlainMainClass, nullptr);
    if (!w) break;
    PostMessageW(w, WM_CLOSE, 0, 0);
    testsupport::waitUntil([&] { return !IsWindow(w); }, 10000);
  }
}

// The machine id the installer stored for this user; its requests carry it.
std::string storedMachineId() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dada\\", 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return std::string();
  wchar_t buf[256] = {0};
  DWORD size = sizeof(buf) - sizeof(wchar_t);
  RegQueryValueExW(key, L"pcmac", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  return utility::toNarrow(buf);
}

// Requests whose body holds `marker`: the ports are the machine's, so an installer started
// elsewhere on it (another test prefix) may post to them too.
std::vector<testsupport::HttpRequest> carrying(const std::vector<testsupport::HttpRequest>& all,
                                               const std::string& marker) {
  std::vector<testsupport::HttpRequest> out;
  for (const auto& r : all)
    if (r.body.find(marker) != std::string::npos) out.push_back(r);
  return out;
}

// Another run may still hold a port for a moment; wait for it instead of failing at once.
bool listenOn(testsupport::LoopbackServer& server, int port) {
  return testsupport::waitUntil([&] { return server.start(port); }, 60000);
}

}  // namespace

TEST(InstallerTelemetry, TheStartEventsArriveAtTheExactCollectionAddresses) {
  if (std::string(config::profileName()) != "local")
    GTEST_SKIP() << "the servers of profile " << config::profileName() << " are not on this machine";
  const int analyticsPort = loopbackPort(config::serverOrigin(config::Server::Analytics));
  const int collectionPort = loopbackPort(config::serverOrigin(config::Server::Collection));
  ASSERT_NE(analyticsPort, 0);
  ASSERT_NE(collectionPort, 0);

  testsupport::LoopbackServer analytics, collection;
  analytics.on("/mp/collect", testsupport::respondWith(204, ""));
  collection.on("/collection/biz/upload", testsupport::respondWith(200, "{\"code\":0}", "application/json"));
  ASSERT_TRUE(listenOn(analytics, analyticsPort)) << "port " << analyticsPort << " stays taken";
  ASSERT_TRUE(listenOn(collection, collectionPort)) << "port " << collectionPort << " stays taken";
  // The version query that init starts finds an answer, so it raises no event of its own.
  const int contentPort = loopbackPort(config::serverOrigin(config::Server::ContentDelivery));
  testsupport::LoopbackServer content;
  content.on("/player_files/en/brisko", testsupport::respondWith(200, "{}", "application/json"));
  ASSERT_TRUE(listenOn(content, contentPort)) << "port " << contentPort << " stays taken";

  closeLeftovers();
  testsupport::removeTree(utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\");
  testsupport::Child installer;
  ASSERT_TRUE(installer.start(testsupport::exeFolder() + L"OrvaneInstaller.exe"));

  // "download_run" goes out at the end of the start.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !analytics.requests().empty(); }, 60000));
  // Closing ends the installer; the reporter sends its queue on the way out.
  HWND main = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] { return (main = FindWindowW(kPlainMainClass, nullptr)) != nullptr; }, 30000));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.wait(60000), 0);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !collection.requests().empty(); }, 10000));

  const std::string machineId = storedMachineId();
  ASSERT_GT(machineId.size(), 10u);

  // The analytics request: exactly /mp/collect, measurement_id then api_secret, the market's property.
  ConfigImp market;  // the installer's market: "en", nothing in its file name
  const std::string expectedTarget = "/mp/collect?measurement_id=" + utility::toNarrow(market.getMeasurementId()) +
                                     "&api_secret=" + utility::toNarrow(market.getApiSecret());
  // The version query runs beside the start and may add its own event (the answer names no package,
  // so the default address is used): every post goes to the same address, and the start event once.
  auto sent = carrying(analytics.requests(), "\"client_id\":\"" + machineId + "\"");
  ASSERT_FALSE(sent.empty());
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, expectedTarget);
  }
  EXPECT_EQ(carrying(sent, "\"name\":\"download_run\"").size(), 1u);

  // The report batches (one, unless a 20-second cycle passed first): path, both headers, the signed count.
  auto batches = carrying(collection.requests(), "\"vuz_mac\":\"" + machineId + "\"");
  ASSERT_FALSE(batches.empty());
  bool sawStart = false;
  for (const auto& batch : batches) {
    EXPECT_EQ(batch.method, "POST");
    EXPECT_EQ(batch.target, "/collection/biz/upload");
    const std::string t = batch.header("timestamp");
    ASSERT_TRUE(std::regex_match(t, std::regex("[0-9]{13,}"))) << t;
    rapidjson::Document doc;
    ASSERT_FALSE(doc.Parse(batch.body.c_str()).HasParseError()) << batch.body;
    ASSERT_TRUE(doc.IsArray());
    ASSERT_GE(doc.Size(), 1u);
    for (const auto& e : doc.GetArray())
      if (std::string(e["eventKey"].GetString()) == "run_downloader") sawStart = true;
    const std::string digest = telemetry::md5Hex(config::reportSigningSalt() + t + std::to_string(doc.Size() * 1024));
    EXPECT_EQ(batch.header("signature"), digest.substr(24));
  }
  EXPECT_TRUE(sawStart);
}
