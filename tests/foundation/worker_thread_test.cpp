#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "support.h"
#include "utility/worker_thread.h"

using utility::Runable;
using utility::WorkerThread;

namespace {

// A task that records its life and can be told how to behave.
class ProbeTask : public Runable {
 public:
  ProbeTask(std::atomic<int>& released, std::function<void()> body) : released_(released), body_(std::move(body)) {}
  void release() override {
    ++released_;
    delete this;
  }
  void run() override { body_(); }

 private:
  std::atomic<int>& released_;
  std::function<void()> body_;
};

}  // namespace

TEST(WorkerThread, RunsTheTaskAndReleasesItAtStop) {
  std::atomic<int> released{0};
  std::atomic<bool> ran{false};
  WorkerThread worker;
  ASSERT_TRUE(worker.start(new ProbeTask(released, [&] { ran = true; })));
  ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10000));
  EXPECT_EQ(released, 0);  // the finished task stays with the wrapper until stop
  worker.stop(1000);
  EXPECT_EQ(released, 1);
}

TEST(WorkerThread, RefusesASecondStartUntilStoppedEvenWhenFinished) {
  std::atomic<int> released{0};
  WorkerThread worker;
  ASSERT_TRUE(worker.start(new ProbeTask(released, [] {})));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !worker.isRunning(); }, 10000));
  auto* second = new ProbeTask(released, [] {});
  EXPECT_FALSE(worker.start(second));
  second->release();  // still the caller's
  worker.stop(1000);
  EXPECT_EQ(released, 2);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.start(new ProbeTask(released, [&] { ran = true; })));
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10000));
  worker.stop(1000);
}

TEST(WorkerThread, StopRequestIsSeenByTheTaskAndSignalsTheEvent) {
  std::atomic<int> released{0};
  std::atomic<bool> sawStop{false}, started{false};
  WorkerThread worker;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(worker.start(new ProbeTask(released, [&] {
    started = true;
    WaitForSingleObject(gate, 10000);
    // Requested before the first check: the first check sees it.
    sawStop = worker.isStopRequested() && WaitForSingleObject(worker.stopEvent(), 0) == WAIT_OBJECT_0;
  })));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  worker.requestStop();
  SetEvent(gate);
  worker.stop(10000);
  CloseHandle(gate);
  EXPECT_TRUE(sawStop);
  EXPECT_FALSE(worker.isStopRequested());  // stop clears the flag
}

TEST(WorkerThread, StopOnAnIdleWrapperOnlyClearsTheFlag) {
  WorkerThread worker;
  worker.requestStop();
  EXPECT_TRUE(worker.isStopRequested());
  worker.stop(1000);
  EXPECT_FALSE(worker.isStopRequested());
  EXPECT_EQ(worker.stopEvent(), nullptr);
}

TEST(WorkerThread, StopLeavesATaskThatIgnoresTheFlagRunningAfterTheLimitNeverEndingItForcibly) {
  testsupport::LogCapture log;
  std::atomic<int> released{0};
  std::atomic<bool> started{false}, finished{false}, letGo{false};
  WorkerThread worker;
  ASSERT_TRUE(worker.start(new ProbeTask(released, [&] {
    started = true;
    for (int i = 0; i < 600 && !letGo; ++i) Sleep(100);  // up to a minute, deaf to the flag
    finished = true;
  })));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  worker.requestStop();
  DWORD t0 = GetTickCount();
  EXPECT_FALSE(worker.stop(300));
  DWORD elapsed = GetTickCount() - t0;
  EXPECT_GE(elapsed, 250u);    // it did wait for the limit
  EXPECT_LT(elapsed, 30000u);  // and did not wait for the task
  EXPECT_FALSE(finished);
  EXPECT_EQ(released, 0);  // the running task keeps what it uses
  EXPECT_TRUE(log.has(L"thread still running 300 ms after the stop: left running")) << log.dump();
  EXPECT_TRUE(worker.isStopRequested());  // it keeps seeing the stop
  auto* early = new ProbeTask(released, [] {});
  EXPECT_FALSE(worker.start(early));  // no second thread while it runs
  early->release();
  EXPECT_EQ(released, 1);
  letGo = true;
  ASSERT_TRUE(worker.join(10000));
  EXPECT_TRUE(finished);
  // The owner goes on: the wrapper is usable again, and the ended task is released.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.start(new ProbeTask(released, [&] { ran = true; })));
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10000));
  worker.stop(1000);
}
