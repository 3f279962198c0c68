#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support.h"
#include "utility/sequenced_worker.h"

using utility::SequencedWorker;

namespace {

// Counts how many copies of it are still alive: a task holding one is freed when the count drops.
struct Token {
  explicit Token(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
  ~Token() { --alive_; }
  std::atomic<int>& alive_;
};

// A manual-reset event the tests open and close.
struct Gate {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Gate() { CloseHandle(h); }
  void open() const { SetEvent(h); }
  bool wait(DWORD ms) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

size_t indexOf(const std::vector<testsupport::LogCapture::Line>& lines, const std::wstring& fragment) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].text.find(fragment) != std::wstring::npos) return i;
  return static_cast<size_t>(-1);
}

}  // namespace

TEST(SequencedWorker, RunsTasksInPostingOrderOnItsOwnThread) {
  SequencedWorker worker("order");
  ASSERT_TRUE(worker.start());
  const int kThreads = 3, kPerThread = 200;
  std::mutex m;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<DWORD> runThreads;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(worker.post([&, t, i] {
          std::lock_guard<std::mutex> lock(m);
          seen[t].push_back(i);
          runThreads.push_back(GetCurrentThreadId());
        }));
    });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(m);
        return runThreads.size() == size_t(kThreads * kPerThread);
      },
      20000));
  EXPECT_TRUE(worker.stop(1000));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
  for (DWORD id : runThreads) {
    ASSERT_EQ(id, runThreads[0]);  // one thread for all tasks
    ASSERT_NE(id, GetCurrentThreadId());
  }
}

TEST(SequencedWorker, WakeEndsTheCycleWaitAndIsRememberedWhileBusy) {
  SequencedWorker worker("wake");
  std::atomic<int> cycles{0}, wokenWaits{0};
  Gate busy;
  ASSERT_TRUE(worker.start([&] {
    int n = ++cycles;
    if (n == 2) busy.wait(20000);  // a wake arrives while this cycle is busy
    if (worker.waitForWake(60000)) ++wokenWaits;
  }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return cycles == 1; }, 10000));
  worker.wake();  // without it the first wait would last a minute
  ASSERT_TRUE(testsupport::waitUntil([&] { return cycles == 2; }, 10000));
  EXPECT_EQ(wokenWaits, 1);
  worker.wake();  // given before the second cycle waits
  busy.open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return cycles == 3; }, 10000));
  EXPECT_EQ(wokenWaits, 2);
  // The wake was consumed: the third wait only ends with the stop.
  Sleep(200);
  EXPECT_EQ(cycles, 3);
  EXPECT_TRUE(worker.stop(5000));
  EXPECT_EQ(wokenWaits, 3);  // a stop request ends a wait too
}

TEST(SequencedWorker, TasksRunBeforeTheCycleAndTheLastDrainRunsAfterAStop) {
  SequencedWorker worker("drain");
  std::atomic<int> cycles{0};
  std::vector<std::string> events;
  std::mutex m;
  auto note = [&](const char* e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
  };
  ASSERT_TRUE(worker.start(
      [&] {
        ++cycles;
        worker.waitForWake(60000);
      },
      [&] { note("atStop"); }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return cycles == 1; }, 10000));
  ASSERT_TRUE(worker.post([&] { note("task"); }));  // queued while the cycle waits: runs once it returns
  worker.wake();
  ASSERT_TRUE(testsupport::waitUntil([&] { return cycles == 2; }, 10000));
  EXPECT_TRUE(worker.stop(5000));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "task");
  EXPECT_EQ(events[1], "atStop");
  // A stopped worker starts again with a clean state.
  ASSERT_TRUE(worker.start());
  EXPECT_FALSE(worker.stopRequested());
  EXPECT_FALSE(worker.aborted());
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.post([&] { ran = true; }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10000));
  EXPECT_FALSE(worker.start());  // while a thread is held
}

TEST(SequencedWorker, TasksNotStartedOrPostedAfterTheStopAreDroppedAndFreed) {
  std::atomic<int> alive{0};
  std::atomic<int> runs{0};
  std::atomic<bool> started{false};
  Gate gate;
  SequencedWorker worker("drop");
  EXPECT_FALSE(worker.post([] {}));  // not started yet
  ASSERT_TRUE(worker.start());
  ASSERT_TRUE(worker.post([&] {
    started = true;
    gate.wait(20000);
  }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  {
    auto token = std::make_shared<Token>(alive);
    ASSERT_TRUE(worker.post([token, &runs] { ++runs; }));
    ASSERT_TRUE(worker.post([token, &runs] { ++runs; }));
  }
  EXPECT_EQ(worker.pendingCount(), 2u);
  EXPECT_EQ(alive, 1);
  worker.requestStop();
  {
    auto token = std::make_shared<Token>(alive);
    EXPECT_FALSE(worker.post([token, &runs] { ++runs; }));
  }
  EXPECT_EQ(alive, 1);  // the refused task is freed at once
  {
    auto token = std::make_shared<Token>(alive);
    utility::Task probe = [token, &runs] { ++runs; };
    EXPECT_FALSE(worker.post(std::move(probe)));
  }
  EXPECT_EQ(alive, 1);  // a refused task held as a Task is freed as well
  gate.open();
  EXPECT_TRUE(worker.stop(10000));
  EXPECT_EQ(runs, 0);   // the queued ones never ran
  EXPECT_EQ(alive, 0);  // and are freed
}

TEST(SequencedWorker, MaxPendingRefusesTheTaskBeyondIt) {
  Gate gate;
  std::atomic<bool> started{false};
  SequencedWorker worker("bounded");
  ASSERT_TRUE(worker.start());
  ASSERT_TRUE(worker.post([&] {
    started = true;
    gate.wait(20000);
  }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  EXPECT_TRUE(worker.post([] {}, 2));
  EXPECT_TRUE(worker.post([] {}, 2));
  EXPECT_FALSE(worker.post([] {}, 2));
  EXPECT_EQ(worker.pendingCount(), 2u);
  gate.open();
  EXPECT_TRUE(worker.stop(10000));
}

TEST(SequencedWorker, AnAbortableTaskEndsByItselfOnceTheLimitPasses) {
  testsupport::LogCapture log;
  std::atomic<bool> started{false}, sawAbort{false};
  SequencedWorker worker("abortable");
  ASSERT_TRUE(worker.start());
  // Deaf to the stop request, like a transfer; only the abort flag ends it.
  ASSERT_TRUE(worker.post([&] {
    started = true;
    for (int i = 0; i < 600 && !worker.abortFlag()->load(); ++i) Sleep(50);
    sawAbort = worker.abortFlag()->load();
  }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  EXPECT_FALSE(worker.aborted());
  EXPECT_TRUE(worker.stop(200, 20000));  // returned by itself within the grace
  EXPECT_TRUE(sawAbort);
  EXPECT_TRUE(log.contains(L"abortable still busy 200 ms after the stop request: abort raised")) << log.dump();
  EXPECT_FALSE(log.contains(L"ended forcibly")) << log.dump();
}

TEST(SequencedWorker, ADeafTaskIsLeftRunningAfterTheAbortAndTheGraceNeverEndedForcibly) {
  testsupport::LogCapture log;
  std::atomic<bool> started{false}, finished{false}, release{false};
  std::atomic<bool> abortBeforeEnd{false};
  SequencedWorker worker("deaf");
  ASSERT_TRUE(worker.start());
  ASSERT_TRUE(worker.post([&] {
    started = true;
    for (int i = 0; i < 600 && !release; ++i) {
      if (worker.abortFlag()->load()) abortBeforeEnd = true;  // noticed, yet it goes on
      Sleep(50);
    }
    finished = true;
  }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  DWORD t0 = GetTickCount();
  EXPECT_FALSE(worker.stop(200, 300));
  DWORD elapsed = GetTickCount() - t0;
  EXPECT_GE(elapsed, 450u);    // it waited the limit and the grace
  EXPECT_LT(elapsed, 30000u);  // not for the task
  EXPECT_FALSE(finished);
  EXPECT_TRUE(abortBeforeEnd);  // the flag was up while the thread still ran
  auto lines = log.lines();
  size_t aborted = indexOf(lines, L"deaf still busy 200 ms after the stop request: abort raised");
  size_t left = indexOf(lines, L"deaf did not end 300 ms after the abort: left running");
  ASSERT_NE(aborted, static_cast<size_t>(-1)) << log.dump();
  ASSERT_NE(left, static_cast<size_t>(-1)) << log.dump();
  EXPECT_LT(aborted, left);
  EXPECT_FALSE(log.contains(L"forcibly")) << log.dump();
  // The thread keeps the worker: no second thread while it runs.
  EXPECT_TRUE(worker.isRunning());
  EXPECT_FALSE(worker.start());
  // Once the task returns by itself, the owner goes on: the worker starts again.
  release = true;
  ASSERT_TRUE(worker.join(10000));
  EXPECT_TRUE(finished);
  ASSERT_TRUE(worker.start());
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.post([&] { ran = true; }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10000));
}

TEST(SequencedWorker, StopWithoutAThreadOnlyRefusesFurtherTasks) {
  SequencedWorker worker("idle");
  EXPECT_TRUE(worker.stop(0, 0));
  EXPECT_TRUE(worker.stopRequested());
  EXPECT_FALSE(worker.post([] {}));
}

// The one-task threads the version query and the download ran on before moved onto this worker; their
// rules hold here: no second thread while one is held, and a new start after the stop.
TEST(SequencedWorker, RefusesASecondStartWhileItsThreadIsHeldAndStartsAgainAfterTheStop) {
  SequencedWorker worker("restart");
  ASSERT_TRUE(worker.start());
  std::atomic<bool> ran{false};
  ASSERT_TRUE(worker.post([&] { ran = true; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return ran.load(); }, 10000));
  EXPECT_FALSE(worker.start());  // its task has ended, the thread is still held
  EXPECT_TRUE(worker.stop(1000, 0));
  ASSERT_TRUE(worker.start());
  EXPECT_FALSE(worker.stopRequested());  // start clears the request
  std::atomic<bool> ranAgain{false};
  ASSERT_TRUE(worker.post([&] { ranAgain = true; }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return ranAgain.load(); }, 10000));
  EXPECT_TRUE(worker.stop(1000, 0));
}

TEST(SequencedWorker, AStopRequestedBeforeTheTasksFirstCheckIsSeenThereAndEndsItsWait) {
  SequencedWorker worker("request");
  ASSERT_TRUE(worker.start());
  Gate gate;
  std::atomic<bool> started{false}, sawStop{false}, woke{false};
  ASSERT_TRUE(worker.post([&] {
    started = true;
    gate.wait(10000);
    sawStop = worker.stopRequested();   // requested before this first check
    woke = worker.waitForWake(10000);   // returns at once: the request counts as a wake
  }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }, 10000));
  worker.requestStop();
  gate.open();
  EXPECT_TRUE(worker.stop(5000, 0));
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(woke);
}
