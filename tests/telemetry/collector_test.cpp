// The telemetry clients over the real curl transport, against a loopback collector.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support.h"
#include "support/loopback_server.h"
#include "telemetry/curl_transport.h"
#include "telemetry/google_analytics.h"
#include "telemetry/md5.h"
#include "telemetry/qx_reporter.h"

namespace {

// The same 19-character salt as format_test, so the signature can be recomputed from the timestamp
// header.
const char kSalt[] = "0123456789abcdefXYZ";

}  // namespace

TEST(LoopbackCollector, AReportBatchArrivesSignedWithItsHeaders) {
  testsupport::LoopbackServer server;
  server.on("/collection/biz/upload", testsupport::respondWith(200, "{\"ok\":1}", "application/json"));
  ASSERT_TRUE(server.start());
  testsupport::LogCapture log;
  {
    QXReporter reporter;
    reporter.configure(server.url("/collection/biz/upload"), kSalt, telemetry::curlTransport());
    reporter.init(L"5678", L"2-abc", L"en");
    // Events are added only once the reporting thread logs that it is waiting; wake() then makes
    // it send the batch.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has(L"waitfor event"); }, 20000));
    reporter.addEvent(L"run_downloader");
    reporter.addEvent(L"install_success");
    reporter.addEvent(L"downloader_full_duration", [](telemetry::PropertyList& p) { p.addInt("duration", 42); });
    reporter.wake();
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has(L"report ret:{\"ok\":1}"); }, 30000)) << log.dump();
  }
  // The report ret line is logged after the server's answer, so the request is already recorded
  // here.
  auto requests = server.requestsFor("/collection/biz/upload");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  std::string t = r.header("timestamp");
  ASSERT_FALSE(t.empty());
  // Three events sign as 3 * 1024 = 3072 after the salt and timestamp; the header keeps the last 8
  // of the 32 hex digits.
  EXPECT_EQ(r.header("signature"), telemetry::md5Hex(std::string(kSalt) + t + "3072").substr(24));
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(r.body.c_str()).HasParseError()) << r.body;
  ASSERT_EQ(doc.Size(), 3u);
  EXPECT_STREQ(doc[2]["eventKey"].GetString(), "downloader_full_duration");
  EXPECT_EQ(doc[2]["properties"]["duration"].GetInt(), 42);
}

TEST(LoopbackCollector, AnAnalyticsEventArrivesWithItsIdsAndTheSecretStaysOutOfTheLog) {
  testsupport::LoopbackServer server;
  server.on("/mp/collect", testsupport::respondWith(204, ""));
  ASSERT_TRUE(server.start());
  // Removes any stored id so the client id comes from the injected adapter.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
  testsupport::LogCapture log;
  {
    vbox::GoogleAnalytics ga;
    ga.setIdentitySources([] { return std::wstring(L"C:\\nonexistent"); },
                          [] { return std::vector<telemetry::HardwareAddress>{{1, 2, 3, 4, 5, 6}}; });
    ga.configure(server.url("/mp/collect"), telemetry::curlTransport());
    ga.setIds(L"G-ABCDEFGHIJ", L"TopSecretApiValue_0123");
    ga.sendEventDirect(L"userCancel", L"5678");
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
  auto requests = server.requestsFor("/mp/collect");
  ASSERT_EQ(requests.size(), 1u);
  // The secret must reach the server in the query string, yet no log line checked below may
  // contain it.
  EXPECT_EQ(requests[0].target, "/mp/collect?measurement_id=G-ABCDEFGHIJ&api_secret=TopSecretApiValue_0123");
  EXPECT_EQ(requests[0].body, "{\"client_id\":\"" + telemetry::md5Hex("010203040506") +
                                  "\",\"events\":[{\"name\":\"userCancel\",\"params\":{\"event_category\":\"7.30\","
                                  "\"event_label\":\"5678\"}}]}");
  EXPECT_FALSE(log.contains(L"TopSecretApiValue_0123")) << log.dump();
}

TEST(LoopbackCollector, StoppingDuringAHangingUploadAbortsItInsteadOfKillingTheThread) {
  testsupport::LoopbackServer server;
  server.on("/collection/biz/upload", [](const testsupport::HttpRequest&, testsupport::HttpResponse& r) {
    r.stall(60000);  // never answers on its own
  });
  ASSERT_TRUE(server.start());
  testsupport::LogCapture log;
  QXReporter reporter;
  // The transport shares the reporter's cancel token, which is how stop() can abort a post in
  // flight.
  reporter.configure(server.url("/collection/biz/upload"), kSalt, telemetry::curlTransport(reporter.cancelToken()));
  reporter.init(L"1", L"pc", L"en");
  ASSERT_TRUE(testsupport::waitUntil([&] { return log.has(L"waitfor event"); }, 20000));
  reporter.addEvent(L"run_downloader");
  reporter.wake();
  // Stopping only after the server holds the request makes sure the upload is really hanging.
  ASSERT_TRUE(testsupport::waitUntil([&] { return server.stalledCount() == 1; }, 20000));
  // stop() gets 3000 ms, well under the 60000 ms stall, so the cycle can finish in time only if
  // the post is aborted.
  reporter.stop(3000);
  // The reporting thread returned from the aborted post by itself and finished its cycle.
  EXPECT_TRUE(log.has(L"report ret:")) << log.dump();
  // Ends the server's 60 s stall.
  server.releaseStalls();
}
