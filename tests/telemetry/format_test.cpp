/*
 * Pins the exact output of the telemetry formatting functions, from MD5 and report signatures to
 * timestamps, JSON bodies, the analytics address and the adapter-based machine id. Fixed inputs
 * are used, so any change in the produced bytes fails a test.
 */
#include <gtest/gtest.h>

#include "telemetry/analytics_format.h"
#include "telemetry/md5.h"
#include "telemetry/report_format.h"

using namespace telemetry;

TEST(Md5, KnownVectorAndEmptyInput) {
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // An empty input gives an empty string rather than the digest of no bytes.
  EXPECT_EQ(md5Hex(""), "");
}

TEST(ReportSignature, InputAndDigestTail) {
  const std::string salt = "0123456789abcdefXYZ";  // 19 printable characters, as the real one
  // The count enters multiplied by 1024: two events append "2048" after the millisecond timestamp.
  EXPECT_EQ(signatureInput(salt, 1700000000123LL, 2), salt + "17000000001232048");
  EXPECT_EQ(signature(salt, 1700000000123LL, 2), "f27386bc");
  EXPECT_EQ(signature(salt, 1700000000123LL, 3), "7c706c17");  // N = 3 enters as 3072
}

TEST(ReportTimestamps, EventsCarryWholeSecondsHeaderCarriesPseudoMilliseconds) {
  EXPECT_EQ(eventTimestamp(1700000000), 1700000000000LL);
  // Seconds times 1000 plus the last three digits of the second argument: 123456789 adds 789, and
  // 1000 adds 0.
  EXPECT_EQ(headerTimestamp(1700000000, 123456789), 1700000000789LL);
  EXPECT_EQ(headerTimestamp(1700000000, 1000), 1700000000000LL);
}

TEST(ReportBody, MembersInOrderWithTheFillersLast) {
  ReportBatch events;
  events.push_back({L"run_downloader", 1700000000000LL, nullptr});
  events.push_back({L"install_fail", 1700000001000LL,
                    [](PropertyList& p) { p.addString("failure_reason", L"errorcode_-3"); }});
  events.push_back({L"download_duration", 1700000002000LL,
                    [](PropertyList& p) { p.addInt("duration", 4567).addString("ext_field", L"aws_ie"); }});
  int n = 0;
  // The generator is called once per event, in order, giving ID1 to ID3; the second identity field
  // fills both vuz_mac and device_id, in UTF-8, so e-acute becomes the bytes C3 A9.
  std::string body = buildReportBody(events, {L"5678", L"abc\x00E9", L"en"},
                                     [&] { return L"ID" + std::to_wstring(++n); });
  // The common properties come in this fixed order, and each event's own properties follow them.
  const std::string common = "\"properties\":{\"vuz_version\":\"7.30\",\"vuz_mac\":\"abc\xC3\xA9\",\"device_id\":\"abc\xC3\xA9\","
                             "\"openid\":\"5678\",\"language\":\"en\",\"downloader_package\":1";
  EXPECT_EQ(body,
            "[{\"appId\":1,\"eventId\":\"ID1\",\"eventKey\":\"run_downloader\",\"timestamp\":1700000000000," + common +
                "}},"
                "{\"appId\":1,\"eventId\":\"ID2\",\"eventKey\":\"install_fail\",\"timestamp\":1700000001000," +
                common + ",\"failure_reason\":\"errorcode_-3\"}},"
                         "{\"appId\":1,\"eventId\":\"ID3\",\"eventKey\":\"download_duration\",\"timestamp\":1700000002000," +
                common + ",\"duration\":4567,\"ext_field\":\"aws_ie\"}}]");
}

// With no events, a null id generator is accepted.
TEST(ReportBody, NoEventsIsAnEmptyArray) { EXPECT_EQ(buildReportBody({}, {}, nullptr), "[]"); }

TEST(AnalyticsFormat, BodyAndAddressExactly) {
  EXPECT_EQ(buildAnalyticsBody("2-abc", "download_run", "5678"),
            "{\"client_id\":\"2-abc\",\"events\":[{\"name\":\"download_run\",\"params\":{\"event_category\":\"7.30\","
            "\"event_label\":\"5678\"}}]}");
  EXPECT_EQ(buildAnalyticsAddress("https://a.example/mp/collect", "G-ABCDEFGHIJ", "s3cr3t"),
            "https://a.example/mp/collect?measurement_id=G-ABCDEFGHIJ&api_secret=s3cr3t");
}

TEST(PcidFromAdapters, OneTwoThreeAndZeroAddresses) {
  HardwareAddress a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  HardwareAddress b = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  HardwareAddress c = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  HardwareAddress zero = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(pcidFromAdapters({a}), "572e74cdf761d0e4038509919cd8af1a");
  // An all-zero address is left out, so {a, zero} gives the same id as {a}, and {zero} gives an
  // empty one.
  EXPECT_EQ(pcidFromAdapters({a, zero}), "572e74cdf761d0e4038509919cd8af1a");
  EXPECT_EQ(pcidFromAdapters({b, a}), "2-95a09ebb99f6586c7785ea29f4e791e4");  // sorted before joining
  EXPECT_EQ(pcidFromAdapters({b, c, a}), "3-9ae312aefe091e20acf21c9519ef6626");
  EXPECT_EQ(pcidFromAdapters({zero}), "");
  EXPECT_EQ(pcidFromAdapters({}), "");
}
