// The fault matrix: the real installer against the maker server core (its fault injection) on free
// loopback ports (the development build's ORVANE_DEV_SERVER_PORTS), one row per fault. A row is data: the faults of the first run, how
// that run is interrupted (killed or its window closed once the partial package has grown), what
// changes on the server before the second run and its faults, and what the end must show. The
// result of every row is listed in docs/ARCHITECTURE.md ("Fault matrix").
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/deployment.h"
#include "model/package_checksum.h"
#include "support.h"
#include "support/installer_process.h"
#include "tools/maker_server/maker_site.h"
#include "utility/codec.h"
#include "utility/ufile.h"

namespace {

using testsupport::setInstallDir;

const wchar_t kPlainMainClass[] = L"cmainframe";
const char kPackagePath[] = "/download/package/Orvane9.0.exe";
const int64_t kPackageBytes = 24 * 1024 * 1024;

enum class Interrupt { none, kill, closeWindow, closeDuringSetup, killDuringSetup, killDuringGames };

struct MatrixRow {
  const char* name;
  std::vector<maker::Fault> firstRun;
  Interrupt interrupt;
  bool newPackage;  // before the second run the server serves another package (new checksum)
  std::vector<maker::Fault> secondRun;
  // What the end shows.
  bool resumes;              // the second run's first package request continues the partial file
  const wchar_t* logLine;    // a line the log must hold (a fragment), or nullptr
  const char* setupArgs = nullptr;  // the package is the fake setup with these switches
  const char* secondSetupArgs = nullptr;  // ... and with these in the second run
  bool startsOver = false;  // the second run's last package request asks for the whole package
  bool games = false;       // the package document lists one game (kGamePath), installed after the setup
  const char* packageCap = nullptr;  // the installer's package cap (a development build's setting)
};

// The game of the rows with games: its package file on the content server, about 6 MiB.
const char kGamePath[] = "/player_files/games/starharbor.apk";
const char kGamePackageName[] = "com.example.starharbor";
const size_t kGameBytes = 6u << 20;

void PrintTo(const MatrixRow& r, std::ostream* os) { *os << r.name; }

maker::Fault slowBody(const char* server, const char* path = kPackagePath) {
  maker::Fault f;
  f.server = server;
  f.path = path;
  f.blockDelayMs = 40;  // about 1.6 MB/s: the interrupt catches the body on its way
  return f;
}

maker::Fault noRange() {
  maker::Fault f;
  f.server = "download_primary";
  f.path = kPackagePath;
  f.ignoreRange = true;
  return f;
}

// A resumed request gets a 206 whose Content-Range names other bytes (start and end 4 KiB further on)
// than the ones asked for and sent.
maker::Fault wrongContentRange() {
  maker::Fault f;
  f.path = kPackagePath;
  f.rangeShift = 4096;
  return f;
}

// The first package request's body trickles: 512 bytes a second, below the minimum rate, until the
// rate window (60 s) ends the attempt.
maker::Fault trickle() {
  maker::Fault f;
  f.path = kPackagePath;
  f.firstRequests = 1;
  f.blockBytes = 512;
  f.blockDelayMs = 1000;
  return f;
}

maker::Fault resetAfter(int64_t bytes, int first) {
  maker::Fault f;
  f.path = kPackagePath;
  f.resetAfter = bytes;
  f.firstRequests = first;
  return f;
}

// Every answer of one document, through WinINet and curl alike, is `body`.
maker::Fault hostileAnswer(const char* server, const char* path, const std::string& body) {
  maker::Fault f;
  f.server = server;
  f.path = path;
  f.status = 200;
  f.body = body;
  return f;
}
maker::Fault hostileVersionAnswer(const std::string& body) {
  return hostileAnswer("content_delivery", "/player_files/en/brisko", body);
}

const MatrixRow kRows[] = {
    {"killed during the download, resumed byte-identical", {slowBody("download_primary")}, Interrupt::kill, false, {},
     true, nullptr},
    {"killed, then the server serves another package: the partial file is dropped",
     {slowBody("download_primary")}, Interrupt::kill, true, {}, false, L"removed: started for another checksum"},
    {"killed, then the server ignores Range: started over", {slowBody("download_primary")}, Interrupt::kill, false,
     {noRange()}, true, L"range not honoured"},
    {"connection reset after 5 MiB on the first three requests", {resetAfter(5 * 1024 * 1024, 3)}, Interrupt::none,
     false, {}, false, nullptr},
    {"window closed during the download: the process ends by itself", {slowBody("download_primary")},
     Interrupt::closeWindow, false, {}, true, L"process end"},
    {"version answer of 40000 \"[\" on every step: not usable, the default addresses download",
     {hostileVersionAnswer(std::string(40000, '['))}, Interrupt::none, false, {}, false, L"not usable: not JSON"},
    {"window closed during the setup: the process ends by itself, the setup is not waited for", {},
     Interrupt::closeDuringSetup, false, {}, false, L"process end", "--sleep 60000 --no-message --no-install"},
    {"killed during the setup (with the setup): the next start installs", {}, Interrupt::killDuringSetup, false, {},
     false, L"player install sucess", "--sleep 60000 --no-message --no-install", "--no-install"},
    {"package document of 40000 openings on every step: not usable, the download goes on",
     {hostileAnswer("content_delivery", "/player_files/openidconfig/700123.data", std::string(40000, '['))},
     Interrupt::none, false, {}, false, L"not usable: not JSON"},
    {"customer document of 17 MiB on every step: refused, the download goes on",
     {hostileAnswer("content_delivery", "/player_files/en/briskoex", std::string(17u << 20, ' '))}, Interrupt::none,
     false, {}, false, L"customer usrl is not json"},
    {"channel answer with a NUL inside a string on every step",
     {hostileAnswer("channel_query", "/check/machine/channel", std::string("{\"code\":\"2\0\"}", 13))},
     Interrupt::none, false, {}, false, L"not usable: contains a NUL character"},
    {"version answer with a NUL after a whole object on every step",
     {hostileVersionAnswer(std::string("{\"vuz9\":{}}\0{", 13))}, Interrupt::none, false, {}, false,
     L"not usable: contains a NUL character"},
    {"killed, then the resumed request gets a 206 with a wrong Content-Range: dropped, downloaded whole",
     {slowBody("download_primary")}, Interrupt::kill, false, {wrongContentRange()}, true,
     L"partial package dropped, the answer cannot continue it", nullptr, nullptr, true},
    {"body trickling below the minimum rate: the attempt ends as a time-out, the next one completes",
     {trickle()}, Interrupt::none, false, {}, false, L"package transfer slower than 1024 bytes/s"},
    {"killed during the game-package download: no half file under the game's name, the next start "
     "removes the partial one and installs the game whole",
     {slowBody("content_delivery", kGamePath)}, Interrupt::killDuringGames, false, {}, false,
     L"temporary file of an earlier run removed: ", nullptr, nullptr, false, true},
    {"package larger than the cap (16 MiB here): every attempt ends, nothing is kept or run, the failure is reported",
     {}, Interrupt::none, false, {}, false, L"package larger than 16777216 bytes: transfer ended", nullptr, nullptr,
     false, false, "16777216"},
};

int64_t sizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
  return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

using testsupport::makeDirs;
using testsupport::writeTreeFile;

// The steps of a row on stderr with the time since the row began: a row that runs into the test
// program's time-out shows where it stood.
DWORD g_rowStart = 0;
void step(const char* what) {
  std::fprintf(stderr, "  [row +%.1f s] %s\n", (GetTickCount() - g_rowStart) / 1000.0, what);
  std::fflush(stderr);
}

class FaultMatrix : public testing::TestWithParam<MatrixRow> {
 protected:
  static void SetUpTestSuite() {
    static const bool inJob = testsupport::ProcessJob::enter();
    EXPECT_TRUE(inJob);
  }
  void SetUp() override {
    g_rowStart = GetTickCount();
    if (std::string(config::profileName()) != "local")
      GTEST_SKIP() << "the servers of profile " << config::profileName() << " are not on this machine";
    dataFolder_ = utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\";
    testsupport::removeTree(dataFolder_);
    // Wine reports every folder as the user's: the installer (a development build) lets the folder it
    // made count as trusted in its next run, as Windows does for a folder an elevated run made.
    SetEnvironmentVariableW(L"ORVANE_DEV_OWN_FOLDERS_TRUSTED", L"1");
    if (GetParam().packageCap)
      SetEnvironmentVariableW(L"ORVANE_DEV_PACKAGE_CAP", utility::toWide(GetParam().packageCap).c_str());
    installDir_ = dir_.path() + L"Orv9";  // without a trailing backslash
    setInstallDir(installDir_);
    exe_ = dir_.file(L"orvane9_en_700123_x.exe");
    ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"OrvaneInstaller.exe").c_str(), exe_.c_str(), FALSE));
    writePackages("v1");
    const std::string doc =
        "{\"vuz9\": {\"ver\": \"9.0.12\", \"vershow\": \"9.0\", \"md5\": \"{{md5:download_primary" +
        std::string(kPackagePath) + "}}\", \"url\": \"{{origin:download_primary}}" + kPackagePath +
        "\", \"url_spare\": \"{{origin:download_secondary}}" + kPackagePath + "\"}}";
    ASSERT_TRUE(writeTreeFile(tree_.path(), "content_delivery/player_files/en/brisko", doc));
    // The other documents are usable, so that a "not usable" line comes from a row's hostile answer.
    std::string gameList = "{}";
    if (GetParam().games) {
      gameList = std::string("{\"result\": [{\"app_download_url\": \"{{origin:content_delivery}}") + kGamePath +
                 "\", \"app_package_name\": \"" + kGamePackageName +
                 "\", \"gamename\": \"Star Harbor\", \"app_obb\": \"\", \"from_appstore\": \"0\", \"xapk\": \"0\"}]}";
      std::string game(kGameBytes, '\0');
      for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<char>((i * 7919u) >> 5);
      ASSERT_TRUE(writeTreeFile(tree_.path(), std::string("content_delivery") + kGamePath, game));
      checksum::Md5Stream md5;
      md5.update(game.data(), game.size());
      gameMd5_ = md5.finish();
    }
    ASSERT_TRUE(writeTreeFile(tree_.path(), "content_delivery/player_files/openidconfig/700123.data", gameList));
    ASSERT_TRUE(writeTreeFile(tree_.path(), "content_delivery/player_files/en/briskoex", "{}"));
    ASSERT_TRUE(writeTreeFile(tree_.path(), "channel_query/check/machine/channel", "{\"code\": 200}"));
  }
  void TearDown() override {
    step("tear-down: ending the installer and its processes");
    if (installer_ && installer_->handle() && installer_->wait(0) == -1000) installer_->kill();
    testsupport::ProcessJob::endOthers();
    step("tear-down: stopping the server");
    if (server_) server_->stop();
    step("tear-down: done");
    setInstallDir(std::wstring());
    SetEnvironmentVariableW(L"ORVANE_DEV_OWN_FOLDERS_TRUSTED", nullptr);
    SetEnvironmentVariableW(L"ORVANE_DEV_PACKAGE_CAP", nullptr);
    testsupport::clearInstallerServers();
  }

  // The package on both download servers: the signed stand-in setup of about 24 MiB, "v1" or "v2"
  // (another size, other bytes, another checksum; tests/fixtures/tests.cmake signs both with the
  // TEST leaf, as the installer runs only a signed package). Rows with setup switches run it as the
  // setup; the switches come from the side file beside the download.
  void writePackages(const std::string& version) {
    const std::string exe = testsupport::readFile(testsupport::exeFolder() + L"fake_setup_big_" +
                                                  utility::toWide(version) + L".exe");
    ASSERT_GT(exe.size(), static_cast<size_t>(kPackageBytes - 65536));
    if (GetParam().setupArgs) {
      makeDirs(installDir_);
      ASSERT_TRUE(testsupport::writeFile(installDir_ + L"\\Orvane.exe.args", GetParam().setupArgs));
    }
    for (const char* s : {"download_primary", "download_secondary"})
      ASSERT_TRUE(writeTreeFile(tree_.path(), std::string(s) + kPackagePath, exe));
    checksum::Md5Stream md5;
    md5.update(exe.data(), exe.size());
    servedMd5_ = md5.finish();
    servedBytes_ = static_cast<int64_t>(exe.size());
  }
  // A fresh server (its checksums are read anew) with `faults`.
  void serve(const std::vector<maker::Fault>& faults) {
    step("serving: stopping the previous server");
    if (server_) server_->stop();
    step("serving: starting the server");
    server_.reset(new maker::MakerServer(tree_.path()));
    server_->setSigningSalt(config::reportSigningSalt());
    for (const auto& f : faults) server_->addFault(f);
    // Free ports the first time; a later server of the row takes the same ones again, so that the
    // addresses of the first run stay those of the second.
    if (ports_.empty()) {
      ASSERT_TRUE(server_->start(testsupport::freeServers())) << "no free loopback ports";
      ports_ = testsupport::listeningPorts(*server_);
    } else {
      ASSERT_TRUE(testsupport::waitUntil([&] { return server_->start(ports_); }, 60000)) << "the row's ports stay taken";
    }
    testsupport::pointInstallersAt(*server_);
  }
  // Starts the installer and presses Install until the package is asked for.
  HWND startAndInstall() {
    step("starting the installer");
    installer_.reset(new testsupport::Child);
    if (!installer_->start(exe_)) return nullptr;
    step("waiting for its window");
    HWND main = nullptr;
    if (!testsupport::waitUntil([&] { return (main = FindWindowW(kPlainMainClass, nullptr)) != nullptr; }, 30000))
      return nullptr;
    step("pressing Install until the package is asked for");
    const size_t before = packageRequests().size();
    if (!testsupport::waitUntil(
            [&] {
              PostMessageW(main, WM_KEYDOWN, VK_RETURN, 0);
              Sleep(100);
              return packageRequests().size() > before;
            },
            30000))
      return nullptr;
    return main;
  }
  std::vector<maker::HttpRequest> packageRequests() const {
    std::vector<maker::HttpRequest> out;
    for (const char* s : {"download_primary", "download_secondary"})
      for (const auto& r : server_->server(s)->requestsFor(kPackagePath)) out.push_back(r);
    return out;
  }
  std::string log() const { return testsupport::readFile(dataFolder_ + L"downloader.log"); }
  bool logged(const std::string& text, unsigned limitMs) const {
    return testsupport::waitUntil([&] { return log().find(text) != std::string::npos; }, limitMs);
  }
  std::wstring package() const { return installDir_ + L"\\Orvane.exe"; }
  std::wstring gameFile() const { return installDir_ + L"\\" + utility::toWide(kGamePackageName) + L".apk"; }

  testsupport::TempDir dir_, tree_;
  std::wstring dataFolder_, installDir_, exe_;
  std::string servedMd5_, gameMd5_;
  int64_t servedBytes_ = 0;
  std::vector<std::pair<std::string, int>> ports_;  // the row's server ports
  std::unique_ptr<maker::MakerServer> server_;
  std::unique_ptr<testsupport::Child> installer_;
};

}  // namespace

TEST_P(FaultMatrix, NothingIsLostAndNothingIsSpliced) {
  const MatrixRow& row = GetParam();
  serve(row.firstRun);
  if (HasFatalFailure()) return;
  HWND main = startAndInstall();
  ASSERT_NE(main, nullptr) << log();
  const std::wstring partial = package() + L".tmp";
  const std::wstring journal = installDir_ + L"\\fixture-journal.txt";
  if (row.interrupt == Interrupt::killDuringSetup) {
    // The session ends while the setup runs (the installer and the setup killed); the next start
    // downloads and installs.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::readFile(journal).find("Orvane.exe\t") != std::string::npos; }, 120000))
        << log();
    testsupport::ProcessJob::endOthers();
    ASSERT_TRUE(testsupport::writeFile(installDir_ + L"\\Orvane.exe.args", row.secondSetupArgs));
    serve(row.secondRun);
    if (HasFatalFailure()) return;
    main = startAndInstall();
    ASSERT_NE(main, nullptr) << log();
    EXPECT_TRUE(logged(utility::toUtf8(row.logLine), 120000)) << log();
    EXPECT_TRUE(logged("download finished, success = 1", 1000)) << log();
    size_t setups = 0;
    const std::string j = testsupport::readFile(journal);
    for (size_t at = 0; (at = j.find("Orvane.exe\t", at)) != std::string::npos; ++at) ++setups;
    EXPECT_EQ(setups, 2u) << j;
    EXPECT_EQ(sizeOf(partial), -1);
    return;
  }
  if (row.interrupt == Interrupt::killDuringGames) {
    // The download, the setup and the configuration complete; the session ends while the game's
    // package file arrives. The next start (the emulator is there but not the offered version)
    // installs again and brings the game whole.
    step("waiting for the game's partial file to grow");
    ASSERT_TRUE(testsupport::waitUntil([&] { return sizeOf(gameFile() + L".tmp") >= 1024 * 1024; }, 120000))
        << log();
    step("interrupting");
    testsupport::ProcessJob::endOthers();
    EXPECT_EQ(sizeOf(gameFile()), -1);  // nothing under the game's own name
    EXPECT_GT(sizeOf(gameFile() + L".tmp"), 0);
    serve(row.secondRun);
    if (HasFatalFailure()) return;
    main = startAndInstall();
    ASSERT_NE(main, nullptr) << log();
    step("waiting for the game's install");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::readFile(journal).find("installapk --index 0") != std::string::npos; }, 120000))
        << log();
    EXPECT_TRUE(logged(utility::toUtf8(row.logLine) + utility::toUtf8(gameFile()) + ".tmp", 1000)) << log();
    std::string actual;
    ASSERT_TRUE(checksum::md5OfFile(gameFile(), actual));
    EXPECT_EQ(actual, gameMd5_);
    EXPECT_EQ(sizeOf(gameFile() + L".tmp"), -1);
    return;
  }
  if (row.packageCap) {
    // Each transport and address ends its attempt at the cap; the download fails as a failure.
    step("waiting for the download to fail");
    ASSERT_TRUE(logged("download finished, success = 0", 120000)) << log();
    EXPECT_EQ(log().find("download finished, success = 1"), std::string::npos) << log();
    EXPECT_NE(log().find(utility::toUtf8(row.logLine)), std::string::npos) << log();
    EXPECT_NE(log().find("download file error -7 0"), std::string::npos) << log();
    EXPECT_EQ(sizeOf(package()), -1);  // nothing under the package's name
    EXPECT_EQ(sizeOf(partial), -1);  // a beginning that can never be completed is not kept
    EXPECT_EQ(sizeOf(partial + L".resume"), -1);
    EXPECT_EQ(testsupport::readFile(journal).find("Orvane.exe\t"), std::string::npos);  // nothing was run
    return;
  }
  if (row.interrupt == Interrupt::closeDuringSetup) {
    // The download completes, the setup starts and waits; then the window is closed.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::readFile(journal).find("Orvane.exe\t") != std::string::npos; }, 120000))
        << log();
    const DWORD t0 = GetTickCount();
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer_->wait(15000), 0) << log();
    EXPECT_LT(GetTickCount() - t0, 15000u);
    EXPECT_TRUE(logged("setup wait ended: the installer is stopping", 1000)) << log();
    EXPECT_EQ(log().find("forcibly"), std::string::npos) << log();
    EXPECT_EQ(log().find("left running"), std::string::npos) << log();
    EXPECT_NE(log().find(utility::toUtf8(row.logLine)), std::string::npos) << log();
    return;
  }
  if (row.interrupt != Interrupt::none) {
    step("waiting for the partial package to grow");
    ASSERT_TRUE(testsupport::waitUntil([&] { return sizeOf(partial) >= 3 * 1024 * 1024; }, 60000)) << log();
    step("interrupting");
    if (row.interrupt == Interrupt::kill) {
      installer_->kill();
      EXPECT_GT(sizeOf(partial), 0);  // what arrived stays for the next start
    } else {
      const DWORD t0 = GetTickCount();
      PostMessageW(main, WM_CLOSE, 0, 0);
      EXPECT_EQ(installer_->wait(15000), 0) << log();
      EXPECT_LT(GetTickCount() - t0, 15000u);
      EXPECT_TRUE(logged("download stopped", 1000)) << log();
      EXPECT_EQ(log().find("forcibly"), std::string::npos) << log();
      EXPECT_EQ(log().find("left running"), std::string::npos) << log();
      EXPECT_GT(sizeOf(partial), 0);
    }
    if (row.newPackage) writePackages("v2");
    serve(row.secondRun);
    if (HasFatalFailure()) return;
    main = startAndInstall();
    ASSERT_NE(main, nullptr) << log();
  }
  step("waiting for the download to finish");
  ASSERT_TRUE(logged("download finished, success = 1", 120000)) << log();
  step("checking the package");
  if (!row.logLine) {
    EXPECT_EQ(log().find("not usable"), std::string::npos) << log();  // every document was usable
  }
  // The package on disk is the server's current one, byte for byte.
  const std::string expected = server_->md5Of(std::string("download_primary") + kPackagePath);
  std::string actual;
  ASSERT_TRUE(checksum::md5OfFile(package(), actual));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual, servedMd5_);  // the version served last ("v2" after a new package)
  EXPECT_EQ(sizeOf(package()), servedBytes_);
  const auto requests = packageRequests();
  ASSERT_FALSE(requests.empty());
  if (row.interrupt != Interrupt::none) {
    EXPECT_EQ(!requests.front().header("Range").empty(), row.resumes) << requests.front().header("Range");
  }
  if (row.startsOver) {
    EXPECT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().header("Range"), "");  // no byte of the dropped partial file is kept
  }
  if (row.logLine) {
    EXPECT_NE(log().find(utility::toUtf8(row.logLine)), std::string::npos) << log();
  }
  EXPECT_EQ(sizeOf(partial), -1);
  EXPECT_EQ(sizeOf(partial + L".resume"), -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<MatrixRow>& info) { return "Row" + std::to_string(info.index); });
