// Process-level: the real installer, named orvane9_en_700123_x.exe, against the maker server core on the
// free loopback ports (ORVANE_DEV_SERVER_PORTS) serving the demo fixtures: the four queries in order, then after Install the
// package download and, on the way out, the signed report batch.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/deployment.h"
#include "support.h"
#include "support/installer_process.h"
#include "tools/maker_server/maker_site.h"
#include "utility/codec.h"
#include "utility/ufile.h"

namespace {

using testsupport::loopbackPort;
using testsupport::setInstallDir;

const wchar_t kPlainMainClass[] = L"cmainframe";  // the main window's class

}  // namespace

TEST(InstallerDownload, QueriesInOrderThenInstallDownloadsAndReports) {
  if (std::string(config::profileName()) != "local")
    GTEST_SKIP() << "the servers of profile " << config::profileName() << " are not on this machine";
  // The demo fixtures as tools/maker_server/stage_demo.sh stages them at build time (the packages are
  // the signed stand-in setup), as Wine shows the host's files (drive Z:).
  std::wstring fixtures = L"Z:" + utility::toWide(std::string(ORVANE_DEMO_STAGE));
  for (auto& c : fixtures)
    if (c == L'/') c = L'\\';
  maker::MakerServer server(fixtures);
  server.setSigningSalt(config::reportSigningSalt());
  ASSERT_TRUE(server.start(testsupport::freeServers())) << "no free loopback ports";
  testsupport::pointInstallersAt(server);

  testsupport::TempDir dir;
  const std::wstring exe = dir.file(L"orvane9_en_700123_x.exe");
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"OrvaneInstaller.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring installDir = dir.path() + L"install";
  setInstallDir(installDir);
  testsupport::removeTree(utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\");

  testsupport::Child installer;
  ASSERT_TRUE(installer.start(exe));
  HWND main = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] { return (main = FindWindowW(kPlainMainClass, nullptr)) != nullptr; }, 30000));
  auto requested = [&](const std::string& line) {
    for (const auto& l : server.requestLines())
      if (l.compare(0, line.size(), line) == 0) return true;
    return false;
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return requested("[content_delivery] GET /player_files/en/briskoex"); }, 30000));

  // The four queries in order, each over WinINet first.
  std::vector<std::string> queries;
  for (const auto& l : server.requestLines())
    if (l.find("[analytics]") == std::string::npos && l.find("[collection]") == std::string::npos) queries.push_back(l);
  std::string seen;
  for (const auto& q : queries) seen += q + "\n";
  ASSERT_EQ(queries.size(), 4u) << seen;
  EXPECT_EQ(queries[0], "[content_delivery] GET /player_files/en/brisko HTTP/1.1");
  EXPECT_EQ(queries[1], "[content_delivery] GET /player_files/openidconfig/700123.data HTTP/1.1");
  EXPECT_EQ(queries[2].compare(0, 47, "[channel_query] GET /check/machine/channel?m=3-"), 0) << queries[2];
  EXPECT_EQ(queries[3], "[content_delivery] GET /player_files/en/briskoex HTTP/1.1");
  for (const char* s : {"content_delivery", "channel_query"})
    for (const auto& r : server.server(s)->requests()) EXPECT_EQ(r.header("User-Agent"), "okhttp/3.5.0L");

  // Install: the package from the version information's main address into the install folder. Enter
  // presses the start page's install button once the page is ready (before, and on the progress
  // page, Enter does nothing), so it is pressed until the download starts.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        PostMessageW(main, WM_KEYDOWN, VK_RETURN, 0);
        Sleep(100);
        return requested("[download_primary] GET /download/package/Orvane9.0.exe");
      },
      30000));
  const std::wstring package = installDir + L"\\Orvane.exe";
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        WIN32_FILE_ATTRIBUTE_DATA a;
        return GetFileAttributesExW(package.c_str(), GetFileExInfoStandard, &a) && a.nFileSizeLow == 25165824;
      },
      60000));
  EXPECT_TRUE(requested("[download_primary] GET /download/package/Orvane9.0.exe HTTP/1.1"));
  // Closing before the download thread has raised its events would stop it first: wait for its last line.
  const std::wstring log = utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\downloader.log";
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return testsupport::readFile(log).find("download finished, success = 1") != std::string::npos; }, 30000));

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.wait(60000), 0);
  // Only this installer's batches: a process left by an earlier test may still post its last one.
  auto ours = [](const maker::RecordedPost& p) {
    return p.server == "collection" && p.body.find("\"openid\":\"700123\"") != std::string::npos;
  };
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        for (const auto& p : server.posts())
          if (ours(p)) return true;
        return false;
      },
      10000));
  bool batchSeen = false;
  for (const auto& p : server.posts()) {
    if (!ours(p)) continue;
    batchSeen = true;
    EXPECT_TRUE(p.signatureOk) << p.body;
    std::string keys;
    for (const auto& k : p.eventKeys) keys += k + " ";
    EXPECT_NE(keys.find("download_success download_duration"), std::string::npos) << keys << p.body;
  }
  EXPECT_TRUE(batchSeen);
  setInstallDir(std::wstring());
  server.stop();
}
