// The model installs and runs the emulator: the real model, the fake_emulator fixture as setup,
// emulator and taskkill, the session's channel window and fake telemetry transports.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/download_impl.h"
#include "config/config_imp.h"
#include "config/language_resources.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "model/stray_temp.h"
#include "support.h"
#include "support/dev_server_ports.h"
#include "support/function_observer.h"
#include "support/loopback_server.h"
#include "support/signed_fixtures.h"
#include "telemetry/fake_collector.h"
#include "telemetry/qx_reporter.h"
#include "utility/archive.h"
#include "utility/codec.h"
#include "utility/dispatcher.h"
#include "utility/process.h"
#include "utility/unelevated.h"
#include "utility/ufile.h"
#include "utility/window_ipc.h"

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

// Window class of the channel window that Session creates with impl as its handler.
const wchar_t kChannelClass[] = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";

// The fake_emulator fixture is looked for next to the test executable. Copies of it are placed
// under the names of the setup package, taskkill and the emulator executables.
std::wstring fakeEmulator() { return testsupport::exeFolder() + L"fake_emulator.exe"; }

// FALSE for bFailIfExists overwrites an existing file at `to`. The result is false only when the
// copy fails.
bool copyFixture(const std::wstring& to) { return CopyFileW(fakeEmulator().c_str(), to.c_str(), FALSE) != FALSE; }

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Counts non-overlapping matches: the search resumes after the end of each match, so
  // countOf("aaaa", "aa") is 2, not 3.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

bool alive(DWORD pid) {
  utility::UniqueHandle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
  // A process counts as alive when it can be opened and a zero-timeout wait on it times out. A pid
  // that cannot be opened, or a process that has exited, gives false.
  return h && WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

// Ends every process of that exact name (test clean-up).
void endAll(const std::wstring& name) {
  // Names are compared ignoring case, so either spelling ends both vuradaza.exe and Vuradaza.exe.
  // Each process is waited on for up to 5 seconds so the next test does not find it still exiting.
  for (const auto& e : utility::process::listProcesses())
    if (_wcsicmp(e.name.c_str(), name.c_str()) == 0) {
      utility::UniqueHandle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.pid));
      if (h) {
        TerminateProcess(h.get(), 1);
        WaitForSingleObject(h.get(), 5000);
      }
    }
}

DWORD pidOf(const std::wstring& name) {
  for (const auto& e : utility::process::listProcesses())
    if (e.name == name) return e.pid;
  return 0;
}

// One process for the whole suite: the UI dispatcher, the session object with its main window and
// channel, the session's model with identity 12345/"en", and fake transports for both telemetry
// clients. The tests' observer stands between the model and the window: what a test sets runs in
// place of the window's handler, everything else reaches the window.
struct Session {
  // Receives the QXReporter batches. Tests read its posts starting from the count noted in SetUp.
  FakeCollector reports;
  // Receives the model's analytics posts.
  FakeCollector analytics;
  testsupport::FunctionObserver observer;
  DownloadImpl impl;
  utility::WindowIPC channel;
  // Points into impl and is set first in the constructor. Every other step reaches the model
  // through it.
  DownloaderModel* model = nullptr;
  TempDir tools;
  // Path of the fixture copy named taskkill.exe in tools. The model uses it to end processes, and
  // it records each command line in the journal of its own folder.
  std::wstring taskkill;

  Session() {
    // The dispatcher is created before the model is touched.
    utility::Dispatcher::create();
    model = &impl.model();
    model->setStartsReporter(false);
    // The identity comes from this file name, split as in identity_test: type orvane9, language
    // en, openid 12345. These values reappear in every expected setup command line.
    model->initFrom(L"C:\\Downloads\\orvane9_en_12345_x.exe", nullptr);
    // Both telemetry clients get the fake transports, so the tests can read back what would have
    // been posted.
    model->analytics().configure("http://127.0.0.1:9/", analytics.transport());
    QXReporter& reporter = QXReporter::instance();
    reporter.configure("http://127.0.0.1:9/upload", "salt", reports.transport());
    // Events are dropped while the configuration says player 4.
    // Version4SuccessSendsOnlyTheAnalyticsEvent switches to player 4 and back.
    reporter.setDropCheck([] { return ConfigImp::instance()->isPlayer4(); });
    // Same openid and language as the file name above.
    reporter.init(L"12345", L"pcid", L"en");
    // The main window is built from the skin archive embedded in this test.
    const void* skin = nullptr;
    size_t skinSize = 0;
    if (!utility::loadResource(129, L"ZIPRES", skin, skinSize) ||
        !framework::UiResources::loadResourceArchive(skin, skinSize))
      ADD_FAILURE() << "the skin archive was not loaded";
    // The language table is read through the skin archive's reader, so it depends on the archive
    // loaded just before.
    config::LanguageTable::instance().load(L"", &framework::UiResources::readFile, L"en_US");
    impl.showMainFrame();
    // The main frame exists only after showMainFrame. The observer takes its place as the model's
    // observer and keeps it as next, so every call the test does not set still reaches the window.
    if (CMainFrame* main = impl.mainFrame()) {
      model->removeObserver(main);
      observer.next = main;
    }
    model->addObserver(&observer);
    // ADD_FAILURE records the error without stopping the constructor, so the remaining setup still
    // runs and later checks can report their own failures.
    if (!channel.create(kChannelClass, &impl)) ADD_FAILURE() << "the session's channel window was not created";
    taskkill = tools.file(L"taskkill.exe");
    copyFixture(taskkill);
    // Every kill the model issues goes through the copied fixture, whose journal
    // RunningEmulatorProcessesOfTheSessionAreEndedByIdBeforeTheSetup reads.
    model->setProcessEndingProgram(taskkill);
  }
  // Joins report post bodies from index `from` onward, so text from earlier tests is left out.
  // Each call takes a fresh copy of the posts, so a pump loop sees batches as they arrive.
  std::string reportText(size_t from) {
    std::string all;
    auto posts = reports.posts();
    for (size_t i = from; i < posts.size(); ++i) all += posts[i].body;
    return all;
  }
  std::string analyticsText(size_t from) {
    std::string all;
    auto posts = analytics.posts();
    for (size_t i = from; i < posts.size(); ++i) all += posts[i].body;
    return all;
  }
};

// Created once and never deleted, and shared by InstallTest and InstallOutcome, which both run
// SetUpTestSuite.
Session* g_session = nullptr;

class InstallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Setups, emulators and shells the tests and the model start end with this program at the
    // latest; TearDown ends them after each test.
    static const bool inJob = testsupport::ProcessJob::enter();
    // The static means the job is entered only once per process, even though each suite calls
    // this.
    EXPECT_TRUE(inJob);
    // Both suites reach this point; only the first one builds the session.
    if (!g_session) {
      // The model's queries go to loopback ports nobody listens on, never to the profile's fixed
      // ports, which another test may hold.
      testsupport::pointInstallersAt({});
      g_session = new Session();  // lives to the process end: windows and threads use it
    }
  }

  void SetUp() override {
    s_ = g_session;
    m_ = s_->model;
    // A fresh temporary folder per test. It ends in the backslash that the expected -path values
    // keep.
    folder_ = dir_.path() + L"Orvane9\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
    // folder_ already ends in a backslash, so this path holds a doubled one. Expectations are
    // built from the same strings, and collapsed() evens out such paths where the model's stored
    // paths are compared.
    package_ = folder_ + L"\\Orvane.exe";
    // The model is shared by all tests, so every setting a test may change is reset here: folder,
    // package, launch settings, channel openid, a 600000 ms (10 minute) setup limit and Windows
    // 6.2.
    m_->setInstallPath(folder_);
    m_->setPackageFileForTests(package_);
    m_->setLaunchSettings(LaunchSettings());
    m_->setChannelOpenId(L"");
    m_->setSetupWaitLimit(600000);
    m_->setWindowsVersion([](unsigned& major, unsigned& minor) { major = 6, minor = 2; });
    results_.clear();
    // Replaced in every SetUp. It records the success flag and the download state number at the
    // moment the result arrives.
    s_->observer.installFinished = [this](bool ok) {
      results_.push_back({ok, downloadStateNumber(m_->downloadState())});
    };
    // Only posts made after these counts belong to this test.
    reportsFrom_ = s_->reports.count();
    analyticsFrom_ = s_->analytics.count();
  }
  void TearDown() override {
    // endAll ignores case, so the two spellings of vuradaza.exe only repeat the same search.
    for (const wchar_t* name :
         {L"vuradaza.exe", L"zqmultiplayerex.exe", L"zqmultiplayer.exe", L"bugreport.exe", L"Vuradaza.exe"})
      endAll(name);
    testsupport::ProcessJob::endOthers();
  }

  bool setupWith(const std::string& sideFile) {
    // The fixture takes its behaviour from the text written to `<package>.args` beside it, such as
    // --sleep 300, --exit 5 or --message.
    return copyFixture(package_) && testsupport::writeFile(package_ + L".args", sideFile);
  }
  // Starts the installation and pumps until its result (or the limit).
  bool install(unsigned limitMs = 60000) {
    m_->startInstall();
    // Returns false only when no result arrived within the limit. The callers still check the
    // contents of results_ themselves.
    return testsupport::pumpUntil([&] { return !results_.empty(); }, limitMs);
  }
  // Wakes the reporter and pumps until a batch holds `fragment`.
  bool reported(const std::string& fragment, unsigned limitMs = 15000) {
    // wake() lets the reporter send at once instead of waiting for its regular cycle.
    QXReporter::instance().wake();
    return testsupport::pumpUntil([&] { return s_->reportText(reportsFrom_).find(fragment) != std::string::npos; },
                                  limitMs);
  }
  bool analyticsSent(const std::string& fragment, unsigned limitMs = 15000) {
    return testsupport::pumpUntil(
        [&] { return s_->analyticsText(analyticsFrom_).find(fragment) != std::string::npos; }, limitMs);
  }
  // Each started fixture appends one line here: its executable name, a tab, then the full command
  // line it received.
  std::string journal() const { return testsupport::readFile(folder_ + L"fixture-journal.txt"); }

  struct Result {
    bool ok;
    // The downloadStateNumber of the model's state when the result arrived.
    int state;
  };
  Session* s_ = nullptr;
  DownloaderModel* m_ = nullptr;
  TempDir dir_;
  std::wstring folder_;
  std::wstring package_;
  std::vector<Result> results_;
  size_t reportsFrom_ = 0;
  size_t analyticsFrom_ = 0;
  LogCapture log_;
};

}  // namespace

TEST_F(InstallTest, TheSetupGetsItsCommandLineAndSuccessIsReportedAndTimed) {
  ASSERT_TRUE(setupWith("--sleep 300"));
  ASSERT_TRUE(install());
  // Exactly one result: the observer must hear about the install once.
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].ok);
  EXPECT_EQ(results_[0].state, 3);
  EXPECT_TRUE(log_.has(L"install player param: -silence -downloader -openid=12345 -language=en -path=\"" + folder_ +
                       L"\"")) << log_.dump();
  EXPECT_TRUE(log_.has(L"player install sucess")) << log_.dump();
  EXPECT_TRUE(log_.has(L"setup exit code = 0")) << log_.dump();
  // The setup saw the exact command line and found the folder with its closing backslash.
  std::string expected = "Orvane.exe\t\"" + utility::toUtf8(package_) +
                         "\" -silence -downloader -openid=12345 -language=en -path=\"" + utility::toUtf8(folder_) +
                         "\"\r\n";
  // The journal line shows the package path quoted, followed by the -path value ending in the
  // folder's backslash right before the closing quote.
  EXPECT_NE(journal().find(expected), std::string::npos) << journal();
  // A non-empty vuradaza.exe in the folder shows that the setup did its install step.
  EXPECT_TRUE(testsupport::readFile(folder_ + L"vuradaza.exe").size() > 0);

  // Woken by the success message: the batch comes long before the 20 s cycle.
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return s_->reportText(reportsFrom_).find("downloader_full_duration") != std::string::npos; }, 10000));
  std::string reports = s_->reportText(reportsFrom_);
  EXPECT_EQ(countOf(reports, "\"install_success\""), 1u) << reports;
  // "duration": is 11 characters, so atoi starts at the number. A setup that slept 300 ms must
  // give at least 300.
  size_t at = reports.find("\"duration\":");
  ASSERT_NE(at, std::string::npos) << reports;
  EXPECT_GE(atoi(reports.c_str() + at + 11), 300) << reports;
  // The analytics event name is spelled as the model sends it.
  EXPECT_TRUE(analyticsSent("install_Sucess"));
}

struct OutcomeCase {
  const char* name;
  const char* sideFile;
  bool ok;
  const char* reportFragment;  // expected once in the report events (empty: none)
  int boxShows;                // install-error box shows caused by the setup's messages
};

class InstallOutcome : public InstallTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(InstallOutcome, TheResultCountsExitCodeAndMessages) {
  const OutcomeCase& c = GetParam();
  ASSERT_TRUE(setupWith(c.sideFile));
  // Box shows are counted on the session's main frame, which lives across tests.
  CMainFrame* main = s_->impl.mainFrame();
  ASSERT_NE(main, nullptr);
  // The count keeps growing over the suite, so only the difference this install makes is compared.
  int shows = main->installErrorBoxShows();
  ASSERT_TRUE(install());
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].ok, c.ok);
  EXPECT_EQ(results_[0].state, 3);
  EXPECT_EQ(main->installErrorBoxShows() - shows, c.boxShows);
  if (c.boxShows > 0) {
    ASSERT_NE(main->installErrorBox(), nullptr);
    EXPECT_TRUE(IsWindowVisible(main->installErrorBox()));
    // The box must be owned by the main window, not stand alone.
    EXPECT_EQ(GetWindow(main->installErrorBox(), GW_OWNER), main->getHWND());
    // One box however often it was shown.
    int boxes = 0;
    // Walks every top-level window of that class. two_errors shows the box twice and must still
    // have only one window.
    for (HWND w = FindWindowW(L"QXInstallErrorBox", nullptr); w;
         w = FindWindowExW(nullptr, w, L"QXInstallErrorBox", nullptr))
      ++boxes;
    EXPECT_EQ(boxes, 1);
  }
  // An empty fragment means the reports are not checked.
  if (*c.reportFragment) {
    ASSERT_TRUE(reported(c.reportFragment)) << s_->reportText(reportsFrom_);
    // Exactly once: two_errors reports only its last code, -4.
    EXPECT_EQ(countOf(s_->reportText(reportsFrom_), c.reportFragment), 1u) << s_->reportText(reportsFrom_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallOutcome,
    testing::Values(OutcomeCase{"error_minus3", "--message 11124 -3", false, "\"errorcode_-3\"", 1},
                    OutcomeCase{"error_all_ones", "--message 11124 0xFFFFFFFF", false, "\"errorcode_-1\"", 1},
                    OutcomeCase{"two_errors", "--message 11124 -3 --message 11124 -4", false, "\"errorcode_-4\"", 2},
                    OutcomeCase{"silent_exit0", "--no-message", true, "", 0},
                    OutcomeCase{"silent_exit5", "--no-message --exit 5", false, "\"other\"", 0},
                    OutcomeCase{"success_exit5", "--exit 5", true, "\"install_success\"", 0}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// The installation works in the folder it started with: a folder chosen meanwhile moves neither the
// setup's command line nor what is written for the emulator.
TEST_F(InstallTest, AFolderChosenDuringTheInstallationDoesNotMoveIt) {
  ASSERT_TRUE(setupWith("--sleep 300"));
  LaunchSettings s;
  s.ad = false;
  // ad=false gives data.ini an adshow=0 line, which shows which folder the installation wrote to.
  m_->setLaunchSettings(s);
  TempDir other;
  m_->startInstall();
  // Changed after startInstall and before the result arrives. The running install keeps the folder
  // it started with.
  m_->setInstallPath(other.path());
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !results_.empty(); }, 60000));
  EXPECT_TRUE(results_[0].ok);
  EXPECT_TRUE(log_.has(L"install player param: -silence -downloader -openid=12345 -language=en -path=\"" + folder_ +
                       L"\"")) << log_.dump();
  EXPECT_NE(testsupport::readFile(folder_ + L"data\\data.ini").find("adshow=0"), std::string::npos);
  // The new folder receives nothing, yet the model reports it as the current install path.
  EXPECT_EQ(GetFileAttributesW((other.path() + L"data").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(m_->installPath(), other.path());
}

TEST_F(InstallTest, ASetupPastTheLimitFailsWithTimeoutAndItsLaterSuccessStillArrives) {
  ASSERT_TRUE(setupWith("--sleep 4000"));
  // The setup sleeps 4 s against a 1 s limit.
  m_->setSetupWaitLimit(1000);
  ASSERT_TRUE(install());
  EXPECT_FALSE(results_[0].ok);
  // The timed-out setup is left running: its process still exists, and its later success is still
  // logged within 20 s.
  DWORD pid = pidOf(L"Orvane.exe");
  EXPECT_NE(pid, 0u);
  EXPECT_TRUE(pid && alive(pid));
  EXPECT_TRUE(reported("\"timeout\""));
  EXPECT_TRUE(analyticsSent("install_fail_timeout"));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return log_.has(L"player install sucess"); }, 20000));
}

TEST_F(InstallTest, AMissingPackageIsReportedAndFailsWithCode2) {
  // No setupWith here, so the package file does not exist.
  ASSERT_TRUE(install());
  EXPECT_FALSE(results_[0].ok);
  EXPECT_TRUE(analyticsSent("12345_1"));
  EXPECT_NE(s_->analyticsText(analyticsFrom_).find("download_installPlayerNotExit"), std::string::npos);
  EXPECT_TRUE(reported("\"package_error_2\""));
}

// Only a package of a listed signer runs with the installer's rights; nothing else is started.
TEST_F(InstallTest, ARefusedPackageIsNeverStartedAndItsReasonIsLoggedAndReported) {
  struct Case {
    testsupport::signing::Variant variant;
    const wchar_t* reason;
    const char* reported;  // 0x800B0000 + the reason's number
  };
  // 0x800B0000 is 2148204544, so the reasons numbered 1 to 3 report 2148204545 to 2148204547.
  const Case cases[] = {
      {testsupport::signing::Variant::kUnsigned, L"not signed", "\"package_error_2148204545\""},
      {testsupport::signing::Variant::kByteChanged, L"bad signature", "\"package_error_2148204546\""},
      {testsupport::signing::Variant::kOtherKey, L"untrusted chain", "\"package_error_2148204547\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::signing::variantName(c.variant));
    // Per-case reset. install() waits for results_ to become non-empty and the report check starts
    // at reportsFrom_, so entries left from the previous case would satisfy both at once.
    log_.clear();
    results_.clear();
    reportsFrom_ = s_->reports.count();
    ASSERT_TRUE(testsupport::writeFile(package_, testsupport::signing::setupBytes(c.variant)));
    ASSERT_TRUE(install());
    EXPECT_FALSE(results_[0].ok);
    EXPECT_TRUE(log_.contains(std::wstring(L"setup not started: package refused: ") + c.reason)) << log_.dump();
    // An empty journal shows the setup never ran.
    EXPECT_EQ(journal(), "");
    EXPECT_FALSE(log_.contains(L"createProcess filename")) << log_.dump();
    EXPECT_TRUE(reported(c.reported)) << s_->reportText(reportsFrom_);
  }
}

TEST_F(InstallTest, AFolderWithAQuoteStartsNoSetup) {
  ASSERT_TRUE(setupWith(""));
  // A quote in the folder would close the quoted -path value early and let -x=... follow as its
  // own argument. The model refuses it with code 87 and starts nothing.
  std::wstring quoted = dir_.path() + L"a\" -x=\"";
  m_->setInstallPath(quoted);
  ASSERT_TRUE(install());
  EXPECT_FALSE(results_[0].ok);
  EXPECT_TRUE(reported("\"package_error_87\""));
  EXPECT_EQ(journal(), "");
}

TEST_F(InstallTest, Version4SuccessSendsOnlyTheAnalyticsEvent) {
  ASSERT_TRUE(setupWith(""));
  // With player 4 set, the drop check installed in Session discards report events.
  ConfigImp::instance()->setPlayer4();
  ASSERT_TRUE(install());
  EXPECT_TRUE(results_[0].ok);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return log_.has(L"player install sucess"); }, 5000));
  // Player 9 is restored so the sentinel event is kept. Its arrival marks a batch sent after the
  // install, and by then the install events must not appear anywhere in the posts.
  ConfigImp::instance()->setPlayer9();
  QXReporter::instance().addEvent(L"sentinel_event");
  ASSERT_TRUE(reported("sentinel_event"));
  std::string reports = s_->reportText(reportsFrom_);
  EXPECT_EQ(reports.find("install_success"), std::string::npos) << reports;
  EXPECT_EQ(reports.find("downloader_full_duration"), std::string::npos) << reports;
  EXPECT_TRUE(analyticsSent("install_Sucess"));
}

TEST_F(InstallTest, RunningEmulatorProcessesOfTheSessionAreEndedByIdBeforeTheSetup) {
  TempDir running;
  testsupport::Child children[5];
  const wchar_t* names[] = {L"vuradaza.exe", L"zqmultiplayer.exe", L"zqmultiplayerex.exe", L"bugreport.exe",
                            L"Vuradaza.exe"};
  // Each in a folder of its own (two names differ only in letter case).
  std::vector<std::unique_ptr<TempDir>> dirs;
  // Each executable is copied into its own folder and started as a child that stays running.
  for (int i = 0; i < 5; ++i) {
    dirs.emplace_back(new TempDir());
    std::wstring exe = dirs.back()->file(names[i]);
    ASSERT_TRUE(copyFixture(exe));
    ASSERT_TRUE(children[i].start(exe));
  }
  // The taskkill fixture writes its journal in its own folder, which all tests share. Deleting it
  // first leaves only this install's kills.
  std::wstring killJournal = utility::ufile::folderOf(s_->taskkill) + L"fixture-journal.txt";
  DeleteFileW(killJournal.c_str());
  ASSERT_TRUE(setupWith("--no-install"));
  ASSERT_TRUE(install());

  std::string kills = testsupport::readFile(killJournal);
  std::string expected;
  // Expected in the order of names[]: one forced kill of the process tree by pid for each of the
  // first four names, and none for Vuradaza.exe.
  for (int i = 0; i < 4; ++i)
    expected += "taskkill.exe\t\"" + utility::toUtf8(s_->taskkill) + "\" /F /PID " +
                std::to_string(children[i].pid()) + " /T\r\n";
  EXPECT_EQ(kills, expected);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(alive(children[i].pid())) << i;
  // Emulator names are matched by exact case, so the fifth process keeps running.
  EXPECT_TRUE(alive(children[4].pid()));
  // Before the setup ran.
  EXPECT_NE(journal().find("Orvane.exe\t"), std::string::npos);
}

// Each case is one install; they follow one another at once (a run is never refused because the
// previous run is still returning from its result).
TEST_F(InstallTest, TheChannelOpenIdIsWrittenIntoTheEmulatorConfiguration) {
  struct Case {
    const char* config;  // nullptr: no file
    const wchar_t* channel;
    const char* after;   // nullptr: byte-identical
    const wchar_t* line;
  } cases[] = {
      {"{\"channelOpenId\": \"5\", \"a\": 1}", L"777", "{\n    \"channelOpenId\": \"777\",\n    \"a\": 1\n}",
       L"write openid sucess. first 777 current:5"},
      {"{\"a\":  1}", L"777", nullptr, L"no channel id"},
      {"[]", L"777", nullptr, L"not object!"},
      {nullptr, L"777", nullptr, L"dezarad config not exist!!"},
      {"{\"channelOpenId\": \"5\"}", L"", nullptr, nullptr},
  };
  const std::wstring config = folder_ + L"\\vms\\config\\dezarad.config";
  // In order: an existing channelOpenId is replaced and the file rewritten as JSON indented by
  // four spaces. A missing key, a non-object or a missing file each leave the file alone with a
  // log line of their own. An empty channel id touches nothing and logs neither line.
  for (const Case& c : cases) {
    log_.clear();
    results_.clear();
    ASSERT_TRUE(setupWith("--no-install"));
    // Removing vms first keeps a file from the previous case out of this one.
    testsupport::removeTree(folder_ + L"\\vms");
    if (c.config) {
      CreateDirectoryW((folder_ + L"\\vms").c_str(), nullptr);
      CreateDirectoryW((folder_ + L"\\vms\\config").c_str(), nullptr);
      ASSERT_TRUE(testsupport::writeFile(config, c.config));
    }
    m_->setChannelOpenId(c.channel);
    ASSERT_TRUE(install());
    if (c.config) {
      // When after is null, the file must match what was written byte for byte.
      EXPECT_EQ(testsupport::readFile(config), c.after ? c.after : c.config) << c.config;
    }
    if (c.line) {
      EXPECT_TRUE(log_.has(c.line)) << log_.dump();
    } else {
      // No channel id means the config is not looked at, so neither its success nor its
      // missing-file line appears.
      EXPECT_FALSE(log_.contains(L"openid sucess") || log_.contains(L"dezarad config")) << log_.dump();
    }
  }

  // Held open without sharing: the file stays as it was and no temporary file is left.
  log_.clear();
  // The package and the config folder are left over from the last case, so neither setupWith nor
  // directory creation is needed here.
  results_.clear();
  const std::string original = "{\"channelOpenId\": \"5\", \"a\": 1}";
  ASSERT_TRUE(testsupport::writeFile(config, original));
  // Sharing only reading keeps the model from writing, deleting or renaming the file while this
  // handle is open.
  utility::UniqueFileHandle held(
      CreateFileW(config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  m_->setChannelOpenId(L"777");
  ASSERT_TRUE(install());
  // Closed only after the install has finished, so the whole run met the locked file.
  held.reset();
  EXPECT_EQ(testsupport::readFile(config), original);
  EXPECT_FALSE(log_.contains(L"write openid sucess")) << log_.dump();
  WIN32_FIND_DATAW fd;
  int files = 0;
  HANDLE find = FindFirstFileW((folder_ + L"\\vms\\config\\*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  // Exactly one file, dezarad.config, so no temporary copy was left beside it.
  EXPECT_EQ(files, 1);
}

namespace {

std::wstring runValue() {
  wchar_t buf[512] = {0};
  // RegGetValueW takes the buffer size in bytes: 512 wide characters are 1024 bytes.
  DWORD size = sizeof(buf);
  // Any failure, including a missing value, reads as an empty string.
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"DEVezi", RRF_RT_REG_SZ,
                   nullptr, buf, &size) != ERROR_SUCCESS)
    return std::wstring();
  return buf;
}

}  // namespace

TEST_F(InstallTest, SettingsAwayFromDefaultsGoIntoDataIniAndAdsOffRemovesTheRunValue) {
  struct Case {
    const char* name;
    void (*set)(LaunchSettings&);
    const char* ini;  // expected file text after an earlier "[setting]\r\nkeep=1\r\n"
    bool runValueStays;
  } cases[] = {
      {"ads off", [](LaunchSettings& s) { s.ad = false; }, "[setting]\r\nkeep=1\r\nadshow=0\r\n", false},
      {"defaults", [](LaunchSettings&) {}, "[setting]\r\nkeep=1\r\n", true},
      {"root false", [](LaunchSettings& s) { s.root = 0; }, "[setting]\r\nkeep=1\r\nuseroot=0\r\n", true},
      {"root true", [](LaunchSettings& s) { s.root = 1; }, "[setting]\r\nkeep=1\r\n", true},
      {"clean mode", [](LaunchSettings& s) { s.cleanModel = true; }, "[setting]\r\nkeep=1\r\ncleanmodel=1\r\n", false},
      {"no app store", [](LaunchSettings& s) { s.runAppStore = false; }, "[setting]\r\nkeep=1\r\nrunappstore=0\r\n",
       true},
      {"title", [](LaunchSettings& s) { s.title = L"T\u00eftle \u4e2d"; },
       "[setting]\r\nkeep=1\r\ntitle=T\xC3\xAFtle ?\r\n", true},
      {"qqlink with line break", [](LaunchSettings& s) { s.qqLink = L"x\r\n[evil]\r\na=1"; }, "[setting]\r\nkeep=1\r\n",
       true},
  };
  const std::wstring ini = folder_ + L"data\\data.ini";
  // Only settings away from their defaults add lines; the defaults and root 1 add none. Ads off
  // and clean mode remove the Run value. The title is written as UTF-8, with U+00EF as the bytes
  // C3 AF and U+4E2D as '?'. A qqLink holding line breaks is not written at all.
  for (const Case& c : cases) {
    results_.clear();
    ASSERT_TRUE(setupWith("--no-install"));
    CreateDirectoryW((folder_ + L"data").c_str(), nullptr);
    // Every case starts from the same ini text and a Run value that is present.
    ASSERT_TRUE(testsupport::writeFile(ini, "[setting]\r\nkeep=1\r\n"));
    HKEY run;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    // 4 bytes: the character x and its terminating null in UTF-16.
    RegSetValueExW(run, L"DEVezi", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
    RegCloseKey(run);
    LaunchSettings s;
    c.set(s);
    m_->setLaunchSettings(s);
    ASSERT_TRUE(install());
    EXPECT_EQ(testsupport::readFile(ini), c.ini) << c.name;
    EXPECT_EQ(!runValue().empty(), c.runValueStays) << c.name;
  }
}

TEST_F(InstallTest, TheEmulatorStartsWithTheShellTokenFromWindows8OnAndThroughTheShellBefore) {
  // The emulator in the install folder is a fixture copy, so its starts are recorded in the
  // folder's journal.
  ASSERT_TRUE(copyFixture(folder_ + L"\\vuradaza.exe"));
  const std::wstring exe = folder_ + L"\\vuradaza.exe";
  auto startedWith = [&](const std::string& args) {
    // A started emulator records its name, a tab, the quoted path, a blank and the arguments, so
    // empty arguments still end in a blank.
    std::string line = "vuradaza.exe\t\"" + utility::toUtf8(exe) + "\" " + args + "\r\n";
    return testsupport::waitUntil([&] { return journal().find(line) != std::string::npos; }, 15000);
  };
  // Windows 7: through the shell, elevated, hidden; no token looked for. Only the signed emulator of
  // a trusted install folder (Wine calls every folder user-owned: the folder's verdict is given here).
  m_->setFolderCheckForTests([](const std::wstring& f) {
    utility::foldersec::PathCheck c;
    c.verdict = utility::foldersec::Verdict::kTrusted;
    c.where = f;
    return c;
  });
  // Version 6.1 takes the shell-execute path.
  m_->setWindowsVersion([](unsigned& major, unsigned& minor) { major = 6, minor = 1; });
  m_->runPlayer(L"package=a");
  // runas = 1 and show = 0 are the elevated, hidden start described above.
  EXPECT_TRUE(log_.has(L"shell filename = [" + exe + L"], param = [package=a], runas = 1, show = 0")) << log_.dump();
  EXPECT_FALSE(log_.has(L"runPlayer no amdin"));
  endAll(L"vuradaza.exe");
  // ... and not from a folder others can write, nor an emulator that is not signed.
  log_.clear();
  // A folder that users can write to refuses the elevated start: -1 and no shell execute.
  m_->setFolderCheckForTests([](const std::wstring& f) {
    utility::foldersec::PathCheck c;
    c.verdict = utility::foldersec::Verdict::kWritableByUsers;
    c.where = f;
    return c;
  });
  EXPECT_EQ(m_->runPlayer(L"package=a"), -1);
  EXPECT_TRUE(log_.contains(L"emulator not started elevated: the install folder is not trusted")) << log_.dump();
  EXPECT_FALSE(log_.contains(L"shell filename")) << log_.dump();
  m_->setFolderCheckForTests(nullptr);
  m_->setFolderCheckForTests([](const std::wstring& f) {
    utility::foldersec::PathCheck c;
    c.verdict = utility::foldersec::Verdict::kTrusted;
    return c;
  });
  // The unsigned fixture's bytes overwrite the emulator in a trusted folder, so only the signature
  // check is left to refuse it.
  ASSERT_TRUE(testsupport::writeFile(exe, testsupport::readFile(testsupport::exeFolder() + L"fake_setup_unsigned.exe")));
  log_.clear();
  EXPECT_EQ(m_->runPlayer(L"package=a"), -1);
  EXPECT_TRUE(log_.contains(L"emulator not started: not signed")) << log_.dump();
  EXPECT_FALSE(log_.contains(L"shell filename")) << log_.dump();
  m_->setFolderCheckForTests(nullptr);
  // The signed fixture is put back before the Windows 8 and later starts.
  ASSERT_TRUE(copyFixture(exe));

  // Windows 8 and 10 with this session's shell: the token start, a blank after the quoted file.
  for (unsigned major : {6u, 10u}) {
    log_.clear();
    DeleteFileW((folder_ + L"fixture-journal.txt").c_str());
    // 6.2 for Windows 8, 10.0 for Windows 10.
    unsigned minor = major == 6 ? 2 : 0;
    m_->setWindowsVersion([major, minor](unsigned& a, unsigned& b) { a = major, b = minor; });
    TempDir shellDir;
    testsupport::Child shell;
    std::wstring shellExe = shellDir.file(L"orvane_shell.exe");
    // The shell is a running child under a chosen name, handed to the model by setShellNames. The
    // start depends on that process being found.
    ASSERT_TRUE(CopyFileW((testsupport::exeFolder() + L"orvane_child.exe").c_str(), shellExe.c_str(), FALSE));
    ASSERT_TRUE(shell.start(shellExe, L"--sleep 60000"));
    m_->setShellNames(shellExe, L"orvane_shell.exe");
    // 0 and a log line without "error" mark a start through the token.
    EXPECT_EQ(m_->runPlayer(L""), 0);
    EXPECT_TRUE(log_.has(L"runPlayer no amdin"));
    EXPECT_FALSE(log_.contains(L"runPlayer no amdin error")) << log_.dump();
    EXPECT_TRUE(startedWith("")) << journal();
    shell.kill();
    endAll(L"vuradaza.exe");
  }

  // No shell: the error line, and no start with the installer's rights instead (the shortcut is the
  // user's way in).
  log_.clear();
  DeleteFileW((folder_ + L"fixture-journal.txt").c_str());
  // No such process runs. The version is still 10.0 from the loop above.
  m_->setShellNames(L"C:\\nowhere\\no_shell.exe", L"no_shell.exe");
  m_->runPlayerWithPackage();
  EXPECT_TRUE(log_.contains(L"runPlayer no amdin error ")) << log_.dump();
  EXPECT_TRUE(log_.contains(L"emulator not started: no start with the user's rights")) << log_.dump();
  EXPECT_FALSE(log_.contains(L"shell filename")) << log_.dump();

  // The command and the token's source, through the seam: 1100 characters are never cut (not started
  // at all), a quote drops the arguments.
  std::vector<std::pair<std::wstring, std::wstring>> starts;
  // From here on, the hook records the command and the shell path instead of starting anything,
  // and reports success.
  utility::unelevated::setTokenStartForTests(
      [&](const std::wstring& cmd, const std::wstring& shellPath, const std::wstring&) {
        starts.push_back({cmd, shellPath});
        return 0;
      });
  m_->setShellNames(L"C:\\windows\\explorer.exe", L"explorer.exe");
  // 1100 characters: the model refuses with -1 and code 206 rather than shorten the arguments, and
  // the hook is never called.
  std::wstring longArgs(1100, L'p');
  log_.clear();
  EXPECT_EQ(m_->runPlayer(longArgs), -1);
  EXPECT_TRUE(log_.contains(L"runPlayer no amdin error 206")) << log_.dump();
  // Arguments holding a quote are dropped, leaving only the quoted path and a blank.
  m_->runPlayer(L"package=a\" -evil");
  m_->runPlayer(L"package=b");
  utility::unelevated::setTokenStartForTests(nullptr);
  // Two calls, because the over-long command never reached the hook.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].first, L"\"" + exe + L"\" ");
  EXPECT_EQ(starts[1].first, L"\"" + exe + L"\" package=b");
  EXPECT_EQ(starts[1].second, L"C:\\windows\\explorer.exe");
  // The journal was deleted before the no-shell case, so no line means nothing has started since
  // then.
  EXPECT_EQ(countOf(journal(), "vuradaza.exe\t"), 0u) << journal();
}

TEST_F(InstallTest, TheCheckFindsTheEmulatorAndKillEndsIt) {
  std::vector<bool> answers;
  int noNetwork = 0;
  s_->observer.mainExeRunning = [&](bool running) { answers.push_back(running); };
  s_->observer.noNetwork = [&] { ++noNetwork; };
  // Connected, so the loop below never takes the no-network path.
  m_->setConnectedQuery([] { return true; });

  struct Case {
    const wchar_t* running;  // nullptr: nothing
    bool expected;
  } cases[] = {{nullptr, false}, {L"vuradaza.exe", true}, {L"zqmultiplayerex.exe", true}, {L"Vuradaza.exe", false}};
  // Vuradaza.exe is not found while vuradaza.exe is, so the running check compares names with
  // exact case.
  for (const Case& c : cases) {
    TempDir d;
    testsupport::Child child;
    if (c.running) {
      ASSERT_TRUE(copyFixture(d.file(c.running)));
      ASSERT_TRUE(child.start(d.file(c.running)));
    }
    answers.clear();
    log_.clear();
    DWORD start = GetTickCount();
    m_->startCheckMainExe();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !answers.empty(); }, 10000));
    EXPECT_EQ(answers[0], c.expected) << (c.running ? utility::toUtf8(c.running) : "nothing");
    if (!c.expected) {
      // A negative answer takes at least one second.
      EXPECT_GE(GetTickCount() - start, 1000u);
    }
    // Only the exact name vuradaza.exe logs this line, although zqmultiplayerex.exe also counts as
    // running.
    EXPECT_EQ(log_.has(L"vuradaza.exe running"), c.running && std::wstring(c.running) == L"vuradaza.exe");
    if (c.running && std::wstring(c.running) == L"zqmultiplayerex.exe") {
      // killMainExe logs the running name and ends the child, whose wait is expected to give 1
      // within 5 s.
      m_->killMainExe();
      EXPECT_TRUE(log_.has(L"zqmultiplayerex.exe running"));
      EXPECT_EQ(child.wait(5000), 1);
    }
    child.kill();
  }

  // No network on a later run than the first: the answer comes after one extra second.
  m_->setConnectedQuery([] { return false; });
  DWORD start = GetTickCount();
  m_->startCheckMainExe();
  // noNetwork counts calls, so exactly one notice is expected.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return noNetwork == 1; }, 10000));
  EXPECT_GE(GetTickCount() - start, 1000u);
  EXPECT_TRUE(log_.has(L"no net!!"));
}

TEST_F(InstallTest, ShutdownDuringTheSetupReturnsQuickly) {
  ASSERT_TRUE(setupWith("--sleep 20000"));
  // A model of its own, not the session's, so shutting it down leaves the shared model untouched.
  DownloaderModel local;
  local.setInstallPath(folder_);
  local.setPackageFileForTests(package_);
  local.setProcessEndingProgram(s_->taskkill);
  local.startInstall();
  // The shutdown is timed only once the setup process exists.
  ASSERT_TRUE(testsupport::waitUntil([&] { return pidOf(L"Orvane.exe") != 0; }, 10000));
  DWORD start = GetTickCount();
  local.shutdown();
  EXPECT_LT(GetTickCount() - start, 2000u);
  // Whatever the shutdown leaves running, the setup process is ended here.
  endAll(L"Orvane.exe");
}

namespace {

std::wstring desktopFolder() {
  wchar_t buf[MAX_PATH] = {0};
  // Empty on failure. Otherwise a trailing backslash is added so file names can be appended
  // directly.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buf))) return std::wstring();
  return std::wstring(buf) + L"\\";
}

std::wstring collapsed(std::wstring path) {
  // The search restarts from the beginning after each erase, so any run of backslashes shrinks to
  // one; three in a row end as one.
  for (size_t at = path.find(L"\\\\"); at != std::wstring::npos; at = path.find(L"\\\\")) path.erase(at, 1);
  return path;
}

struct LinkFacts {
  std::wstring target, arguments, folder, icon;
};

bool readLink(const std::wstring& lnk, LinkFacts& facts) {
  IShellLinkW* link = nullptr;
  // CoCreateInstance needs COM on the calling thread. If the link object cannot be created, the
  // result is false.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  // ok only when the file loads. Each buffer is reset to empty before its getter runs, so a getter
  // that writes nothing leaves an empty string instead of the previous value.
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(lnk.c_str(), STGM_READ));
  if (ok) {
    wchar_t buf[2048];
    int index = 0;
    buf[0] = 0;
    link->GetPath(buf, 2048, nullptr, 0);
    facts.target = buf;
    buf[0] = 0;
    link->GetArguments(buf, 2048);
    facts.arguments = buf;
    buf[0] = 0;
    link->GetWorkingDirectory(buf, 2048);
    facts.folder = buf;
    buf[0] = 0;
    link->GetIconLocation(buf, 2048, &index);
    facts.icon = buf;
  }
  // The link is released on every path after creation; the file interface only if it was obtained.
  if (file) file->Release();
  link->Release();
  return ok;
}

// Answers 500 `failures` times, then 200 with `body` (never, for failures < 0); notes the arrival times.
struct FlakyPath {
  std::mutex lock;
  std::vector<DWORD> arrivals;
  int failures = 0;
  std::string body;

  // Arrivals are numbered from 1 under the lock. With failures = 2, requests 1 and 2 get 500 and
  // request 3 gets the body. failures = 0 succeeds at once, and a negative count fails every time.
  testsupport::Handler handler() {
    return [this](const testsupport::HttpRequest&, testsupport::HttpResponse& res) {
      int n;
      {
        std::lock_guard<std::mutex> guard(lock);
        arrivals.push_back(GetTickCount());
        n = static_cast<int>(arrivals.size());
      }
      if (failures < 0 || n <= failures) res.send(500, "busy");
      else res.send(200, body, "application/octet-stream");
    };
  }
  // Returns a copy taken under the lock, so the caller never reads the list while the handler
  // appends to it.
  std::vector<DWORD> times() {
    std::lock_guard<std::mutex> guard(lock);
    return arrivals;
  }
};

}  // namespace

TEST_F(InstallTest, LaunchImagesAndTheShortcutIconAreDownloadedWithRetriesAndTheShortcutPointsAtTheEmulator) {
  testsupport::LoopbackServer server;
  FlakyPath landscape, portrait, icon, badIcon;
  landscape.failures = 2;
  landscape.body = "LANDSCAPE";
  portrait.failures = -1;
  icon.failures = 0;
  icon.body = "ICON";
  badIcon.failures = -1;
  server.on("/landscape", landscape.handler());
  server.on("/portrait", portrait.handler());
  server.on("/icon", icon.handler());
  server.on("/bad-icon", badIcon.handler());
  ASSERT_TRUE(server.start());
  const std::wstring desktop = desktopFolder();
  ASSERT_FALSE(desktop.empty());
  const std::wstring data = folder_ + L"data\\";

  // Fail, fail, success: the image arrives; always failing: three requests with the pause between
  // them and no file; the icon arrives and the shortcut points at the emulator.
  ASSERT_TRUE(setupWith("--no-install"));
  LaunchSettings s;
  s.launchH = server.wurl("/landscape");
  s.launchV = server.wurl("/portrait");
  s.shortcutName = L"Orvane Game";
  s.shortcutUrl = server.wurl("/icon");
  // runApp becomes the shortcut's arguments as package=<runApp>.
  s.runApp = L"com.tarnwell.game";
  m_->setLaunchSettings(s);
  ASSERT_TRUE(install());
  // Three requests: two failures, then the success.
  EXPECT_EQ(landscape.times().size(), 3u);
  EXPECT_EQ(testsupport::readFile(data + L"launch_1920.jpg"), "LANDSCAPE");
  std::vector<DWORD> tries = portrait.times();
  ASSERT_EQ(tries.size(), 3u);
  // At least 150 ms between tries of the path that always fails.
  for (size_t i = 1; i < tries.size(); ++i) EXPECT_GE(tries[i] - tries[i - 1], 150u) << i;
  // After the last failure, neither the image nor its .tmp file remains.
  EXPECT_EQ(GetFileAttributesW((data + L"launch_1080.jpg").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((data + L"launch_1080.jpg.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(testsupport::readFile(data + L"Orvane Game.ico"), "ICON");
  const std::wstring lnk = desktop + L"Orvane Game.lnk";
  LinkFacts facts;
  ASSERT_TRUE(readLink(lnk, facts)) << utility::toUtf8(lnk);
  // Compared ignoring case and doubled backslashes, since folder_ holds a doubled one and the
  // stored shortcut paths may differ in letter case.
  EXPECT_EQ(_wcsicmp(collapsed(facts.target).c_str(), collapsed(folder_ + L"vuradaza.exe").c_str()), 0)
      << utility::toUtf8(facts.target);
  EXPECT_EQ(facts.arguments, L"package=com.tarnwell.game");
  // The working folder is stored without the closing backslash, so one is added before comparing.
  EXPECT_EQ(_wcsicmp(collapsed(facts.folder + L"\\").c_str(), collapsed(folder_).c_str()), 0)
      << utility::toUtf8(facts.folder);
  EXPECT_EQ(_wcsicmp(collapsed(facts.icon).c_str(), collapsed(data + L"Orvane Game.ico").c_str()), 0)
      << utility::toUtf8(facts.icon);
  DeleteFileW(lnk.c_str());

  // The icon never arrives: no icon file, no shortcut.
  results_.clear();
  s = LaunchSettings();
  s.shortcutName = L"Orvane Missing";
  s.shortcutUrl = server.wurl("/bad-icon");
  m_->setLaunchSettings(s);
  ASSERT_TRUE(install());
  // Three tries, then no icon file and no shortcut.
  EXPECT_EQ(badIcon.times().size(), 3u);
  EXPECT_EQ(GetFileAttributesW((data + L"Orvane Missing.ico").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((desktop + L"Orvane Missing.lnk").c_str()), INVALID_FILE_ATTRIBUTES);

  // A name that leaves the data folder: nothing is fetched or written, the refusal is logged.
  results_.clear();
  // Only requests made by the next install are counted.
  server.clearRequests();
  // This name would put the icon outside the data folder. Nothing is requested or written.
  s.shortcutName = L"..\\x";
  s.shortcutUrl = server.wurl("/icon");
  m_->setLaunchSettings(s);
  ASSERT_TRUE(install());
  EXPECT_TRUE(server.requestsFor("/icon").empty());
  EXPECT_EQ(GetFileAttributesW((folder_ + L"x.ico").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((desktop + L"x.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(log_.has(L"shortcut refused, bad name = [..\\x]")) << log_.dump();
}

TEST_F(InstallTest, AnInstallFolderWithoutTrailingBackslashGetsItsDataFolderInside) {
  testsupport::LoopbackServer server;
  FlakyPath landscape, icon;
  landscape.body = "LANDSCAPE";
  icon.body = "ICON";
  server.on("/landscape", landscape.handler());
  server.on("/icon", icon.handler());
  ASSERT_TRUE(server.start());
  // A real folder on C: without a trailing backslash. Both it and the sibling Orv9data, which
  // plain string joining would produce, are cleared first.
  const std::wstring folder = L"C:\\Games\\Orv9";
  testsupport::removeTree(folder + L"\\");
  testsupport::removeTree(folder + L"data\\");
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Games", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  m_->setInstallPath(folder);
  ASSERT_TRUE(setupWith("--no-install"));
  LaunchSettings s;
  s.ad = false;
  s.launchH = server.wurl("/landscape");
  s.shortcutName = L"Orvane Orv9";
  s.shortcutUrl = server.wurl("/icon");
  m_->setLaunchSettings(s);
  ASSERT_TRUE(install());
  // Everything lands in Orv9\data.
  EXPECT_EQ(testsupport::readFile(folder + L"\\data\\data.ini"), "[setting]\r\nadshow=0\r\n");
  EXPECT_EQ(testsupport::readFile(folder + L"\\data\\launch_1920.jpg"), "LANDSCAPE");
  EXPECT_EQ(testsupport::readFile(folder + L"\\data\\Orvane Orv9.ico"), "ICON");
  // No Orv9data folder appears beside it.
  EXPECT_EQ(GetFileAttributesW((folder + L"data").c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW((desktopFolder() + L"Orvane Orv9.lnk").c_str());
  testsupport::removeTree(folder + L"\\");
}

TEST_F(InstallTest, OneRunAtATimeAndANewRunAskedForByTheResultFollowsIt) {
  // Each setup run sleeps 500 ms, long enough for the second start to find the first still
  // running.
  ASSERT_TRUE(setupWith("--no-install --sleep 500"));
  bool again = true;
  s_->observer.installFinished = [&](bool ok) {
    results_.push_back({ok, downloadStateNumber(m_->downloadState())});
    // Restarts only once, so two results end the test.
    if (again) {
      again = false;
      m_->startInstall();  // from the result itself: runs after the returning run
    }
  };
  m_->startInstall();
  m_->startInstall();  // while the first runs: refused
  EXPECT_TRUE(log_.has(L"install already running")) << log_.dump();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return results_.size() >= 2; }, 60000));
  EXPECT_TRUE(results_[0].ok);
  EXPECT_TRUE(results_[1].ok);
  // Two setup starts: the refused call started nothing.
  EXPECT_EQ(countOf(journal(), "Orvane.exe\t"), 2u) << journal();
}

TEST(StrayTemporaryFiles, HalfWrittenFilesOfAKilledRunGoAndThePartialPackageStays) {
  TempDir dir;
  const std::wstring folder = dir.path() + L"Orv9";  // without the trailing backslash
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\data").c_str(), nullptr);
  CreateDirectoryW((folder + L"\\vms").c_str(), nullptr);
  CreateDirectoryW((folder + L"\\vms\\config").c_str(), nullptr);
  // These eight are removed. The kept list below includes other.tmp in the config folder and
  // notes.tmp at the top, so not every .tmp file is removed.
  const std::wstring stray[] = {folder + L"\\data\\data.ini.tmp",          folder + L"\\data\\launch_1920.jpg.tmp",
                                folder + L"\\data\\Orvane Game.ico.tmp",     folder + L"\\vms\\config\\rplA1.tmp",
                                folder + L"\\com.example.game.apk.tmp",      folder + L"\\com.example.game.obb.tmp",
                                folder + L"\\com.example.xgame.xapk.tmp",    folder + L"\\com.example.game.ico.tmp"};
  // Orvane.exe.tmp is the partial package and stays, as do the finished files.
  const std::wstring kept[] = {folder + L"\\Orvane.exe.tmp",          folder + L"\\data\\data.ini",
                               folder + L"\\vms\\config\\dezarad.config", folder + L"\\vms\\config\\other.tmp",
                               folder + L"\\com.example.game.apk",     folder + L"\\notes.tmp"};
  for (const auto& f : stray) ASSERT_TRUE(testsupport::writeFile(f, "half"));
  for (const auto& f : kept) ASSERT_TRUE(testsupport::writeFile(f, "whole"));
  LogCapture log;
  // Returns the number of files removed: the eight stray ones.
  EXPECT_EQ(install::removeStrayTemporaryFiles(folder), 8);
  for (const auto& f : stray) EXPECT_EQ(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES) << utility::toUtf8(f);
  for (const auto& f : kept) EXPECT_EQ(testsupport::readFile(f), "whole") << utility::toUtf8(f);
  EXPECT_TRUE(log.has(L"temporary file of an earlier run removed: " + stray[0])) << log.dump();
  // A folder that does not exist gives 0.
  EXPECT_EQ(install::removeStrayTemporaryFiles(dir.path() + L"missing"), 0);
}
