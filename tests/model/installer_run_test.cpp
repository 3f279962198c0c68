// Process-level: the real installer, named orvane9_en_12345_x.exe, with the fake_emulator fixture as the
// emulator and as the downloaded setup package, against the maker server core on free loopback
// ports (ORVANE_DEV_SERVER_PORTS). The install folder is preset through the registry value "InstallDir".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/deployment.h"
#include "support.h"
#include "support/installer_process.h"
#include "tools/maker_server/maker_site.h"
#include "utility/codec.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace {

using testsupport::loopbackPort;
using testsupport::setInstallDir;

const wchar_t kPlainMainClass[] = L"cmainframe";  // the main window's class
const wchar_t kChannelClass[] = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

bool runValueExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  bool found = RegQueryValueExW(key, L"DEVezi", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

using testsupport::makeDirs;
using testsupport::writeTreeFile;

// The text of each log line (after "function\t(line):"), in order; continuation lines are left out.
std::vector<std::string> logTexts(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 2;
    size_t tabs = 0, at = 0;
    while (tabs < 4 && (at = line.find('\t', at)) != std::string::npos) ++tabs, ++at;
    if (tabs < 4) continue;
    size_t text = line.find("):", at);
    if (text != std::string::npos) out.push_back(line.substr(text + 2));
  }
  return out;
}

// Index of the first line equal to `text` (starting with it when `prefix`), -1 when none.
int indexOf(const std::vector<std::string>& lines, const std::string& text, bool prefix = false) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (prefix ? lines[i].compare(0, text.size(), text) == 0 : lines[i] == text) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> journalLines(const std::string& journal) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = journal.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(journal.substr(start, end - start));
  return out;
}

bool running(const std::wstring& name) {
  for (const auto& e : utility::process::listProcesses())
    if (_wcsicmp(e.name.c_str(), name.c_str()) == 0) return true;
  return false;
}

class InstallerRunTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The installer, the setup and the emulators it starts end with this program at the latest.
    static const bool inJob = testsupport::ProcessJob::enter();
    EXPECT_TRUE(inJob);
  }

  void SetUp() override {
    if (std::string(config::profileName()) != "local")
      GTEST_SKIP() << "the servers of profile " << config::profileName() << " are not on this machine";
    dataFolder_ = utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\";
    testsupport::removeTree(dataFolder_);
    installDir_ = dir_.path() + L"Orvane9\\";
    makeDirs(installDir_);
    setInstallDir(installDir_);
    exe_ = dir_.file(exeName_);
    ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"OrvaneInstaller.exe").c_str(), exe_.c_str(), FALSE));
  }

  void TearDown() override {
    if (HWND w = FindWindowW(kPlainMainClass, nullptr)) PostMessageW(w, WM_CLOSE, 0, 0);
    if (installer_.handle() && installer_.wait(10000) == -1000) installer_.kill();
    testsupport::ProcessJob::endOthers();
    if (server_) server_->stop();
    setInstallDir(std::wstring());
    testsupport::clearInstallerServers();
  }

  // The maker server core on free ports, serving `root`; the installers started later are pointed at it.
  bool startServer(const std::wstring& root) {
    server_.reset(new maker::MakerServer(root));
    server_->setSigningSalt(config::reportSigningSalt());
    if (!server_->start(testsupport::freeServers())) return false;
    testsupport::pointInstallersAt(*server_);
    return true;
  }
  bool requested(const std::string& line) const {
    for (const auto& l : server_->requestLines())
      if (l.compare(0, line.size(), line) == 0) return true;
    return false;
  }
  HWND startInstaller() {
    if (!installer_.start(exe_)) return nullptr;
    HWND main = nullptr;
    testsupport::waitUntil([&] { return (main = FindWindowW(kPlainMainClass, nullptr)) != nullptr; }, 30000);
    if (!main || !testsupport::waitUntil([] { return FindWindowW(kChannelClass, nullptr) != nullptr; }, 30000))
      return nullptr;
    return main;
  }
  std::string log() const { return testsupport::readFile(dataFolder_ + L"downloader.log"); }
  bool logged(const std::string& text, unsigned limitMs) const {
    return testsupport::waitUntil([&] { return indexOf(logTexts(log()), text) >= 0; }, limitMs);
  }
  std::string journal() const { return testsupport::readFile(installDir_ + L"fixture-journal.txt"); }

  std::wstring exeName_ = L"orvane9_en_12345_x.exe";
  testsupport::TempDir dir_;
  std::wstring dataFolder_;
  std::wstring installDir_;
  std::wstring exe_;
  std::unique_ptr<maker::MakerServer> server_;
  testsupport::Child installer_;
};

}  // namespace

TEST_F(InstallerRunTest, TheCheckAtSetUpLogsTheRunningEmulator) {
  testsupport::TempDir empty;
  ASSERT_TRUE(startServer(empty.path()));
  // The emulator runs under its own name in the install folder before the installer starts.
  const std::wstring emulator = installDir_ + L"vuradaza.exe";
  ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"fake_emulator.exe").c_str(), emulator.c_str(), FALSE));
  testsupport::Child running;
  ASSERT_TRUE(running.start(emulator));
  ASSERT_TRUE(testsupport::waitUntil([] { return ::running(L"vuradaza.exe"); }, 10000));

  HWND main = startInstaller();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(logged("vuradaza.exe running", 20000)) << log();
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer_.wait(30000), 0);
  // Seeing it is all the check does: the emulator keeps running.
  EXPECT_EQ(WaitForSingleObject(running.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  running.kill();
}

// The installer's file name, and the emulator's arguments that follow from its package.
struct FlowCase {
  const char* name;
  const wchar_t* exeName;
  const char* arguments;
};

class InstallerRunFlow : public InstallerRunTest, public testing::WithParamInterface<FlowCase> {
 protected:
  InstallerRunFlow() { exeName_ = GetParam().exeName; }
};

TEST_P(InstallerRunFlow, FromTheDownloadToTheRunningEmulator) {
  const std::string arguments = GetParam().arguments;
  // The fixture tree: the version document's edition-9 package is the fake setup, with its MD5.
  testsupport::TempDir tree;
  const std::string package = "download_primary/download/package/Orvane9.0.exe";
  ASSERT_TRUE(writeTreeFile(tree.path(), "content_delivery/player_files/en/brisko",
                            "{\"vuz9\": {\"ver\": \"9.0.12\", \"vershow\": \"9.0\", \"md5\": \"{{md5:" + package +
                                "}}\", \"url\": \"{{origin:download_primary}}/download/package/Orvane9.0.exe\","
                                " \"url_spare\": \"{{origin:download_secondary}}/download/package/Orvane9.0.exe\"}}"));
  ASSERT_TRUE(writeTreeFile(tree.path(), "content_delivery/player_files/en/briskoex",
                            "{\"en\": {\"installError\": \"Try again.\", \"customerLink\": \"http://127.0.0.1:9/\"}}"));
  ASSERT_TRUE(writeTreeFile(tree.path(), "content_delivery/player_files/openidconfig/12345.data",
                            "{\"title\": \"Orvane test\", \"runapp\": \"com.example.demo\", \"ad\": 0,"
                            " \"cleanmodel\": 1, \"runappstore\": 0, \"root\": false, \"result\": []}"));
  ASSERT_TRUE(writeTreeFile(tree.path(), "channel_query/check/machine/channel", "{\"code\": 200, \"data\": 700456}"));
  std::string setup = testsupport::readFile(testsupport::exeFolder() + L"fake_setup_padded.exe");
  // The padded setup and its signature (the test leaf's) after it.
  ASSERT_GT(setup.size(), 10551296u);
  ASSERT_TRUE(writeTreeFile(tree.path(), package, setup));
  ASSERT_TRUE(startServer(tree.path()));
  ASSERT_EQ(server_->md5Of(package).size(), 32u);
  // The installer makes the install folder itself, protected (an existing one, which Wine reports as
  // owned by the user, would send the package to a staging folder).
  ASSERT_TRUE(RemoveDirectoryW(installDir_.c_str()));

  HWND main = startInstaller();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return requested("[content_delivery] GET /player_files/en/briskoex"); },
                                     30000));
  // Enter presses the start page's install button once the page is ready; it is pressed until the
  // download starts.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        PostMessageW(main, WM_KEYDOWN, VK_RETURN, 0);
        Sleep(100);
        return requested("[download_primary] GET /download/package/Orvane9.0.exe");
      },
      30000));

  // The installer ends on its own once the emulator is started.
  ASSERT_EQ(installer_.wait(120000), 0) << log();
  EXPECT_TRUE(requested("[download_primary] GET /download/package/Orvane9.0.exe HTTP/1.1"));
  // Names are appended to the folder as they are, after its own closing backslash.
  const std::wstring emulator = installDir_ + L"\\vuradaza.exe";
  // The emulator is started through the shell: its start is recorded a moment later.
  EXPECT_TRUE(testsupport::waitUntil([&] { return journal().find("vuradaza.exe\t") != std::string::npos; }, 20000))
      << journal();

  // The journal: no emulator process was running, so nothing was ended; the setup got the installer's
  // identity and the install folder with its closing backslash; then the emulator started.
  const std::vector<std::string> entries = journalLines(journal());
  ASSERT_EQ(entries.size(), 2u) << journal();
  const std::string dirUtf8 = utility::toUtf8(installDir_);
  EXPECT_EQ(entries[0], "Orvane.exe\t\"" + dirUtf8 +
                            "\\Orvane.exe\" -silence -downloader -openid=12345 -language=en -path=\"" + dirUtf8 + "\"");
  // The shell passes the quoted program, and the arguments after a blank when there are any.
  EXPECT_EQ(entries[1],
            "vuradaza.exe\t\"" + utility::toUtf8(emulator) + "\"" + (arguments.empty() ? "" : " " + arguments));
  EXPECT_TRUE(testsupport::waitUntil([] { return running(L"vuradaza.exe"); }, 10000));

  // The files: the channel openid from the channel query in the emulator's configuration, the package
  // document's settings in data.ini, and the Run value the setup wrote deleted ("ad": 0).
  const std::string config = testsupport::readFile(installDir_ + L"vms\\config\\dezarad.config");
  EXPECT_NE(config.find("\n    \"channelOpenId\": \"700456\""), std::string::npos) << config;
  EXPECT_NE(config.find("\"vmVersion\": \"9.0.1\""), std::string::npos) << config;
  const std::wstring ini = installDir_ + L"data\\data.ini";
  auto setting = [&](const wchar_t* key) {
    wchar_t buf[256] = {0};
    GetPrivateProfileStringW(L"setting", key, L"<none>", buf, 256, ini.c_str());
    return utility::toUtf8(buf);
  };
  EXPECT_EQ(setting(L"adshow"), "0");
  EXPECT_EQ(setting(L"cleanmodel"), "1");
  EXPECT_EQ(setting(L"useroot"), "0");
  EXPECT_EQ(setting(L"runappstore"), "0");
  EXPECT_EQ(setting(L"title"), "Orvane test");
  EXPECT_EQ(setting(L"runapp"), "com.example.demo");
  EXPECT_FALSE(runValueExists());

  // The log, in order: the setup's command line and start, its success message, its end, the
  // configuration, then the emulator started through the shell. Wine's default Windows
  // version here is 6.1 (older than Windows 8): elevated through the shell, no desktop shell token.
  const std::vector<std::string> lines = logTexts(log());
  const std::string params = "-silence -downloader -openid=12345 -language=en -path=\"" + dirUtf8 + "\"";
  // "download finished" is the download thread's last line, written after it posted the finish to
  // the UI thread, which starts the install thread at once: the two threads' lines may interleave, so
  // that line is only required, not ordered.
  EXPECT_GE(indexOf(lines, "download finished, success = 1"), 0) << log();
  const std::vector<std::string> order = {
      "install player param: " + params,
      "createProcess filename = [" + dirUtf8 + "\\Orvane.exe], param = [" + params + "], show = 1",
      "onHandleWindowIPC, msg = 11125",
      "player install sucess",
      "shell filename = [" + utility::toUtf8(emulator) + "], param = [" + arguments + "], runas = 1, show = 0",
  };
  int previous = -1;
  for (const auto& o : order) {
    int at = indexOf(lines, o);
    EXPECT_GT(at, previous) << o << "\n" << log();
    if (at >= 0) previous = at;
  }
  int exitCode = indexOf(lines, "setup exit code = 0");
  int written = indexOf(lines, "write openid sucess. first 700456 current:0");
  int shell = indexOf(lines, order.back());
  EXPECT_GE(exitCode, 0) << log();
  EXPECT_GT(written, exitCode) << log();
  EXPECT_GT(shell, written) << log();
  EXPECT_EQ(indexOf(lines, "runPlayer no amdin"), -1) << log();
  EXPECT_EQ(indexOf(lines, "shellEx failed!!!", true), -1) << log();
  // Nothing ran at set-up, and nothing had to be ended before the setup.
  EXPECT_EQ(indexOf(lines, "vuradaza.exe running"), -1) << log();
  EXPECT_EQ(indexOf(lines, "player install error!", true), -1) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Names, InstallerRunFlow,
    testing::Values(FlowCase{"no_package", L"orvane9_en_12345_x.exe", ""},
                    FlowCase{"package", L"orvane9_en_com.example.game_12345_x.exe",
                             "downloadpackage=com.example.game|package=com.example.game"}),
    [](const testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });
