/*
 * Tests how GoogleAnalytics picks its machine id and how its event queue delivers and limits
 * posts. The id tests work against the per-user registry value pcmac under Software\dada, which
 * each PcidTest clears before and after it runs. The identity folder and the adapter list are
 * injected through setIdentitySources. The queue tests replace the network with a fake or a
 * blocking transport, so the configured address is never contacted.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "fake_collector.h"
#include "support.h"
#include "telemetry/google_analytics.h"
#include "telemetry/md5.h"

namespace {

void clearStoredId() { RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada"); }

std::wstring storedId() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\dada\\", 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return L"";
  wchar_t buf[256] = {0};
  // One wchar_t less than the buffer, so a value that fills it still leaves the zeroed last slot
  // as its terminator.
  DWORD size = sizeof(buf) - sizeof(wchar_t), type = 0;
  RegQueryValueExW(key, L"pcmac", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  return buf;
}

void storeId(const std::wstring& id) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\dada\\", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminating zero.
  RegSetValueExW(key, L"pcmac", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                 static_cast<DWORD>((id.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

class PcidTest : public testing::Test {
 protected:
  void SetUp() override { clearStoredId(); }
  void TearDown() override { clearStoredId(); }

  // A client whose identity sources are this test's folder and adapters.
  void useSources(vbox::GoogleAnalytics& ga, std::vector<telemetry::HardwareAddress> adapters) {
    std::wstring folder = dir_.path();
    // dir_.path() ends in a backslash, which is dropped here.
    folder.pop_back();
    // The lambdas hold copies of folder and adapters, so they stay valid after this call returns.
    ga.setIdentitySources([folder] { return folder; }, [adapters] { return adapters; });
  }

  testsupport::TempDir dir_;
  testsupport::LogCapture log_;
  telemetry::HardwareAddress a_ = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  telemetry::HardwareAddress b_ = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
};

}  // namespace

TEST_F(PcidTest, ALongStoredValueIsUsedUnchanged) {
  storeId(L"0123456789AB");
  vbox::GoogleAnalytics ga;
  useSources(ga, {a_});
  // Twelve stored characters are used as they are, and nothing is computed from the adapter.
  EXPECT_EQ(ga.calcPCID(), L"0123456789AB");
  EXPECT_TRUE(log_.has(L"read pcmac from pc 0123456789AB"));
}

TEST_F(PcidTest, AShortStoredValueIsReplacedAndWrittenBack) {
  storeId(L"0123456789");  // 10 characters: not enough
  vbox::GoogleAnalytics ga;
  useSources(ga, {a_});
  // The same value pcidFromAdapters gives for a_ alone, so a ten-character stored id falls back to
  // the adapters.
  EXPECT_EQ(ga.calcPCID(), L"572e74cdf761d0e4038509919cd8af1a");
  EXPECT_EQ(storedId(), L"572e74cdf761d0e4038509919cd8af1a");
  EXPECT_TRUE(log_.has(L"create pcmac 572e74cdf761d0e4038509919cd8af1a"));
}

TEST_F(PcidTest, TwoAdaptersGiveTheCountPrefixAndASecondRunReadsItBack) {
  {
    vbox::GoogleAnalytics ga;
    useSources(ga, {b_, a_});
    // Two adapters give the count and a dash before the digest; the second client gets an empty
    // list, so its equal result can only come from the registry.
    EXPECT_EQ(ga.calcPCID(), L"2-95a09ebb99f6586c7785ea29f4e791e4");
  }
  vbox::GoogleAnalytics again;
  useSources(again, {});  // the adapters are not consulted again
  EXPECT_EQ(again.calcPCID(), L"2-95a09ebb99f6586c7785ea29f4e791e4");
}

TEST_F(PcidTest, TheIdentityFileIsReadAsUtf16) {
  std::wstring id = L"FILE-ID-0123456789ABCDEF";  // 24 characters, 48 bytes
  // The raw UTF-16 bytes of id, with no byte-order mark and no terminator.
  std::string bytes(reinterpret_cast<const char*>(id.data()), id.size() * 2);
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"pellmark_brisko.data"), bytes));
  vbox::GoogleAnalytics ga;
  useSources(ga, {a_});
  EXPECT_EQ(ga.calcPCID(), id);
  EXPECT_TRUE(log_.has(L"read from brisko " + id));
  EXPECT_FALSE(log_.contains(L"create pcmac"));
  // The id read from the file is copied to the registry without logging a create.
  EXPECT_EQ(storedId(), id);
}

TEST_F(PcidTest, AShortIdentityFileIsIgnoredAndNoAdapterGivesAGuid) {
  // Thirty bytes are too few for an id, so the file is skipped, and with no adapters the generated
  // form is used.
  ASSERT_TRUE(testsupport::writeFile(dir_.file(L"pellmark_brisko.data"), std::string(30, 'x')));
  vbox::GoogleAnalytics ga;
  useSources(ga, {});
  std::wstring id = ga.calcPCID();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[8], L'_');
  EXPECT_TRUE(log_.has(L"read from brisko "));
  EXPECT_EQ(ga.calcPCID(), id);  // computed once
}

TEST(Analytics, QueuedEventsReachTheCollectorWithTheLanguagesIds) {
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
  FakeCollector collector;
  {
    vbox::GoogleAnalytics ga;
    ga.setIdentitySources([] { return std::wstring(L"C:\\nonexistent"); },
                          [] { return std::vector<telemetry::HardwareAddress>{{1, 2, 3, 4, 5, 6}}; });
    ga.configure("http://127.0.0.1:9/mp/collect", collector.transport());
    ga.setIds(L"G-ABCDEFGHIJ", L"secretsecretsecret0123");
    ga.sendEvent(L"download_run", L"5678");
    ga.sendEvent(L"install_Sucess", L"5678");
    // sendEvent only queues, so the two worker posts are awaited; sendEventDirect's post is
    // already recorded when it returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return collector.count() == 2; }, 20000));
    ga.sendEventDirect(L"userCancel", L"5678");
    auto posts = collector.posts();
    ASSERT_EQ(posts.size(), 3u);
    // The id for adapter 01-02-03-04-05-06 is the MD5 hex of its twelve hex digits, because
    // neither a registry value nor an identity file exists.
    std::string id = telemetry::md5Hex("010203040506");
    EXPECT_EQ(posts[0].url, "http://127.0.0.1:9/mp/collect?measurement_id=G-ABCDEFGHIJ&api_secret=secretsecretsecret0123");
    EXPECT_EQ(posts[0].body, "{\"client_id\":\"" + id +
                                 "\",\"events\":[{\"name\":\"download_run\",\"params\":{\"event_category\":\"7.30\","
                                 "\"event_label\":\"5678\"}}]}");
    EXPECT_NE(posts[1].body.find("\"name\":\"install_Sucess\""), std::string::npos);
    EXPECT_NE(posts[2].body.find("\"name\":\"userCancel\""), std::string::npos);
    EXPECT_TRUE(posts[0].headers.empty());
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
}

TEST(Analytics, The101stPendingEventIsDroppedAndStoppingRefusesMore) {
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
  // A transport that blocks until released keeps the queue full.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> sent{0};
  {
    vbox::GoogleAnalytics ga;
    ga.setIdentitySources([] { return std::wstring(L"C:\\nonexistent"); },
                          [] { return std::vector<telemetry::HardwareAddress>{{1, 2, 3, 4, 5, 6}}; });
    ga.configure("http://127.0.0.1:9/mp/collect", [&](const std::string&, const std::string&, const std::vector<std::string>&,
                                           std::string&) {
      // Each post waits up to 20 s on the manual-reset gate, so the worker holds the first event
      // while the queue fills.
      WaitForSingleObject(gate, 20000);
      ++sent;
      return true;
    });
    ga.sendEvent(L"first", L"x");  // taken by the worker, which then blocks in the transport
    ASSERT_TRUE(testsupport::waitUntil([&] { return ga.pendingCount() == 0; }, 20000));
    for (int i = 0; i < 101; ++i) ga.sendEvent(L"e" + std::to_wstring(i), L"x");
    // The first event sits in the transport and is not counted as pending, so the queue holds 100
    // of the 101.
    EXPECT_EQ(ga.pendingCount(), 100u);
    ga.stopAccepting();
    ga.sendEvent(L"late", L"x");
    EXPECT_EQ(ga.pendingCount(), 100u);
    SetEvent(gate);
    // Opening the gate lets the first event and the 100 queued ones through, giving 101 posts;
    // neither the dropped event nor the late one is ever sent.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sent == 101; }, 30000));
  }
  CloseHandle(gate);
  EXPECT_EQ(sent, 101);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\dada");
}
