// The version query and the package download against the maker server core in-process: real
// transports (WinINet and curl), real files, faults chosen per path and User-Agent.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_imp.h"
#include "model/downloader_model.h"
#include "model/local_package.h"
#include "model/installer_steps.h"
#include "model/package_checksum.h"
#include "model/resume_record.h"
#include "support.h"
#include "support/function_observer.h"
#include "support/signed_fixtures.h"
#include "telemetry/event_sinks.h"
#include "tools/maker_server/maker_site.h"
#include "utility/authenticode.h"
#include "utility/codec.h"
#include "utility/dispatcher.h"
#include "utility/folder_security.h"

namespace {

// User-Agent of the WinINet attempts. The content_delivery check in the first test matches it
// exactly. requestsFor and the faults compare only a leading part, so a longer header sent by the
// same transport still counts.
constexpr char kWinInet[] = "okhttp/3.5.0L";
// User-Agent that marks the curl attempts. Faults given this agent hit only curl, and faults given
// kWinInet leave curl alone. That is how each test steers a request to one transport.
constexpr char kCurl[] = "Mozilla/5.0";
// The default package is 11 * kMiB = 11534336 bytes. The size rule's boundary, exercised in
// CurlSize, is 10 * kMiB = 10485760 bytes.
constexpr int64_t kMiB = 1048576;

// Report events as "report <key> <member>=<value>...", analytics as "analytics <name> <label>".
class Recorder : public telemetry::ReportSink, public telemetry::AnalyticsSink {
 public:
  // Builds one line per report event. Numeric members print as "#", so a test can match "report
  // download_duration duration=# ext_field=aws_ie" without knowing the measured time. A null
  // filler yields just "report <name>".
  void addEvent(const std::wstring& name, telemetry::PropertyFiller filler) override {
    telemetry::PropertyList props;
    if (filler) filler(props);
    std::string line = "report " + narrow(name);
    for (const auto& m : props.members())
      line += " " + m.name + "=" + (m.isNumber ? std::string("#") : narrow(m.text));
    // Each event becomes a single line, so has() can only match whole events, member order
    // included.
    add(line);
  }
  // Nothing is batched here, so there is nothing to wake.
  void wake() override {}
  // Analytics events become "analytics <name> <label>"; the label in these tests is the 700123
  // taken from the installer file name.
  void queueEvent(const telemetry::AnalyticsEvent& e) override { add("analytics " + narrow(e.name) + " " + narrow(e.label)); }
  // Immediate sends are recorded exactly like queued ones, so tests cannot and need not tell them
  // apart.
  void sendEventNow(const telemetry::AnalyticsEvent& e) override { queueEvent(e); }
  // Returns a copy taken under the lock, so a caller can iterate while the model's threads keep
  // adding lines.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }
  // Whole-line equality, not a substring search: a report with an extra or differently ordered
  // member does not match.
  bool has(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // Used only to print every recorded line beside a failed expectation.
  std::string dump() {
    std::string out;
    for (const auto& l : lines()) out += l + "\n";
    return out;
  }
  // LocalPackageTest clears the recorder after its first download, so the checks that follow see
  // only the second download's events.
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
  }

 private:
  // Truncates each wide character to one byte. This is correct only for ASCII text, which every
  // name and label expected here is.
  static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(line);
  }
  // Guards lines_, since add() and the readers may run on different threads.
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Creates every parent folder of `relative` under `root`, one per backslash, but not the last
// component, which is the file name. For "a\\b\\f" it creates root+"a", then root+"a\\b". `root`
// is joined without a separator, so it must end with one, as TempDir paths do. Failures such as an
// existing folder are ignored.
void makeDirs(const std::wstring& root, const std::wstring& relative) {
  std::wstring path = root;
  size_t pos = 0;
  // The search restarts one past each backslash found, so every separator is handled once.
  while ((pos = relative.find(L'\\', pos)) != std::wstring::npos) {
    CreateDirectoryW((root + relative.substr(0, pos)).c_str(), nullptr);
    ++pos;
  }
}

// The ASSERT returns only from put(). The fatal failure is still recorded on the running test.
void put(const std::wstring& root, const std::wstring& relative, const std::string& bytes) {
  makeDirs(root, relative);
  ASSERT_TRUE(testsupport::writeFile(root + relative, bytes));
}

// Listener names, which are also the fixture folder names and the "[name]" prefix in
// requestLines(). The entry at each index pairs with kServerIds at the same index, so both arrays
// must keep one order and eight entries.
const char* kServers[] = {"content_delivery", "resource", "chinese_resource", "channel_query",
                          "download_primary", "download_secondary", "collection", "analytics"};
// Config servers in kServers' order; startServer points each one at the listener of the same
// index.
const config::Server kServerIds[] = {
    config::Server::ContentDelivery, config::Server::Resource,          config::Server::ChineseResource,
    config::Server::ChannelQuery,    config::Server::PrimaryDownload,   config::Server::SecondaryDownload,
    config::Server::Collection,      config::Server::Analytics};

// JSON version answer. The first test shows the server fills {{origin:...}} with its listener
// origin and {{md5:...}} with the MD5 of the named served file. Only the "vuz9" entry is used
// (version 9.0.7). An empty md5Main gives an entry without a usable checksum, so the package is
// judged by its size alone.
std::string versionDoc(const std::string& md5Main = "{{md5:download_primary/pkg/Orvane9.exe}}") {
  return "{\"vuz4\": {\"ver\": \"4.0\", \"url\": \"{{origin:download_primary}}/pkg/Orvane4.exe\"},"
         " \"vuz9\": {\"ver\": \"9.0.7\", \"vershow\": \"9.0\", \"md5\": \"" + md5Main + "\","
         " \"url\": \"{{origin:download_primary}}/pkg/Orvane9.exe\","
         " \"url_spare\": \"{{origin:download_secondary}}/pkg/Orvane9.exe\"},"
         " \"homeurl\": {\"en\": \"http://home.example/en\"}}";
}

class DownloadTest : public testing::Test {
 protected:
  // One dispatcher for the whole suite, created before any model.
  static void SetUpTestSuite() { utility::Dispatcher::create(); }

  // Fixture files: the same version answer on both version servers, the extra texts, the launch
  // settings under the id from the installer name, the channel answer and the generated package.
  // The server reads them from disk, so a test may overwrite one later.
  void SetUp() override {
    ConfigImp::resetForTests();
    root_ = fixtures_.path();
    // Only content_delivery is asked when it answers; resource's copy serves the fallback tests.
    put(root_, L"content_delivery\\player_files\\en\\brisko", versionDoc());
    put(root_, L"resource\\player_files\\en\\brisko", versionDoc());
    put(root_, L"content_delivery\\player_files\\en\\briskoex",
        R"({"en": {"installError": "Try again", "customerLink": "http://help.example/en"}})");
    put(root_, L"content_delivery\\player_files\\openidconfig\\700123.data",
        R"({"title": "Demo", "ad": 0, "result": [{"gameid": "g1", "app_download_url": "http://dl.example/g.apk"}]})");
    // The number in "data" becomes channelOpenid(), "4321".
    put(root_, L"channel_query\\check\\machine\\channel", R"({"code": 200, "data": 4321})");
    // 11 MiB stays clear of the 10 MiB size rule in every ordinary test.
    packageSize(11 * kMiB);
  }

  void TearDown() override {
    // Shutting down before destroying stops the model's worker threads while the objects they use
    // still exist. The server stops only afterwards.
    if (model_) model_->shutdown();
    model_.reset();
    server_.stop();
    // Leaves no test base URL in the config singleton for the next test.
    ConfigImp::resetForTests();
  }

  // Both download servers serve a generated package of `size` bytes.
  void packageSize(int64_t size, const char* server = nullptr) {
    // Writes "<name>.gen" holding the decimal size. Requests go to the plain name, and the server
    // produces a body of that length. A null `server` sets both download servers.
    for (const char* s : {"download_primary", "download_secondary"}) {
      if (server && std::string(server) != s) continue;
      // Widens the ASCII server name byte by byte.
      std::wstring w(s, s + strlen(s));
      put(root_, w + L"\\pkg\\Orvane9.exe.gen", std::to_string(size));
    }
  }

  // Each listener is given port 0 and its origin is read back with worigin(). Tests that need
  // other bases override them after this call, before makeModel.
  void startServer() {
    std::vector<std::pair<std::string, int>> list;
    for (const char* s : kServers) list.emplace_back(s, 0);
    ASSERT_TRUE(server_.start(list));
    // 8 is the length of both arrays.
    for (size_t i = 0; i < 8; ++i) ConfigImp::instance()->setServerBaseForTests(kServerIds[i], server_.worigin(kServers[i]));
  }

  // An empty agent hits requests of every transport. Otherwise only requests whose User-Agent the
  // server matches to `agent` are answered with `status` and `body`.
  void fault(const std::string& server, const std::string& path, const std::string& agent, int status,
             const std::string& body = "<html>error</html>") {
    maker::Fault f;
    f.server = server;
    f.path = path;
    f.userAgent = agent;
    f.status = status;
    f.body = body;
    server_.addFault(f);
  }

  // The installer file name is passed to initFrom. Its 700123 matches the openidconfig fixture and
  // the analytics labels the tests expect.
  DownloaderModel& makeModel(const std::wstring& file = L"orvane9_en_700123_x.exe") {
    model_ = std::make_unique<DownloaderModel>();
    InstallPathSources sources;
    // Fixed sources so the default install path is the same on every machine. The real folder
    // comes from setInstallPath below.
    sources.readInstallDir = [](const std::wstring&) { return std::wstring(); };
    sources.bestDrive = [](bool& ssd) {
      ssd = false;
      return std::wstring(L"C:\\");
    };
    sources.isSsd = [](const std::wstring&) { return false; };
    sources.exists = [](const std::wstring&) { return false; };
    model_->setInstallPathSources(sources);
    model_->setSystemUiLanguage([] { return static_cast<unsigned short>(0x0409); });
    model_->setStartsReporter(false);
    // Reports and analytics both land in events_.
    model_->setEventSinks(telemetry::EventSinks{&events_, &events_});
    // The space and slash in this id let the first test check percent-encoding, "m=PC%20id%2F1".
    model_->setPcIdSource([] { return std::wstring(L"PC id/1"); });
    model_->setConnectedQuery([] { return true; });
    // 200 ms is the wait timer whose two expiries the no-version test measures.
    model_->setDownloadTimings(200, 0);
    model_->initFrom(L"C:\\Downloads\\" + file, nullptr);
    // Set after initFrom, so it replaces the default computed from the sources above.
    model_->setInstallPath(install_.path());
    // The transfers' tests serve generated bodies that are no programs: the signature check is a
    // stand-in that vouches for them (the real check: the SignedPackage tests below and
    // package_trust_tests). The MD5 on the held handle still runs for real.
    // Wine reports every folder as owned by the user: the temporary install folder counts as
    // trusted here (its refusal: PackageFolder tests below).
    model_->setFolderCheckForTests([](const std::wstring& folder) {
      utility::foldersec::PathCheck c;
      c.verdict = utility::foldersec::Verdict::kTrusted;
      c.where = folder;
      return c;
    });
    model_->setSignatureCheckForTests([](const std::wstring&, HANDLE) {
      utility::authenticode::Result r;
      r.status = utility::authenticode::Status::kTrusted;
      r.signerSha256 = testsupport::signing::kTestLeaf;
      return r;
    });
    // finished_ becomes 1 on success and 2 on failure, with the failure's byte count kept. sizes_
    // counts progress reports.
    observer_.downloadFinished = [this] { finished_ = 1; };
    observer_.downloadFailed = [this](int64_t bytes) {
      finished_ = 2;
      failedBytes_ = bytes;
    };
    observer_.downloadSizes = [this](int, int64_t, int64_t) { ++sizes_; };
    // The model keeps this pointer, so observer_ must live longer than model_; the member order
    // below ensures that.
    model_->addObserver(&observer_);
    return *model_;
  }

  // Runs the whole version query and the UI thread's parse step.
  void runQuery() {
    // Waits up to 30 s until the version is ready and the query has gone idle, so the later
    // requests have all been sent.
    model_->startVersionQuery();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model_->versionReady() && queryEnded(); }, 30000)) << log_.dump();
    // The predicate never holds, so this pumps messages for 50 ms and lets the parse step posted
    // to the UI thread run.
    testsupport::pumpUntil([] { return false; }, 50);  // the posted parse step
  }
  bool queryEnded() { return model_->queryIdle(); }

  // Version information already handled; runs one download to its end.
  void download(bool resume = true) {
    // Clearing finished_ keeps an earlier run's result from ending this wait. Waiting for
    // downloadIdle as well means the worker has ended before any assertion looks at files.
    finished_ = 0;
    model_->startDownloadPlayer(resume);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished_ != 0 && model_->downloadIdle(); }, 120000))
        << log_.dump();
  }

  // With an empty `agent` every request to `path` counts. Otherwise only those whose User-Agent
  // begins with `agent`.
  size_t requestsFor(const std::string& server, const std::string& path, const std::string& agent = "") {
    size_t n = 0;
    for (const auto& r : server_.server(server)->requestsFor(path))
      if (agent.empty() || r.header("User-Agent").compare(0, agent.size(), agent) == 0) ++n;
    return n;
  }

  // install_.path() already ends with a backslash, so this name holds a doubled one; the
  // LocalPackage test relies on the model tolerating that.
  std::wstring packageFile() { return install_.path() + L"\\Orvane.exe"; }
  // A partial package file as an earlier run of this download left it: with its resume record.
  void putPartial(const std::string& bytes) {
    put(install_.path(), L"Orvane.exe.tmp", bytes);
    package::ResumeRecord record;
    record.url = model_->downloadUrl();
    record.md5 = model_->packageMd5();
    ASSERT_TRUE(package::writeResumeRecord(packageFile() + L".tmp", record));
  }
  // -1 means the path is absent; tests use it to assert that no file was left behind.
  int64_t size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    // Joins the two 32-bit halves into the 64-bit size.
    return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  }

  // Declared first, so the capture is in place before any other member is built and stays until
  // the end.
  testsupport::LogCapture log_;
  testsupport::TempDir fixtures_;
  testsupport::TempDir install_;
  std::wstring root_;
  // Built from fixtures_.path(), so fixtures_ must be declared above it; members are initialised
  // in declaration order.
  maker::MakerServer server_{fixtures_.path()};
  Recorder events_;
  testsupport::FunctionObserver observer_;  // outlives the model, which holds it
  std::unique_ptr<DownloaderModel> model_;
  // 0 means no end yet, 1 means finished and 2 means failed.
  int finished_ = 0;
  // Bytes reported by downloadFailed; -1 until a failure is reported.
  int64_t failedBytes_ = -1;
  int sizes_ = 0;
};

}  // namespace

// ---- version query ------------------------------------------------------------------------------

TEST_F(DownloadTest, VersionAnswerIsParsedAfterOneRequestAndTheLaterRequestsFollow) {
  // The first answer succeeds, so the spare is never asked and all later values come from that one
  // answer.
  startServer();
  DownloaderModel& m = makeModel();
  runQuery();
  // Exactly one request, so a good answer is not fetched twice.
  EXPECT_EQ(requestsFor("content_delivery", "/player_files/en/brisko"), 1u);
  EXPECT_EQ(requestsFor("resource", "/player_files/en/brisko"), 0u);
  EXPECT_EQ(m.version(), L"9.0.7");
  EXPECT_EQ(m.versionShown(), L"9.0");
  EXPECT_EQ(m.downloadUrl(), server_.worigin("download_primary") + L"/pkg/Orvane9.exe");
  EXPECT_EQ(m.spareUrl(), server_.worigin("download_secondary") + L"/pkg/Orvane9.exe");
  EXPECT_EQ(m.packageMd5(), server_.md5Of("download_primary/pkg/Orvane9.exe"));
  EXPECT_EQ(ConfigImp::instance()->getJumpUrl(), L"http://home.example/en");
  EXPECT_EQ(m.launchSettings().title, L"Demo");
  EXPECT_FALSE(m.launchSettings().ad);
  ASSERT_EQ(m.gamePackages().size(), 1u);
  EXPECT_EQ(m.channelOpenid(), L"4321");
  EXPECT_EQ(m.installErrorText(), L"Try again");
  EXPECT_EQ(m.customerLink(), L"http://help.example/en");
  // The four requests in order, each first through WinINet; `m` percent-encoded.
  std::vector<std::string> lines = server_.requestLines();
  // Four lines for all servers together: the query alone sends no package request.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[content_delivery] GET /player_files/en/brisko HTTP/1.1");
  EXPECT_EQ(lines[1], "[content_delivery] GET /player_files/openidconfig/700123.data HTTP/1.1");
  // The PC id "PC id/1" arrives as "PC%20id%2F1": space and slash are both encoded.
  EXPECT_EQ(lines[2], "[channel_query] GET /check/machine/channel?m=PC%20id%2F1 HTTP/1.1");
  EXPECT_EQ(lines[3], "[content_delivery] GET /player_files/en/briskoex HTTP/1.1");
  // The transport is WinINet for every content_delivery request, since none failed.
  for (const auto& r : server_.server("content_delivery")->requests()) EXPECT_EQ(r.header("User-Agent"), kWinInet);
  EXPECT_TRUE(log_.has(L"start get player url"));
  EXPECT_TRUE(log_.has(L"start parse data"));
  EXPECT_TRUE(log_.has(L"package is "));
  // A successful query sends no address failure report.
  EXPECT_FALSE(events_.has("report download_address_fail"));
}

TEST_F(DownloadTest, HtmlVersionAnswerIsAParseErrorWithoutFallBack) {
  startServer();
  // A 200 status with an HTML body fails in parsing, not in transport.
  fault("content_delivery", "/player_files/en/brisko", "", 200, "<html>maintenance</html>");
  makeModel();
  runQuery();
  EXPECT_TRUE(log_.has(L"error parse")) << log_.dump();
  EXPECT_TRUE(events_.has("report download_address_fail")) << events_.dump();
  // A parse failure does not try the spare address (resource stays at 0).
  EXPECT_EQ(requestsFor("content_delivery", "/player_files/en/brisko"), 1u);
  EXPECT_EQ(requestsFor("resource", "/player_files/en/brisko"), 0u);
  // The later requests still follow after a parse error, yet no download URL is set.
  EXPECT_EQ(requestsFor("channel_query", "/check/machine/channel"), 1u);
  EXPECT_EQ(requestsFor("content_delivery", "/player_files/en/briskoex"), 1u);
  EXPECT_EQ(model_->downloadUrl(), L"");
}

TEST_F(DownloadTest, SpareAddressOverWinInetAfterA500) {
  startServer();
  // Only the WinINet request to the main address fails. The spare over WinINet then answers, so
  // curl is never started.
  fault("content_delivery", "/player_files/en/brisko", kWinInet, 500);
  makeModel();
  runQuery();
  EXPECT_TRUE(log_.has(L"download error! try: " + server_.worigin("resource") + L"/player_files/en/brisko"));
  EXPECT_TRUE(log_.has(L"try is sucess? 1"));
  EXPECT_FALSE(log_.has(L"use curl"));
  EXPECT_EQ(model_->version(), L"9.0.7");
}

TEST_F(DownloadTest, CurlMainNotJsonThenCurlSpareTextIsParsed) {
  startServer();
  // Both WinINet attempts fail with 500. curl then gets HTML from the main address and plain text
  // from the spare, and neither parses.
  fault("content_delivery", "/player_files/en/brisko", kWinInet, 500);
  fault("resource", "/player_files/en/brisko", kWinInet, 500);
  fault("content_delivery", "/player_files/en/brisko", kCurl, 200, "<html>not json</html>");
  fault("resource", "/player_files/en/brisko", kCurl, 200, "plain text");
  makeModel();
  runQuery();
  EXPECT_TRUE(log_.has(L"try is sucess? 0"));
  EXPECT_TRUE(log_.has(L"use curl"));
  EXPECT_TRUE(log_.has(L"use curl 2"));
  EXPECT_TRUE(log_.has(L"error parse")) << log_.dump();
  // The spare is asked over curl exactly once, after the main curl answer proved unusable.
  EXPECT_EQ(requestsFor("resource", "/player_files/en/brisko", kCurl), 1u);
}

TEST_F(DownloadTest, AllVersionAddressesRefusedEndsTheQuery) {
  startServer();
  // Two listeners that are stopped at once: their ports refuse connections.
  maker::LoopbackServer a, b;
  // Starting and stopping the listeners yields two loopback addresses that refuse connections.
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  // The URLs are taken before stop(), while the listeners still know their ports.
  std::wstring refusedA = a.wurl(""), refusedB = b.wurl("");
  a.stop();
  b.stop();
  // Overrides startServer's bases for the two version servers only.
  ConfigImp::instance()->setServerBaseForTests(config::Server::ContentDelivery, refusedA);
  ConfigImp::instance()->setServerBaseForTests(config::Server::Resource, refusedB);
  makeModel();
  runQuery();
  EXPECT_TRUE(log_.has(L"get play uer is error!")) << log_.dump();
  EXPECT_TRUE(events_.has("report download_address_fail"));
  // No request reaches any test listener, not even the later ones such as the channel query.
  EXPECT_TRUE(server_.requestLines().empty());
  // The ended query does not start a package download by itself.
  EXPECT_FALSE(log_.has(L"start get package."));
}

// ---- package download ---------------------------------------------------------------------------

TEST_F(DownloadTest, WinInetMainAddressDeliversAVerifiedPackage) {
  startServer();
  makeModel();
  runQuery();
  // WinINet, main address, default 11 MiB body and a valid MD5: the plain success path.
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(size(packageFile()), 11 * kMiB);
  // No ".tmp" is left: the finished transfer has been moved to its final name.
  EXPECT_EQ(size(packageFile() + L".tmp"), -1);
  std::string md5;
  ASSERT_TRUE(checksum::md5OfFile(packageFile(), md5));
  EXPECT_EQ(md5, server_.md5Of("download_primary/pkg/Orvane9.exe"));
  // Across these tests ext_field names the source: aws for the main address, res for the spare,
  // local for a package beside the installer. The duration report appends _ie or _curl for the
  // transport.
  EXPECT_TRUE(events_.has("report download_success ext_field=aws")) << events_.dump();
  EXPECT_TRUE(events_.has("report download_duration duration=# ext_field=aws_ie")) << events_.dump();
  EXPECT_TRUE(events_.has("analytics download_Success 700123")) << events_.dump();
  // Success on the main address leaves the spare untouched.
  EXPECT_EQ(requestsFor("download_secondary", "/pkg/Orvane9.exe"), 0u);
  EXPECT_TRUE(log_.has(L"download finished, success = 1"));
  // At least one progress report reached the observer.
  EXPECT_GT(sizes_, 0);
}

// The download works in the folder it started with: a folder chosen meanwhile (the window's start
// page) does not move it.
TEST_F(DownloadTest, AFolderChosenDuringTheDownloadDoesNotMoveIt) {
  startServer();
  makeModel();
  runQuery();
  testsupport::TempDir other;
  finished_ = 0;
  // The new path is set right after the start, while the transfer is running.
  model_->startDownloadPlayer(true);
  model_->setInstallPath(other.path());
  ASSERT_TRUE(testsupport::pumpUntil([&] { return finished_ != 0 && model_->downloadIdle(); }, 120000))
      << log_.dump();
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_EQ(size(packageFile()), 11 * kMiB);
  // Nothing is written to the newly chosen folder.
  EXPECT_EQ(size(other.path() + L"\\Orvane.exe"), -1);
  EXPECT_EQ(size(other.path() + L"\\Orvane.exe.tmp"), -1);
  // The model reports the new folder even though this download kept the old one.
  EXPECT_EQ(model_->installPath(), other.path());
}

TEST_F(DownloadTest, WinInetSpareAfterA404) {
  startServer();
  // The empty agent makes the main address 404 for both transports; WinINet's spare attempt then
  // succeeds.
  fault("download_primary", "/pkg/Orvane9.exe", "", 404);
  makeModel();
  runQuery();
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_TRUE(log_.has(L"download errro! .use spare url"));
  EXPECT_TRUE(events_.has("report download_success ext_field=res")) << events_.dump();
  EXPECT_TRUE(events_.has("report download_duration duration=# ext_field=res_ie")) << events_.dump();
  EXPECT_EQ(size(packageFile()), 11 * kMiB);
}

TEST_F(DownloadTest, CurlMainTooSmallIsDeletedAndCurlSpareStartsFromEmpty) {
  // The main address serves 9 MiB, below the 10 MiB rule, while the spare keeps 11 MiB.
  packageSize(9 * kMiB, "download_primary");
  // With an empty md5 only the size rule can reject the short body.
  put(root_, L"content_delivery\\player_files\\en\\brisko", versionDoc(""));  // size rule only
  startServer();
  // With both WinINet attempts refused, attempt 3 (curl, main address) gets the 9 MiB body and
  // attempt 4 (curl, spare) follows.
  fault("download_primary", "/pkg/Orvane9.exe", kWinInet, 404);
  fault("download_secondary", "/pkg/Orvane9.exe", kWinInet, 404);
  makeModel();
  runQuery();
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_TRUE(log_.has(L"too small package")) << log_.dump();
  EXPECT_TRUE(log_.has(L"download by qxcurl too"));
  auto spare = server_.server("download_secondary")->requestsFor("/pkg/Orvane9.exe");
  ASSERT_FALSE(spare.empty());
  // No Range header: the rejected short file was deleted, so the spare attempt starts from byte 0
  // instead of resuming at 9 MiB.
  EXPECT_FALSE(spare.back().hasHeader("Range"));
  EXPECT_EQ(size(packageFile()), 11 * kMiB);
  EXPECT_TRUE(events_.has("report download_duration duration=# ext_field=res_curl")) << events_.dump();
}

struct CurlSizeCase {
  int64_t size;
  int finished;
  // True makes the curl attempts 404 and lets WinINet fetch; false does the reverse.
  bool onWinInet = false;   // the WinINet attempts get the file (the curl ones a 404)
  const char* md5 = "";     // the version entry's "md5": one that is not 32 hex digits leaves the size rule alone
};

class CurlSize : public DownloadTest, public testing::WithParamInterface<CurlSizeCase> {};

TEST_P(CurlSize, TenMebibytesIsTooSmallOneMoreByteIsAPackage) {
  const CurlSizeCase& c = GetParam();
  packageSize(c.size);
  startServer();
  // Picks the transport that gets the 404 on both addresses, so the other transport meets the size
  // rule.
  const char* refused = c.onWinInet ? kCurl : kWinInet;
  fault("download_primary", "/pkg/Orvane9.exe", refused, 404);
  fault("download_secondary", "/pkg/Orvane9.exe", refused, 404);
  // Rewritten after startServer; the server reads it when the request arrives.
  put(root_, L"content_delivery\\player_files\\en\\brisko", versionDoc(c.md5));
  makeModel();
  runQuery();
  // The md5 string is kept as given even when it is not a checksum.
  EXPECT_EQ(model_->packageMd5(), c.md5);
  download();
  EXPECT_EQ(finished_, c.finished) << log_.dump();
  if (c.finished == 1) {
    EXPECT_TRUE(events_.has(c.onWinInet ? "report download_duration duration=# ext_field=aws_ie"
                                        : "report download_duration duration=# ext_field=aws_curl"))
        << events_.dump();
    EXPECT_EQ(size(packageFile()), c.size);
    // An entry that is no checksum is never compared, so no mismatch is logged.
    EXPECT_FALSE(log_.contains(L"package checksum mismatch"));
  } else {
    EXPECT_TRUE(log_.has(L"too small package"));
    // No package file remains after a rejected last attempt.
    EXPECT_EQ(size(packageFile()), -1);  // attempt 4's short answer is deleted as well
    // The pair of the WinINet spare attempt: its 404, or the size rule's rejection.
    EXPECT_TRUE(events_.has(c.onWinInet ? "report download_fail failure_reason=-4_0"
                                        : "report download_fail failure_reason=-1_404"))
        << events_.dump();
  }
}

// 10485760 = 10 × 1048576 is rejected and 10485761 is accepted, over either transport. A
// 32-character value with a non-hex 'g' and a 31-character value are both treated as no checksum,
// so only the size rule decides those cases.
INSTANTIATE_TEST_SUITE_P(Table, CurlSize,
                         testing::Values(CurlSizeCase{10485760, 2}, CurlSizeCase{10485761, 1},
                                         CurlSizeCase{10485760, 2, true}, CurlSizeCase{10485761, 1, true},
                                         CurlSizeCase{10485761, 1, true, "not-a-checksum"},
                                         CurlSizeCase{10485761, 1, false, "0123456789abcdef0123456789abcdeg"},
                                         CurlSizeCase{10485760, 2, true, "0123456789abcdef0123456789abcde"}));

// `partial` is the size of the ".tmp" placed before the run; `reported` is what downloadFailed
// must receive.
struct PartialCase {
  int64_t partial;
  int64_t reported;
};

class FailedDownload : public DownloadTest, public testing::WithParamInterface<PartialCase> {};

TEST_P(FailedDownload, ReportsTheKeptPartialFileFromTenMebibytesOn) {
  startServer();
  // Every attempt on both addresses, over both transports, answers 404.
  fault("download_primary", "/pkg/Orvane9.exe", "", 404);
  fault("download_secondary", "/pkg/Orvane9.exe", "", 404);
  makeModel();
  runQuery();
  // Placed after runQuery so the resume record carries the parsed URL and MD5.
  putPartial(std::string(static_cast<size_t>(GetParam().partial), 'p'));
  download();
  EXPECT_EQ(finished_, 2);
  // A 50 MiB partial is reported in full (52428800 = 50 × 1048576), while a 5 MiB one reports 0.
  EXPECT_EQ(failedBytes_, GetParam().reported);
  EXPECT_TRUE(log_.has(L"had downloaded size " + std::to_wstring(GetParam().partial))) << log_.dump();
  EXPECT_TRUE(events_.has("report download_fail failure_reason=-1_404")) << events_.dump();
  EXPECT_TRUE(events_.has("analytics download_Error 700123"));
  EXPECT_TRUE(log_.has(L"download file error -1 404"));
  EXPECT_TRUE(log_.has(L"download finished, success = 0"));
}

// The two rows lie on either side of the 10 MiB line the test name refers to.
INSTANTIATE_TEST_SUITE_P(Table, FailedDownload,
                         testing::Values(PartialCase{50 * kMiB, 52428800}, PartialCase{5 * kMiB, 0}));

TEST_F(DownloadTest, BadChecksumOnTheMainAddressUsesTheSpare) {
  startServer();
  maker::Fault corrupt;
  corrupt.server = "download_primary";
  corrupt.path = "/pkg/Orvane9.exe";
  // The main address alters its body from 5 MiB on. The length stays the same but the MD5 no
  // longer matches.
  corrupt.corruptAt = 5 * kMiB;
  server_.addFault(corrupt);
  makeModel();
  runQuery();
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_TRUE(log_.contains(L"package checksum mismatch"));
  EXPECT_TRUE(events_.has("report download_success ext_field=res")) << events_.dump();
  std::string md5;
  ASSERT_TRUE(checksum::md5OfFile(packageFile(), md5));
  // The spare's body has the MD5 named in the version answer, so the result equals the primary's
  // expected sum.
  EXPECT_EQ(md5, server_.md5Of("download_primary/pkg/Orvane9.exe"));
}

TEST_F(DownloadTest, BadChecksumEverywhereFailsWithoutAPackageFile) {
  startServer();
  for (const char* s : {"download_primary", "download_secondary"}) {
    maker::Fault corrupt;
    corrupt.server = s;
    corrupt.path = "/pkg/Orvane9.exe";
    // Offset 0 alters the whole body on both addresses.
    corrupt.corruptAt = 0;
    server_.addFault(corrupt);
  }
  makeModel();
  runQuery();
  download();
  EXPECT_EQ(finished_, 2) << log_.dump();
  EXPECT_EQ(size(packageFile()), -1);
  EXPECT_EQ(size(packageFile() + L".tmp"), -1);
  // MD5 failures report -3_0, and neither the package nor its ".tmp" remains.
  EXPECT_TRUE(events_.has("report download_fail failure_reason=-3_0")) << events_.dump();
}

TEST_F(DownloadTest, ImpossibleMoveFailsTheWinInetAttemptsAndCurlFollows) {
  startServer();
  makeModel();
  runQuery();
  // A folder at the final name means the finished transfer cannot be moved there.
  ASSERT_TRUE(CreateDirectoryW(packageFile().c_str(), nullptr));  // nothing can replace a folder
  download();
  EXPECT_TRUE(log_.contains(L"move package file failed")) << log_.dump();
  EXPECT_TRUE(log_.has(L"download by qxcurl"));
  EXPECT_EQ(finished_, 2);
  // Removes the folder the test made inside install_.
  RemoveDirectoryW(packageFile().c_str());
}

TEST_F(DownloadTest, RetryResumesThePartialFileAndAServerIgnoringRangeRestarts) {
  startServer();
  maker::Fault cut;
  cut.server = "download_primary";
  cut.path = "/pkg/Orvane9.exe";
  // The first request to the main address is cut after 3 MiB; later requests get the full body.
  cut.closeAfter = 3 * kMiB;
  cut.firstRequests = 1;
  server_.addFault(cut);
  fault("download_secondary", "/pkg/Orvane9.exe", "", 404);
  // curl's first main request gets 503 and the spare always 404s, so the first run fails and keeps
  // its 3 MiB ".tmp".
  maker::Fault curlFails;  // the first run ends after the WinINet attempts
  curlFails.server = "download_primary";
  curlFails.path = "/pkg/Orvane9.exe";
  curlFails.userAgent = kCurl;
  curlFails.status = 503;
  curlFails.firstRequests = 1;
  server_.addFault(curlFails);
  makeModel();
  runQuery();
  download();
  ASSERT_EQ(finished_, 2) << log_.dump();
  EXPECT_EQ(size(packageFile() + L".tmp"), 3 * kMiB);

  download(true);
  EXPECT_EQ(finished_, 1) << log_.dump();
  auto main = server_.server("download_primary")->requestsFor("/pkg/Orvane9.exe");
  // Three or more: the cut WinINet request, curl's 503, and the second run's request.
  ASSERT_GE(main.size(), 3u);
  // The resumed request asks from byte 3145728 = 3 × 1048576, the length kept in ".tmp".
  EXPECT_EQ(main.back().header("Range"), "bytes=" + std::to_string(3 * kMiB) + "-") << log_.dump();
  std::string md5;
  ASSERT_TRUE(checksum::md5OfFile(packageFile(), md5));
  EXPECT_EQ(md5, server_.md5Of("download_primary/pkg/Orvane9.exe"));
}

TEST_F(DownloadTest, ServerIgnoringRangeGivesAByteIdenticalRestart) {
  startServer();
  maker::Fault noRange;
  noRange.server = "download_primary";
  noRange.path = "/pkg/Orvane9.exe";
  // The main address answers with the full body whatever Range asks for.
  noRange.ignoreRange = true;
  server_.addFault(noRange);
  makeModel();
  runQuery();
  // A partial whose first 1000 bytes are maker::patternBytes(0, 1000), followed by "garbage". Only
  // a rewrite from byte 0 gives the expected MD5.
  putPartial(maker::patternBytes(0, 1000) + "garbage");
  download(true);
  EXPECT_EQ(finished_, 1) << log_.dump();
  std::string md5;
  ASSERT_TRUE(checksum::md5OfFile(packageFile(), md5));
  EXPECT_EQ(md5, server_.md5Of("download_primary/pkg/Orvane9.exe"));
}

TEST_F(DownloadTest, WithoutVersionInformationTheDefaultsAreUsedAfterTwoExpiries) {
  startServer();
  // The fallback address used without version information, served as an 11 MiB generated body.
  put(root_, L"download_primary\\download\\package\\Orvane9.0.exe.gen", std::to_string(11 * kMiB));
  makeModel();
  DWORD start = GetTickCount();
  // No runQuery: the download starts without any version answer.
  model_->startDownloadPlayer(true);
  EXPECT_TRUE(log_.has(L"start downloader. bug getting player url"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return finished_ != 0 && model_->downloadIdle(); }, 60000)) << log_.dump();
  // The unsigned difference also holds across a tick-count wrap. 350 leaves slack below the 2 ×
  // 200 ms of two expiries.
  EXPECT_GE(GetTickCount() - start, 350u);  // two expiries of the 200 ms timer
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_TRUE(events_.has("analytics download_defaultUrl 700123")) << events_.dump();
  // One request to the fallback path on the main download server.
  EXPECT_EQ(requestsFor("download_primary", "/download/package/Orvane9.0.exe"), 1u);
}

TEST_F(DownloadTest, VersionAnswerArrivingDuringTheWaitGivesItsAddresses) {
  startServer();
  maker::Fault slow;
  slow.server = "content_delivery";
  slow.path = "/player_files/en/brisko";
  // The version answer arrives 250 ms late.
  slow.delayMs = 250;
  server_.addFault(slow);
  makeModel();
  // The answer comes 250 ms late; the wait is long enough that it lands inside it on a loaded machine.
  model_->setDownloadTimings(3000, 0);
  model_->startVersionQuery();
  // Started right after the query, before any answer has arrived.
  model_->startDownloadPlayer(true);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return finished_ != 0 && model_->downloadIdle(); }, 60000)) << log_.dump();
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(events_.has("analytics download_defaultUrl 700123"));
  // The answer's own package URL was used once and the fallback never.
  EXPECT_EQ(requestsFor("download_primary", "/pkg/Orvane9.exe"), 1u);
}

struct StopCase {
  const char* name;
  // True makes both WinINet attempts 404 so that the slowed transfer is curl's.
  bool wininetFails;  // stall the curl attempt instead of the first WinINet one
};

class ShutdownDuringAttempt : public DownloadTest, public testing::WithParamInterface<StopCase> {};

TEST_P(ShutdownDuringAttempt, TheThreadEndsByItselfWithoutEvents) {
  startServer();
  // The attempt is caught with its body on the way: a slow body (under Wine closing WinINet's handles
  // does not interrupt a read that waits for bytes; the cancel stops the transfer at its next block).
  maker::Fault slow;
  slow.server = "download_primary";
  slow.path = "/pkg/Orvane9.exe";
  // Each block of the body is delayed 20 ms, which keeps the transfer running long enough to be
  // stopped.
  slow.blockDelayMs = 20;
  // The slowing hits only the transport whose attempt is to be caught.
  slow.userAgent = GetParam().wininetFails ? kCurl : kWinInet;
  server_.addFault(slow);
  if (GetParam().wininetFails) {
    fault("download_primary", "/pkg/Orvane9.exe", kWinInet, 404);
    fault("download_secondary", "/pkg/Orvane9.exe", kWinInet, 404);
  }
  makeModel();
  runQuery();
  model_->startDownloadPlayer(true);
  const std::wstring file = packageFile() + L".tmp";  // both transports write the ".tmp" name
  // More than 256 KiB in ".tmp" shows the body is being written when shutdown() is called.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return size(file) > 256 * 1024; }, 30000)) << log_.dump();
  model_->shutdown();
  // Idle right after shutdown() returns: the worker thread has already ended.
  EXPECT_TRUE(model_->downloadIdle());
  EXPECT_TRUE(log_.has(L"download stopped")) << log_.dump();  // written by the thread itself
  // Pumps 200 ms so that any callback posted by the thread would arrive before the checks.
  testsupport::pumpUntil([] { return false; }, 200);
  EXPECT_EQ(finished_, 0);
  EXPECT_FALSE(log_.contains(L"download finished"));
  // The stopped attempt does not hand over to the next one.
  EXPECT_FALSE(log_.has(GetParam().wininetFails ? L"download by qxcurl too" : L"download errro! .use spare url"));
  // No report or analytics line of the download_ family is recorded after a stop.
  for (const auto& line : events_.lines()) EXPECT_EQ(line.find("download_"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, ShutdownDuringAttempt,
                         testing::Values(StopCase{"wininet", false}, StopCase{"curl", true}));

// ---- a package beside the installer ------------------------------------------------------------

namespace {

class LocalPackageTest : public DownloadTest {
 protected:
  // A first, ordinary download gives the package's bytes; they are then put beside the installer
  // (as "Orvane.exe", the name the download gives the package) and the install folder emptied.
  void placeBesideTheInstaller() {
    // The first download supplies real package bytes, expected to match the version answer's MD5.
    startServer();
    makeModel();
    runQuery();
    download();
    ASSERT_EQ(finished_, 1) << log_.dump();
    // The first download's checked package is still held open; it is released here so its file can
    // be copied and deleted.
    model_->takeCheckedPackage(L"");  // lets the held package go
    // installer_.path() ends with a backslash, so no separator is added.
    beside_ = installer_.path() + L"Orvane.exe";
    ASSERT_TRUE(CopyFileW(packageFile().c_str(), beside_.c_str(), FALSE));
    // The install folder is emptied so the next download cannot find the package already in place.
    ASSERT_TRUE(DeleteFileW(packageFile().c_str()));
    model_->setInstallerFolder(installer_.path());
    // Baseline of package requests; the next download is judged against it.
    packageRequests_ = requests();
    events_.clear();
  }
  // Counts package requests of any transport to both download servers.
  size_t requests() {
    return requestsFor("download_primary", "/pkg/Orvane9.exe") + requestsFor("download_secondary", "/pkg/Orvane9.exe");
  }

  testsupport::TempDir installer_;
  std::wstring beside_;
  size_t packageRequests_ = 0;
};

}  // namespace

TEST_F(LocalPackageTest, AVouchedForPackageIsCopiedInsteadOfDownloaded) {
  placeBesideTheInstaller();
  bool heldAgainstWriters = false;
  // This check receives the open handle and the path. It opens the same file for writing with
  // every sharing flag. A sharing violation proves the model's handle refuses writers.
  model_->setPackageSignatureCheck([&](HANDLE file, const std::wstring& path) {
    // The file stays open for the checks and the copy: nobody may write or delete it meanwhile.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    heldAgainstWriters = writer == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Vouches only for the file beside the installer, and only with a valid handle.
    return file != INVALID_HANDLE_VALUE && path == beside_;
  });
  sizes_ = 0;
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  // The package request count is unchanged: the copy replaced the download.
  EXPECT_EQ(requests(), packageRequests_) << "no package request reaches the servers";
  EXPECT_TRUE(heldAgainstWriters);
  std::string md5;
  ASSERT_TRUE(checksum::md5OfFile(packageFile(), md5));
  EXPECT_EQ(md5, server_.md5Of("download_primary/pkg/Orvane9.exe"));
  EXPECT_EQ(size(packageFile() + L".tmp"), -1);
  // The source file keeps its size: copied, not moved.
  EXPECT_EQ(size(beside_), 11 * kMiB);  // left where it was
  EXPECT_GT(sizes_, 0);                 // the copy shows as the download
  // The second argument names the function expected to write the line.
  EXPECT_TRUE(log_.has(L"package found beside the installer", "DownloaderModel::_useLocalPackage")) << log_.dump();
  EXPECT_TRUE(events_.has("report download_success ext_field=local")) << events_.dump();
  EXPECT_TRUE(events_.has("report download_duration duration=# ext_field=local")) << events_.dump();
  EXPECT_TRUE(events_.has("analytics download_Success 700123")) << events_.dump();
}

TEST_F(LocalPackageTest, AFileNothingVouchesForIsIgnoredAndTheDownloadRuns) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const wchar_t* reason;
  } cases[] = {
      {"other bytes",
       [this] {
         // Opens without sharing and overwrites 7 bytes at 5242880 (5 × 1048576). The size is
         // unchanged but the MD5 differs.
         HANDLE f = CreateFileW(beside_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(f, INVALID_HANDLE_VALUE);
         DWORD written = 0;
         SetFilePointer(f, 5 * 1048576, nullptr, FILE_BEGIN);
         WriteFile(f, "changed", 7, &written, nullptr);
         CloseHandle(f);
       },
       L"is not the offered package's"},
      {"signature rejected",
       [this] { model_->setPackageSignatureCheck([](HANDLE, const std::wstring&) { return false; }); },
       L"its signature does not pass the package checks"},
      {"too small",
       [this] { ASSERT_TRUE(testsupport::writeFile(beside_, std::string(4096, 'x'))); },
       L"too small for a package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stops the previous round's listeners before placeBesideTheInstaller starts them anew.
    server_.stop();
    placeBesideTheInstaller();
    c.arrange();
    // Measured after arrange, so the check below sees whether the download touched the file.
    const int64_t besideSize = size(beside_);
    download();
    EXPECT_EQ(finished_, 1) << log_.dump();
    // The package was fetched from the servers again.
    EXPECT_GT(requests(), packageRequests_) << "the normal download ran";
    EXPECT_TRUE(log_.contains(L"package beside the installer ignored, ")) << log_.dump();
    EXPECT_TRUE(log_.contains(c.reason)) << log_.dump();
    EXPECT_FALSE(log_.has(L"package found beside the installer"));
    EXPECT_TRUE(events_.has("report download_success ext_field=aws")) << events_.dump();
    EXPECT_EQ(size(beside_), besideSize);  // untouched
    EXPECT_EQ(size(packageFile() + L".tmp"), -1);
    // Clears the log so the next case's contains checks see only its own lines; the events are
    // cleared inside placeBesideTheInstaller.
    log_.clear();
  }
}

TEST_F(LocalPackageTest, WithoutAChecksumThePackageBesideIsIgnored) {
  // Written before placeBesideTheInstaller starts the server, so both downloads get an answer
  // without an MD5.
  put(root_, L"content_delivery\\player_files\\en\\brisko", versionDoc(""));
  placeBesideTheInstaller();
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  EXPECT_GT(requests(), packageRequests_);
  // The reason for ignoring the file names the missing checksum.
  EXPECT_TRUE(log_.contains(L"gives no checksum to check it against")) << log_.dump();
}

TEST(LocalPackage, FromTheInstallFolderItselfNothingIsCopied) {
  testsupport::TempDir dir;
  const std::wstring file = dir.path() + L"Orvane.exe";
  // 10485761 bytes, one above 10 MiB, so the size rule passes.
  std::string bytes(10485761, '\0');
  // i * 7 truncated to a byte varies the content along the file.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(testsupport::writeFile(file, bytes));
  checksum::Md5Stream md5;
  md5.update(bytes.data(), bytes.size());
  localpkg::Options o;
  o.md5 = md5.finish();
  // The signature always passes, so only the location and the MD5 decide.
  o.signature = [](HANDLE, const std::wstring&) { return true; };
  // The install folder as the model holds it, with its closing "\" and the doubled one after it.
  const std::wstring target = dir.path() + L"\\Orvane.exe";
  // Despite the doubled backslash, the candidate resolves to the very file the target names.
  EXPECT_EQ(localpkg::candidatePath(dir.path(), target), file);
  // The candidate is the target itself, yet the outcome is Used and no ".tmp" is made: nothing is
  // copied.
  localpkg::Result r = localpkg::useLocalPackage(file, target, o);
  EXPECT_EQ(r.outcome, localpkg::Outcome::Used) << utility::toUtf8(r.reason);
  EXPECT_EQ(r.size, static_cast<int64_t>(bytes.size()));
  WIN32_FILE_ATTRIBUTE_DATA a;
  EXPECT_FALSE(GetFileAttributesExW((target + L".tmp").c_str(), GetFileExInfoStandard, &a));
  // A missing candidate is Absent.
  EXPECT_EQ(localpkg::useLocalPackage(dir.path() + L"missing.exe", target, o).outcome, localpkg::Outcome::Absent);
  o.md5 = "not a checksum";
  // A value that is no checksum gives NoChecksum even for a good file.
  EXPECT_EQ(localpkg::useLocalPackage(file, target, o).outcome, localpkg::Outcome::NoChecksum);
}

// ---- the downloaded package's checks (the system's signature check) -------------------------------

struct SignedCase {
  // Which prepared setup file both servers serve.
  testsupport::signing::Variant variant;
  const char* signer;       // the model's one listed signer
  const char* failure;      // "" = the package is accepted; else the report's failure_reason
  const wchar_t* reason;    // the log line's reason
};

class SignedPackage : public DownloadTest, public testing::WithParamInterface<SignedCase> {};

TEST_P(SignedPackage, OnlyASignedPackageOfAListedSignerCountsAndARefusedOneIsDeletedAndReported) {
  const SignedCase& c = GetParam();
  // Real setup bytes, so the system's signature check has a real program to judge.
  const std::string bytes = testsupport::signing::setupBytes(c.variant);
  // Must exceed 10 MiB so that the size rule does not decide first.
  ASSERT_GT(bytes.size(), static_cast<size_t>(10 * kMiB));
  // The bytes are written under the plain name the requests use.
  for (const wchar_t* server : {L"download_primary", L"download_secondary"})
    put(root_, std::wstring(server) + L"\\pkg\\Orvane9.exe", bytes);
  startServer();
  makeModel();
  // Null restores the real signature check in place of the vouching lambda from makeModel.
  model_->setSignatureCheckForTests(nullptr);
  // Exactly one allowed signer, so a good signature by any other signer is refused.
  model_->setPackageSignersForTests({c.signer});
  runQuery();
  // The MD5 is 32 characters, so the checksum is checked as well as the signature.
  ASSERT_EQ(model_->packageMd5().size(), 32u);
  download();
  // An empty failure string marks the case that must be accepted.
  if (*c.failure == 0) {
    EXPECT_EQ(finished_, 1) << log_.dump();
    EXPECT_EQ(size(packageFile()), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(log_.contains(L"package trusted, signer " + utility::toWide(c.signer))) << log_.dump();
    // The check's handle is kept for the setup: no writer gets in meanwhile.
    HANDLE writer = CreateFileW(packageFile().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // The file cannot be opened for writing while the model holds its checked handle.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Passing the package path hands the held handle to the caller, and it must still be valid.
    trust::CheckedFile held = model_->takeCheckedPackage(packageFile());
    EXPECT_TRUE(held.ok());
    return;
  }
  // Refused: the download-error path with its own pair, the file gone, the reason in the log.
  EXPECT_EQ(finished_, 2) << log_.dump();
  // A refused package counts 0 bytes: its file is deleted, not kept.
  EXPECT_EQ(failedBytes_, 0);
  EXPECT_EQ(size(packageFile()), -1);
  EXPECT_TRUE(events_.has(std::string("report download_fail failure_reason=") + c.failure)) << events_.dump();
  EXPECT_TRUE(events_.has("analytics download_Error 700123")) << events_.dump();
  EXPECT_TRUE(log_.contains(std::wstring(L"package refused: ") + c.reason)) << log_.dump();
  EXPECT_TRUE(log_.has(L"download finished, success = 0"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedPackage,
    testing::Values(
        SignedCase{testsupport::signing::Variant::kSigned, testsupport::signing::kTestLeaf, "", L""},
        SignedCase{testsupport::signing::Variant::kUnsigned, testsupport::signing::kTestLeaf, "-6_1", L"not signed"},
        SignedCase{testsupport::signing::Variant::kByteChanged, testsupport::signing::kTestLeaf, "-6_2",
                   L"bad signature"},
        SignedCase{testsupport::signing::Variant::kOtherKey, testsupport::signing::kTestLeaf, "-6_3",
                   L"untrusted chain"},
        SignedCase{testsupport::signing::Variant::kSigned, testsupport::signing::kOtherLeaf, "-6_4",
                   L"signer not listed"}),
    [](const testing::TestParamInfo<SignedCase>& info) {
      // variantName alone would name rows 0 and 4 alike, since both are kSigned. The suffix on
      // index 4 keeps the names unique.
      return std::string(testsupport::signing::variantName(info.param.variant)) + (info.index == 4 ? "_not_listed" : "");
    });

// ---- where the package goes ----------------------------------------------------------------------

TEST_F(DownloadTest, AnUntrustedInstallFolderSendsThePackageToAStagingFolderAndAMissingOneIsMadeProtected) {
  startServer();
  makeModel();
  runQuery();
  // An existing folder that fails the checks (here: an everyday group may write) is left alone.
  model_->setFolderCheckForTests([](const std::wstring& folder) {
    utility::foldersec::PathCheck c;
    c.verdict = utility::foldersec::Verdict::kWritableByUsers;
    c.where = folder;
    return c;
  });
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  // Nothing is written into the untrusted install folder.
  EXPECT_EQ(size(packageFile()), -1);
  const std::wstring staged = model_->packageFolder();
  // The staging folder is distinct and named with "orvane-staging-"; installPath() itself is
  // unchanged.
  EXPECT_NE(staged, model_->installPath());
  EXPECT_NE(staged.find(L"orvane-staging-"), std::wstring::npos) << staged;
  EXPECT_EQ(size(staged + L"\\Orvane.exe"), 11 * kMiB);
  EXPECT_TRUE(log_.contains(L"install folder untrusted (writable by everyday users: " + model_->installPath() +
                            L"): the package is downloaded to and run from ")) << log_.dump();
  // The untrusted verdict is kept for later runs as well.
  EXPECT_FALSE(model_->installFolderTrustedForRuns());
  // The setup still gets the install folder.
  std::wstring params;
  // The setup parameters still carry the install folder, not the staging one.
  ASSERT_TRUE(install::setupParameters(L"700123", L"en", model_->installPath(), L"", params));
  EXPECT_NE(params.find(L"-path=\"" + model_->installPath() + L"\""), std::wstring::npos);
  // The held package is released before its staging folder is removed.
  model_->takeCheckedPackage(L"");  // lets the held package go
  testsupport::removeTree(staged);

  // A folder that does not exist yet: made by the installer (protected), trusted for its runs.
  const std::wstring fresh = install_.path() + L"made\\deeper\\";
  model_->setInstallPath(fresh);
  // Null brings back the real folder check for the folder the model creates.
  model_->setFolderCheckForTests(nullptr);
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  // The package goes straight into the folder the model made.
  EXPECT_EQ(model_->packageFolder(), fresh);
  EXPECT_EQ(size(fresh + L"\\Orvane.exe"), 11 * kMiB);
  EXPECT_TRUE(model_->installFolderTrustedForRuns());
  // An existing folder as Wine reports it (owned by the user): staged.
  model_->takeCheckedPackage(L"");
  // Back to the existing temporary folder, now judged by the real check.
  model_->setInstallPath(install_.path());
  download();
  EXPECT_EQ(finished_, 1) << log_.dump();
  // Under the real check the temporary folder's owner is not one of the accepted principals, so
  // the package is staged again.
  EXPECT_TRUE(log_.contains(L"install folder untrusted (owner is not SYSTEM, Administrators or TrustedInstaller: "))
      << log_.dump();
  // Removes the staging folder of the last download.
  testsupport::removeTree(model_->packageFolder());
}
