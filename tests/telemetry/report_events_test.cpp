// The event table: what each installer event sends to the reporter and to the analytics client.
#include <windows.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <mutex>

#include "fake_collector.h"
#include "support.h"
#include "telemetry/google_analytics.h"
#include "telemetry/qx_reporter.h"
#include "telemetry/report_events.h"

// The telemetry headers leave the includer's <windows.h> macros as they found them.
#ifndef ReportEvent
#error "a telemetry header removed the ReportEvent macro of <windows.h>"
#endif

using telemetry::EventSinks;
namespace events = telemetry::events;

namespace {

// Passed to the reporter's configure as its signing salt; the tests use it only as input to the
// signature.
const char kSalt[] = "0123456789abcdefXYZ";

// The members an event adds to "properties", as they appear in the request body.
std::string ownMembers(const telemetry::PropertyFiller& filler) {
  // Runs the filler the way the reporter does, by building a real request body for a one-event
  // batch named "x" with fixed identity values, and keeps only what the event itself adds.
  telemetry::ReportBatch batch(1);
  batch[0].name = L"x";
  batch[0].filler = filler;
  std::string body = telemetry::buildReportBody(batch, {L"1", L"pc", L"en"}, nullptr);
  // "downloader_package" is the last of the common members, so everything after its value belongs
  // to the event; the body must contain this exact text for the offset below to mean anything.
  const std::string common = "\"downloader_package\":1";
  size_t from = body.find(common) + common.size();
  // For a body ending in `..."downloader_package":1,"duration":812}}]` this yields
  // `,"duration":812`; an event that adds nothing yields an empty string.
  return body.substr(from, body.size() - from - 3);  // without the closing "}}]"
}

// Records both halves of every event, in the order they were raised, as one line each:
//   "report <key><own members as JSON>", "wake", "queue <category> <name> <label>", "now <category> <name> <label>".
class Recorder : public telemetry::ReportSink, public telemetry::AnalyticsSink {
 public:
  // Runs the filler at once to record its members, and also keeps it so a test can run it again
  // later under changed conditions.
  void addEvent(const std::wstring& name, telemetry::PropertyFiller filler) override {
    add("report " + narrow(name) + ownMembers(filler));
    fillers.push_back(filler);
  }
  void wake() override { add("wake"); }
  void queueEvent(const telemetry::AnalyticsEvent& e) override { add("queue " + describe(e)); }
  void sendEventNow(const telemetry::AnalyticsEvent& e) override { add("now " + describe(e)); }

  // One recorder serves as both halves, so the report and analytics calls land in one trace in the
  // order they were made.
  EventSinks sinks() { return EventSinks{this, this}; }
  // Returns a copy taken under the lock, so the caller never reads while another thread appends.
  std::vector<std::string> trace() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
  }
  // Every filler handed to addEvent, in call order.
  std::vector<telemetry::PropertyFiller> fillers;

 private:
  // Casts each wide character to char, which keeps the ASCII names, keys and labels these tests
  // use.
  static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  static std::string describe(const telemetry::AnalyticsEvent& e) {
    return narrow(e.category) + " " + narrow(e.name) + " " + narrow(e.label);
  }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> trace_;
};

// The first callback answers "on the spare address?" and the second "using WinINet?"; the table
// shows spare giving "res" and main "aws", with "_ie" for WinINet and "_curl" otherwise.
telemetry::TransportFlags fixedFlags(bool spare, bool wininet) {
  return {[spare] { return spare; }, [wininet] { return wininet; }};
}

// One table row: a label printed on failure, a call that raises the event into the given sinks,
// and the exact trace it must leave.
struct EventCase {
  const char* what;
  std::function<void(const EventSinks&)> raise;
  std::vector<std::string> trace;
};

}  // namespace

// The order inside each trace is part of the contract: some events queue their analytics half
// before the report and others after it.
TEST(EventTable, EveryEventSendsItsReportAndAnalyticsHalvesInOrder) {
  const std::wstring id = L"5678";
  // Rows worth noting: a duration above 32 bits (5000000000) arrives whole, an unsigned setup code
  // like 0xC0000005 is printed as 3221225477, and exitConfirmed adds an immediate send whose name
  // depends on progress and whose label is its third argument.
  const EventCase cases[] = {
      {"start", [&](const EventSinks& to) { events::runDownloader(id, to); },
       {"queue ui download_run 5678", "report run_downloader"}},
      {"Windows XP", [&](const EventSinks& to) { events::cancelOnOldWindows(id, to); },
       {"report cancel_download,\"ext_field\":\"xp\"", "queue ui download_xp 5678"}},
      {"32-bit Windows", [&](const EventSinks& to) { events::cancelOn32BitWindows(id, to); },
       {"report cancel_download,\"ext_field\":\"system32\"", "queue ui download_system32 5678"}},
      {"setup error", [&](const EventSinks& to) { events::setupReportedError(id, -3, to); },
       {"report install_fail,\"failure_reason\":\"errorcode_-3\"", "queue ui install_fail 5678"}},
      {"setup success", [&](const EventSinks& to) { events::setupReportedSuccess(id, 183000, to); },
       {"report install_success", "queue ui install_Sucess 5678",
        "report downloader_full_duration,\"duration\":183000", "wake"}},
      {"version query", [&](const EventSinks& to) { events::versionQueryFailed(to); },
       {"report download_address_fail"}},
      {"default package address", [&](const EventSinks& to) { events::downloadUsesDefaultAddress(id, to); },
       {"queue ui download_defaultUrl 5678"}},
      {"download success, main address, WinINet",
       [&](const EventSinks& to) { events::downloadSucceeded(id, 4567, fixedFlags(false, true), to); },
       {"report download_success,\"ext_field\":\"aws\"", "queue ui download_Success 5678",
        "report download_duration,\"duration\":4567,\"ext_field\":\"aws_ie\""}},
      {"package beside the installer",
       [&](const EventSinks& to) { events::localPackageUsed(id, 812, to); },
       {"report download_success,\"ext_field\":\"local\"", "queue ui download_Success 5678",
        "report download_duration,\"duration\":812,\"ext_field\":\"local\""}},
      {"download success, spare address, curl",
       [&](const EventSinks& to) { events::downloadSucceeded(id, 5000000000LL, fixedFlags(true, false), to); },
       {"report download_success,\"ext_field\":\"res\"", "queue ui download_Success 5678",
        "report download_duration,\"duration\":5000000000,\"ext_field\":\"res_curl\""}},
      {"download failure, nothing reported", [&](const EventSinks& to) { events::downloadFailed(id, 9999, 0, to); },
       {"queue ui download_Error 5678", "report download_fail,\"failure_reason\":\"9999_0\""}},
      {"download failure, status", [&](const EventSinks& to) { events::downloadFailed(id, -1, 404, to); },
       {"queue ui download_Error 5678", "report download_fail,\"failure_reason\":\"-1_404\""}},
      {"package missing", [&](const EventSinks& to) { events::installPackageMissing(id, to); },
       {"queue ui download_installPlayerNotExit 5678_1"}},
      {"setup not started", [&](const EventSinks& to) { events::installFailedToStart(id, 2, to); },
       {"queue ui install_fail_packageerror 5678", "report install_fail,\"failure_reason\":\"package_error_2\""}},
      {"setup not started, large code", [&](const EventSinks& to) { events::installFailedToStart(id, 0xC0000005u, to); },
       {"queue ui install_fail_packageerror 5678",
        "report install_fail,\"failure_reason\":\"package_error_3221225477\""}},
      {"setup timed out", [&](const EventSinks& to) { events::installTimedOut(id, to); },
       {"queue ui install_fail_timeout 5678", "report install_fail,\"failure_reason\":\"timeout\""}},
      {"wait failed", [&](const EventSinks& to) { events::installWaitFailed(id, to); },
       {"queue ui install_fail_other 5678", "report install_fail,\"failure_reason\":\"failed\""}},
      {"wait ended otherwise", [&](const EventSinks& to) { events::installWaitEndedOtherwise(id, to); },
       {"queue ui install_fail_other 5678", "report install_fail,\"failure_reason\":\"other\""}},
      {"install button", [&](const EventSinks& to) { events::installButtonClicked(id, to); },
       {"queue ui download_installBtnClick 5678"}},
      {"start player button", [&](const EventSinks& to) { events::startPlayerButtonClicked(id, to); },
       {"queue ui download_startPlayerBtnClick 5678"}},
      {"download page", [&](const EventSinks& to) { events::downloadPageOpened(to); },
       {"queue ui Download_googleDriver downloadingPage"}},
      {"slow download, curl on the main address",
       [&](const EventSinks& to) { events::cancelDuringDownload(id, 37, 65, false, false, to); },
       {"queue ui cancel_download_downloading 5678", "report cancel_download,\"ext_field\":\"37_65_aws_Curl\""}},
      {"slow download, WinINet on the spare address",
       [&](const EventSinks& to) { events::cancelDuringDownload(id, 100, 3, true, true, to); },
       {"queue ui cancel_download_downloading 5678", "report cancel_download,\"ext_field\":\"100_3_res_IE\""}},
      {"install by home page", [&](const EventSinks& to) { events::installByHomePage(to); },
       {"now ui installByHomePage3.0 error"}},
      {"download by browser", [&](const EventSinks& to) { events::downloadByBrowser(to); },
       {"now ui DownloadByBrowser3.0 error"}},
      {"web page", [&](const EventSinks& to) { events::jumpedToWeb(to); }, {"report jump_to_web"}},
      {"user cancel", [&](const EventSinks& to) { events::userCancel(id, to); }, {"now ui userCancel 5678"}},
      {"exit while installing, no progress", [&](const EventSinks& to) { events::exitConfirmed(id, 0, 2, to); },
       {"queue ui cancel_download 5678", "report cancel_download,\"ext_field\":\"notDownload\"", "wake",
        "now ui UserCancelNoProgress3.0 1"}},
      {"exit while installing, with progress", [&](const EventSinks& to) { events::exitConfirmed(id, 40, 2, to); },
       {"queue ui cancel_download 5678", "report cancel_download,\"ext_field\":\"notDownload\"", "wake",
        "now ui UserCancel3.0 2"}},
      {"exit while downloading", [&](const EventSinks& to) { events::exitConfirmed(id, 0, 1, to); },
       {"queue ui cancel_download 5678", "report cancel_download,\"ext_field\":\"notDownload\"", "wake",
        "now ui UserCancel3.0 1"}},
      {"exit before the download", [&](const EventSinks& to) { events::exitConfirmed(id, 0, 0, to); },
       {"queue ui cancel_download 5678", "report cancel_download,\"ext_field\":\"notDownload\"", "wake"}},
  };
  // Each row gets a fresh Recorder, so no row's trace can carry lines from an earlier one.
  for (const auto& c : cases) {
    Recorder recorder;
    c.raise(recorder.sinks());
    EXPECT_EQ(recorder.trace(), c.trace) << c.what;
  }
}

// Checks that the route members of a download success are computed when the filler runs, not when
// the event is raised.
TEST(EventTable, TheDownloadRouteIsReadWhenTheBatchIsBuilt) {
  // Starts on the main address with WinINet, which would give "aws" and "aws_ie".
  std::atomic<bool> spare{false}, wininet{true};
  Recorder recorder;
  events::downloadSucceeded(L"5678", 10, {[&] { return spare.load(); }, [&] { return wininet.load(); }},
                            recorder.sinks());
  // downloadSucceeded hands the reporter two events: download_success and download_duration.
  ASSERT_EQ(recorder.fillers.size(), 2u);
  // The download moved on to curl on the spare address before the reporter built its batch.
  spare = true;
  wininet = false;
  // "res" instead of "aws" shows the flag was read at fill time.
  EXPECT_EQ(ownMembers(recorder.fillers[0]), ",\"ext_field\":\"res\"");
  // The duration of 10 was fixed when the event was raised, while the route reflects the flags as
  // they are now.
  EXPECT_EQ(ownMembers(recorder.fillers[1]), ",\"duration\":10,\"ext_field\":\"res_curl\"");
}

// A null pointer in either half of EventSinks drops just that half of each event.
TEST(EventTable, MissingSinksDropTheirHalfOnly) {
  Recorder recorder;
  // With no analytics sink, only the report lines and the wake remain; the wake belongs to the
  // report half.
  events::setupReportedSuccess(L"5678", 1, EventSinks{&recorder, nullptr});
  EXPECT_EQ(recorder.trace(), (std::vector<std::string>{"report install_success",
                                                         "report downloader_full_duration,\"duration\":1", "wake"}));
  Recorder analyticsOnly;
  // With no report sink, both the report and its wake vanish while the queued and immediate
  // analytics sends stay.
  events::exitConfirmed(L"5678", 0, 2, EventSinks{nullptr, &analyticsOnly});
  EXPECT_EQ(analyticsOnly.trace(),
            (std::vector<std::string>{"queue ui cancel_download 5678", "now ui UserCancelNoProgress3.0 1"}));
}

// Default sinks pair the reporter singleton with whatever analytics client is currently
// registered.
TEST(EventTable, TheDefaultSinksAreTheProcessReporterAndTheRegisteredClient) {
  Recorder recorder;
  // Registering the recorder makes it the analytics half of EventSinks::process().
  telemetry::setProcessAnalytics(&recorder);
  EXPECT_EQ(EventSinks::process().report, &QXReporter::instance());
  // installButtonClicked has only an analytics half, so the process reporter receives nothing
  // here.
  events::installButtonClicked(L"42");
  telemetry::setProcessAnalytics(nullptr);
  // With no client registered, the analytics half is dropped without error.
  events::installButtonClicked(L"43");  // nothing registered: dropped
  EXPECT_EQ(recorder.trace(), std::vector<std::string>{"queue ui download_installBtnClick 42"});
}

// The events through the real reporter and analytics client, each posting to a fake transport.
TEST(EventTable, EventsReachTheCollectorsAsSignedBatchAndMeasurementRequests) {
  // Removed before and after, so the test starts and ends without this per-user key.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
  // Started before the reporter, so the worker's early log lines are captured.
  testsupport::LogCapture log;
  FakeCollector reports, analytics;
  QXReporter reporter;
  reporter.configure("https://collect.example/collection/biz/upload", kSalt, reports.transport());
  vbox::GoogleAnalytics ga;
  // The client's identity sources become a path that doesn't exist and one fixed hardware address,
  // instead of this machine's.
  ga.setIdentitySources([] { return std::wstring(L"C:\\nonexistent"); },
                        [] { return std::vector<telemetry::HardwareAddress>{{1, 2, 3, 4, 5, 6}}; });
  ga.configure("https://analytics.example/mp/collect", analytics.transport());
  // These two values reappear as query parameters in the analytics URL checked below.
  ga.setIds(L"G-ABCDEFGHIJ", L"secretsecretsecret0123");
  reporter.init(L"5678", ga.calcPCID(), L"en");
  // Events are raised only after the reporter's worker has logged that it is waiting.
  ASSERT_TRUE(testsupport::waitUntil([&] { return log.has(L"waitfor event"); }, 20000));

  const EventSinks to{&reporter, &ga};
  // Queues download_Error with the analytics client and adds download_fail to the reporter.
  events::downloadFailed(L"5678", -2, 5, to);
  // Its wake makes the worker send all three queued reports as one batch.
  events::setupReportedSuccess(L"5678", 2500, to);  // wakes the reporter
  ASSERT_TRUE(testsupport::waitUntil([&] { return reports.count() == 1; }, 20000)) << log.dump();
  // The analytics client posts one request per queued event: download_Error and then
  // install_Sucess.
  ASSERT_TRUE(testsupport::waitUntil([&] { return analytics.count() == 2; }, 20000));
  // Stopped before reading the posts, so no further cycle runs while they are inspected.
  reporter.stop();

  rapidjson::Document doc;
  const std::string body = reports.posts()[0].body;
  ASSERT_FALSE(doc.Parse(body.c_str()).HasParseError()) << body;
  ASSERT_TRUE(doc.IsArray());
  ASSERT_EQ(doc.Size(), 3u) << body;
  struct Expected {
    const char* key;
    std::vector<std::string> own;  // members after the common six
  };
  const Expected expected[] = {
      {"download_fail", {"failure_reason"}}, {"install_success", {}}, {"downloader_full_duration", {"duration"}}};
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    EXPECT_STREQ(doc[i]["eventKey"].GetString(), expected[i].key);
    std::vector<std::string> names;
    const auto& props = doc[i]["properties"];
    for (auto m = props.MemberBegin(); m != props.MemberEnd(); ++m) names.push_back(m->name.GetString());
    // Six common members, in this order, come before each event's own.
    std::vector<std::string> want = {"vuz_version", "vuz_mac", "device_id", "openid", "language", "downloader_package"};
    want.insert(want.end(), expected[i].own.begin(), expected[i].own.end());
    EXPECT_EQ(names, want) << expected[i].key;
  }
  ASSERT_TRUE(doc[0]["properties"]["failure_reason"].IsString());
  // Built from the result -2 and the code 5 passed to downloadFailed.
  EXPECT_STREQ(doc[0]["properties"]["failure_reason"].GetString(), "-2_5");
  ASSERT_TRUE(doc[2]["properties"]["duration"].IsInt());
  // The duration is sent as a JSON integer, not as a string.
  EXPECT_EQ(doc[2]["properties"]["duration"].GetInt(), 2500);

  auto sent = analytics.posts();
  ASSERT_EQ(sent.size(), 2u);
  // The measurement id and api secret ride in the query string of the URL the client was
  // configured with.
  EXPECT_EQ(sent[0].url, "https://analytics.example/mp/collect?measurement_id=G-ABCDEFGHIJ&api_secret=secretsecretsecret0123");
  EXPECT_NE(sent[0].body.find("\"name\":\"download_Error\",\"params\":{\"event_category\":\"7.30\",\"event_label\":\"5678\"}"),
            std::string::npos)
      << sent[0].body;
  EXPECT_NE(sent[1].body.find("\"name\":\"install_Sucess\""), std::string::npos) << sent[1].body;
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
}
