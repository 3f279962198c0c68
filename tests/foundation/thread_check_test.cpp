// Built with the UI-thread checks compiled in (see tests.cmake), whatever the build type.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support.h"
#include "utility/dispatcher.h"

using utility::Dispatcher;

namespace {
// Counts its destruction: the task that captures it is freed when the count goes up.
struct ReleaseCounter {
  explicit ReleaseCounter(int* released) : released_(released) {}
  ~ReleaseCounter() { ++*released_; }
  ReleaseCounter(const ReleaseCounter&) = delete;
  ReleaseCounter& operator=(const ReleaseCounter&) = delete;
  int* released_;
};

utility::Task countingTask(int* released) {
  auto counter = std::make_shared<ReleaseCounter>(released);
  return [counter] {};
}
}  // namespace

TEST(UiThreadCheck, TimersFromAnotherThreadAreLoggedAndRefused) {
  static_assert(utility::kUiThreadChecks, "this test needs the checks compiled in");
  testsupport::LogCapture log;
  Dispatcher d;
  int released = 0;
  UINT mine = d.schedule(1000, countingTask(&released));
  ASSERT_NE(mine, 0u);
  UINT fromWorker = 1;
  std::thread([&] {
    fromWorker = d.schedule(1000, countingTask(&released));
    d.cancel(mine);
  }).join();
  EXPECT_EQ(fromWorker, 0u);
  EXPECT_EQ(released, 1);  // the refused task was freed; the UI thread's timer was not cancelled
  EXPECT_EQ(d.threadViolations(), 2);
  EXPECT_TRUE(log.contains(L"utility::Dispatcher::schedule called on thread")) << log.dump();
  EXPECT_TRUE(log.contains(L"utility::Dispatcher::cancel called on thread")) << log.dump();
  d.cancel(mine);  // on the UI thread: fine
  EXPECT_EQ(released, 2);
  EXPECT_EQ(d.threadViolations(), 2);
}
