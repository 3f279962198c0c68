/*
 * Tests QXReporter by itself: it is configured with a fake transport and a drop check, started
 * with init, given events through addEvent with property fillers, and made to post by wake or
 * stop. The checks read the posted JSON array (member order, per-event ids and keys, timestamps),
 * the timestamp and signature headers, and the reporter's log lines. configure must come before
 * init, which starts the worker that waits for wakes; a post that fails is retried once, and stop
 * still sends what is queued. One test swaps in a transport that blocks, to add an event while a
 * batch is in flight.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "fake_collector.h"
#include "support.h"
#include "telemetry/md5.h"
#include "telemetry/qx_reporter.h"

namespace {

const char kSalt[] = "0123456789abcdefXYZ";

// Returns the value of the first header that starts with "name: ", e.g. "123" from "timestamp:
// 123", or an empty string if none does.
std::string header(const RecordedPost& p, const std::string& name) {
  for (const auto& h : p.headers)
    if (h.compare(0, name.size() + 2, name + ": ") == 0) return h.substr(name.size() + 2);
  return "";
}

class ReporterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Configured in SetUp, before any test calls start(), which runs init.
    reporter_.configure("https://collect.example/collection/biz/upload", kSalt, collector_.transport());
    // The drop check is called again for each event, so a test can switch dropping on at any
    // point.
    reporter_.setDropCheck([this] { return dropAll_.load(); });
  }
  // Starts the reporter with openid "5678", the device id the events carry as vuz_mac, and
  // language "en".
  void start() { reporter_.init(L"5678", L"2-abcdef0123456789", L"en"); }

  // Declared before reporter_, so the log capture and the collector are built before the reporter
  // and destroyed after it, and the transport stays valid while the reporter runs.
  testsupport::LogCapture log_;
  FakeCollector collector_;
  std::atomic<bool> dropAll_{false};
  QXReporter reporter_;
};

}  // namespace

TEST_F(ReporterTest, ThreeEventsGoOutAsOneSignedArrayInOrder) {
  start();
  reporter_.addEvent(L"run_downloader");
  reporter_.addEvent(L"install_fail", [](telemetry::PropertyList& p) { p.addString("failure_reason", L"errorcode_-1"); });
  reporter_.addEvent(L"download_duration", [](telemetry::PropertyList& p) {
    p.addInt("duration", 1234);
    p.addString("ext_field", L"aws_ie");
  });
  reporter_.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return collector_.count() == 1; }, 20000)) << log_.dump();
  RecordedPost post = collector_.posts()[0];
  EXPECT_EQ(post.url, "https://collect.example/collection/biz/upload");

  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(post.body.c_str()).HasParseError()) << post.body;
  ASSERT_TRUE(doc.IsArray());
  ASSERT_EQ(doc.Size(), 3u);
  const char* keys[] = {"run_downloader", "install_fail", "download_duration"};
  std::set<std::string> ids;
  // eventId has five underscore-separated hex groups of 8, 4, 4, 4 and 12 digits, all upper case
  // except the third.
  const std::regex guid("^[0-9A-F]{8}_[0-9A-F]{4}_[0-9a-f]{4}_[0-9A-F]{4}_[0-9A-F]{12}$");
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    const auto& e = doc[i];
    std::vector<std::string> order;
    for (auto m = e.MemberBegin(); m != e.MemberEnd(); ++m) order.push_back(m->name.GetString());
    EXPECT_EQ(order, (std::vector<std::string>{"appId", "eventId", "eventKey", "timestamp", "properties"}));
    EXPECT_EQ(e["appId"].GetInt(), 1);
    EXPECT_TRUE(std::regex_match(std::string(e["eventId"].GetString()), guid)) << e["eventId"].GetString();
    ids.insert(e["eventId"].GetString());
    EXPECT_STREQ(e["eventKey"].GetString(), keys[i]);
    // Event timestamps are milliseconds rounded down to whole seconds.
    EXPECT_EQ(e["timestamp"].GetInt64() % 1000, 0);
    std::vector<std::string> props;
    for (auto m = e["properties"].MemberBegin(); m != e["properties"].MemberEnd(); ++m) props.push_back(m->name.GetString());
    std::vector<std::string> expected = {"vuz_version", "vuz_mac", "device_id", "openid", "language", "downloader_package"};
    if (i == 1) expected.push_back("failure_reason");
    if (i == 2) expected.insert(expected.end(), {"duration", "ext_field"});
    EXPECT_EQ(props, expected);
    EXPECT_STREQ(e["properties"]["vuz_mac"].GetString(), "2-abcdef0123456789");
    EXPECT_STREQ(e["properties"]["openid"].GetString(), "5678");
  }
  EXPECT_EQ(ids.size(), 3u);

  std::string t = header(post, "timestamp");
  ASSERT_FALSE(t.empty());
  // The expected signature is the MD5 hex of the salt, the timestamp header and "3072", of which
  // the header carries the last 8 characters (offset 24 of 32).
  std::string digest = telemetry::md5Hex(std::string(kSalt) + t + "3072");
  EXPECT_EQ(header(post, "signature"), digest.substr(24));
  // The header timestamp is its own value, not the first event's timestamp.
  EXPECT_NE(std::to_string(doc[0]["timestamp"].GetInt64()), t);  // pseudo-milliseconds, not the event's
  EXPECT_TRUE(log_.has(L"post report quest"));
  EXPECT_TRUE(log_.has(L"report ret:{\"code\":0}"));
}

TEST_F(ReporterTest, AnEmptyCycleLogsNoBodyAndPostsNothing) {
  start();
  reporter_.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_.has(L"no body"); }, 20000)) << log_.dump();
  EXPECT_EQ(collector_.count(), 0u);
  EXPECT_TRUE(log_.has(L"waitfor event"));
  EXPECT_TRUE(log_.has(L"event comming"));
}

TEST_F(ReporterTest, AFailedPostIsRetriedOnceThenDropped) {
  start();
  // Both the first post and its one retry fail.
  collector_.failNext(2);
  reporter_.addEvent(L"install_success");
  DWORD t0 = GetTickCount();
  reporter_.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_.contains(L"report ret:"); }, 20000)) << log_.dump();
  auto posts = collector_.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].body, posts[1].body);
  EXPECT_EQ(posts[0].headers, posts[1].headers);
  // The retry comes after a pause of about 100 ms.
  EXPECT_GE(GetTickCount() - t0, 90u);  // the retry waits about 100 ms
  // The batch is gone: the next cycle has nothing to send.
  log_.clear();
  reporter_.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_.has(L"no body"); }, 20000));
  EXPECT_EQ(collector_.count(), 2u);
}

TEST_F(ReporterTest, WithTheVersion4PackageNothingIsQueued) {
  start();
  // From here on addEvent drops each event and logs why instead of queuing it.
  dropAll_ = true;
  reporter_.addEvent(L"cancel_download");
  // The message is logged under the addEvent function name.
  EXPECT_TRUE(log_.has(L"player 4 32. not report!", "QXReporter::addEvent"));
  reporter_.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_.has(L"no body"); }, 20000));
  EXPECT_EQ(collector_.count(), 0u);
}

TEST(Reporter, EventsAddedWhileTheLastBatchIsOnItsWayStillGoOut) {
  std::atomic<int> posts{0};
  std::vector<std::string> bodies;
  std::mutex m;
  testsupport::LogCapture log;
  QXReporter reporter;
  // The first post lasts until the reporter is told to stop.
  reporter.configure("https://collect.example/u", kSalt,
                     [&](const std::string&, const std::string& body, const std::vector<std::string>&, std::string&) {
                       {
                         std::lock_guard<std::mutex> lock(m);
                         bodies.push_back(body);
                       }
                       // Only the first post blocks; it returns once stop has begun, so the second
                       // event must go out in a later cycle.
                       if (++posts == 1) testsupport::waitUntil([&] { return reporter.stopping(); }, 20000);
                       return true;
                     });
  reporter.init(L"1", L"pc", L"en");
  ASSERT_TRUE(testsupport::waitUntil([&] { return log.has(L"waitfor event"); }, 20000));
  reporter.addEvent(L"first");
  reporter.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return posts == 1; }, 20000));
  reporter.addEvent(L"second");  // queued while "first" is being posted
  // stop waits for the worker, so both posts have finished when it returns.
  reporter.stop();
  ASSERT_EQ(posts, 2);
  EXPECT_NE(bodies[1].find("\"eventKey\":\"second\""), std::string::npos);
}

TEST_F(ReporterTest, StoppingSendsWhatIsQueuedInTheLastCycle) {
  start();
  // Waiting for the worker makes sure stop runs against a started loop, not a half-started one.
  ASSERT_TRUE(testsupport::waitUntil([&] { return log_.has(L"waitfor event"); }, 20000));
  reporter_.addEvent(L"run_downloader");
  reporter_.addEvent(L"cancel_download");
  // Without any wake, stop's last cycle sends both queued events in one post.
  reporter_.stop();
  auto posts = collector_.posts();
  ASSERT_EQ(posts.size(), 1u);
  rapidjson::Document doc;
  doc.Parse(posts[0].body.c_str());
  ASSERT_TRUE(doc.IsArray());
  EXPECT_EQ(doc.Size(), 2u);
}
