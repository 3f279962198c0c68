/*
 * Checks a message channel built on a hidden window. A receiver creates the window under a class
 * name and hands it a handler, and a sender finds that window by the same name and posts to it.
 * The Recorder handler stores each delivered message so the tests can check which messages arrive
 * and in what order. Other cases show that a window outliving its channel object reaches no
 * handler, and that opening a name nobody created fails.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "support.h"
#include "utility/window_ipc.h"

namespace {

struct Received {
  unsigned message;
  WPARAM wParam;
  LPARAM lParam;
};

// Returns 0 for every message, so the WM_COPYDATA send below can expect 0 back.
class Recorder : public utility::IWindowIPCHandle {
 public:
  int onHandleWindowIPC(unsigned int message, WPARAM wParam, LPARAM lParam) override {
    received.push_back({message, wParam, lParam});
    return 0;
  }
  std::vector<Received> received;
};

}  // namespace

TEST(WindowIPC, DeliversCodesAboveWmUserAndCopyDataButNotWmUser) {
  // The process id in the class name keeps test processes that run at the same time from finding
  // each other's windows.
  const std::wstring cls = L"OrvaneTestChannel_" + std::to_wstring(GetCurrentProcessId());
  Recorder recorder;
  utility::WindowIPC receiver;
  ASSERT_TRUE(receiver.create(cls, &recorder));
  EXPECT_FALSE(IsWindowVisible(receiver.window()));

  utility::WindowIPC sender;
  ASSERT_TRUE(sender.open(cls));
  EXPECT_EQ(sender.window(), receiver.window());
  ASSERT_TRUE(sender.post(WM_USER, 1, 2));         // not handed to the handler
  // 0xFFFFFFFF read back as a signed int is -1, which the check on received[1] relies on.
  ASSERT_TRUE(sender.post(11124, 0xFFFFFFFF, 0));  // wParam is the setup's signed error code
  ASSERT_TRUE(sender.post(11125, 0, 0));
  COPYDATASTRUCT cds = {7, 0, nullptr};
  EXPECT_EQ(SendMessageW(receiver.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);

  ASSERT_TRUE(testsupport::pumpUntil([&] { return recorder.received.size() >= 3; }, 10000));
  // Pumps a further 100 ms with a condition that never holds, so a stray fourth delivery such as
  // the WM_USER post would show in the size check.
  testsupport::pumpUntil([] { return false; }, 100);
  ASSERT_EQ(recorder.received.size(), 3u);
  // 74 is WM_COPYDATA.
  EXPECT_EQ(recorder.received[0].message, 74u);  // WM_COPYDATA is sent, so it arrives first
  EXPECT_EQ(recorder.received[1].message, 11124u);
  EXPECT_EQ(static_cast<int>(recorder.received[1].wParam), -1);
  EXPECT_EQ(recorder.received[2].message, 11125u);
  DestroyWindow(receiver.window());
}

TEST(WindowIPC, AWindowOutlivingItsChannelObjectCallsNobody) {
  const std::wstring cls = L"OrvaneTestChannel2_" + std::to_wstring(GetCurrentProcessId());
  Recorder recorder;
  HWND hwnd = nullptr;
  {
    utility::WindowIPC receiver;
    ASSERT_TRUE(receiver.create(cls, &recorder));
    hwnd = receiver.window();
  }
  // The window still exists after its channel object is gone, but neither this message nor the
  // WM_COPYDATA below may reach the recorder.
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 7, 0, 0), 0);
  COPYDATASTRUCT cds = {1, 0, nullptr};
  SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  EXPECT_TRUE(recorder.received.empty());
  DestroyWindow(hwnd);
}

TEST(WindowIPC, OpenAndPostWithoutAReceiverFail) {
  utility::WindowIPC sender;
  EXPECT_FALSE(sender.open(L"OrvaneNoSuchChannel"));
  EXPECT_FALSE(sender.post(11123, 0, 0));
}
