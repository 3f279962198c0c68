/*
 * Tests for the Dispatcher. Tasks posted from any thread under an owner key run on the thread that
 * pumps messages, in each poster's order. Dropping an owner discards its queued tasks, destroying
 * them without running them. Timers get rising ids and repeat until cancelled, and OwnerGuard
 * drops its key when it is destroyed. Every task is built by task(), which captures a shared
 * ReleaseCounter, so a test can see the moment the dispatcher frees a task whether or not it ran.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <memory>
#include <thread>
#include <vector>

#include "support.h"
#include "utility/dispatcher.h"

using utility::Dispatcher;
using utility::OwnerKey;

namespace {

// Counts its destruction: the task that captures it is freed when the count goes up.
struct ReleaseCounter {
  // A null pointer counts nothing. Copies are deleted, so only the one shared instance can raise
  // the count.
  explicit ReleaseCounter(int* released) : released_(released) {}
  ~ReleaseCounter() {
    if (released_) ++*released_;
  }
  ReleaseCounter(const ReleaseCounter&) = delete;
  ReleaseCounter& operator=(const ReleaseCounter&) = delete;
  int* released_;
};

// The shared_ptr is copied into the lambda, so `released` goes up once, when the dispatcher
// destroys the last copy of the task.
utility::Task task(std::function<void()> body, int* released = nullptr) {
  auto counter = std::make_shared<ReleaseCounter>(released);
  return [body = std::move(body), counter] { body(); };
}

}  // namespace

// Four threads post 200 tasks each under one owner. Each thread's own numbers must arrive as
// 0..199, while the threads may interleave.
TEST(Dispatcher, KeepsPostingOrderPerThreadAcrossThreads) {
  Dispatcher d;
  const OwnerKey owner = 0x1000;
  const int kThreads = 4, kPerThread = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<DWORD> runThreads;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        d.post(owner, task([&, t, i] {
          seen[t].push_back(i);
          runThreads.push_back(GetCurrentThreadId());
        }));
    });
  for (auto& th : threads) th.join();
  // pumpUntil pumps messages on this thread, where the tasks run, so runThreads needs no lock; 4 *
  // 200 = 800 entries mean every task ran.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return runThreads.size() == size_t(kThreads * kPerThread); }, 20000));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
  for (DWORD id : runThreads) ASSERT_EQ(id, GetCurrentThreadId());  // all on the UI thread
  EXPECT_EQ(d.ownerCount(owner), 0);
}

// Both tasks must be destroyed (released == 2) with runs still 0, and ownerCount then reads -1.
TEST(Dispatcher, ADroppedOwnersQueuedTasksNeverRunButAreDestroyed) {
  Dispatcher d;
  const OwnerKey owner = 0x2000;
  int runs = 0, released = 0;
  d.post(owner, task([&] { ++runs; }, &released));
  d.post(owner, task([&] { ++runs; }, &released));
  d.dropOwner(owner);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return released == 2; }, 10000));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(d.ownerCount(owner), -1);
}

// Posting under a dropped key makes the count read 0 again; the task runs once, and the owner
// reads -1 again afterwards.
TEST(Dispatcher, ATaskPostedAfterTheDropRunsAndTheOwnerIsDroppedAgain) {
  Dispatcher d;
  const OwnerKey owner = 0x3000;
  int runs = 0, released = 0;
  d.post(owner, task([] {}));
  d.dropOwner(owner);
  testsupport::pumpUntil([&] { return d.ownerCount(owner) == -1; }, 10000);
  d.post(owner, task([&] { ++runs; }, &released));
  EXPECT_EQ(d.ownerCount(owner), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return released == 1; }, 10000));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(d.ownerCount(owner), -1);
}

// Only 0xA's task is discarded; 0xB's task still runs.
TEST(Dispatcher, OtherOwnersAreNotAffectedByADrop) {
  Dispatcher d;
  int runsA = 0, runsB = 0;
  d.post(0xA, task([&] { ++runsA; }));
  d.post(0xB, task([&] { ++runsB; }));
  d.dropOwner(0xA);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return runsB == 1; }, 10000));
  EXPECT_EQ(runsA, 0);
}

// Ids start at 1 and count up. cancel frees the task at once (released is 1 right after). A second
// cancel or an unknown id changes nothing, and the next id is 3, not the freed 1.
TEST(Dispatcher, TimerIdsCountUpAndAreNotReused) {
  Dispatcher d;
  int released = 0;
  UINT a = d.schedule(1000, task([] {}, &released));
  UINT b = d.schedule(1000, task([] {}, &released));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  d.cancel(a);
  EXPECT_EQ(released, 1);
  d.cancel(a);  // already cancelled: nothing
  EXPECT_EQ(released, 1);
  d.cancel(999);
  EXPECT_EQ(d.schedule(1000, task([] {}, &released)), 3u);
}

// A 20 ms timer must tick at least three times. After cancel, 200 ms of pumping must add no tick.
TEST(Dispatcher, ATimerRepeatsUntilCancelled) {
  Dispatcher d;
  int ticks = 0, released = 0;
  UINT id = d.schedule(20, task([&] { ++ticks; }, &released));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return ticks >= 3; }, 10000));
  d.cancel(id);
  EXPECT_EQ(released, 1);
  int after = ticks;
  testsupport::pumpUntil([] { return false; }, 200);
  EXPECT_EQ(ticks, after);
}

// The task cancels its own timer and then reads `captured`. It must stay alive until its body
// returns, be freed once after that, and never run again.
TEST(Dispatcher, ATimerTaskMayCancelItsOwnTimer) {
  Dispatcher d;
  int runs = 0, released = 0;
  UINT id = 0;
  std::string captured = "still alive";  // state the task uses after cancelling
  std::string seen;
  id = d.schedule(10, task(
                          [&] {
                            ++runs;
                            d.cancel(id);
                            seen = captured;  // the task must still exist here
                          },
                          &released));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return released == 1; }, 10000));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, "still alive");
  testsupport::pumpUntil([] { return false; }, 100);
  EXPECT_EQ(runs, 1);
}

// A zero interval and a null task are both refused and leave id() at 0. The refused task is still
// destroyed (released 1), and the first accepted start gets id 1.
TEST(Dispatcher, TimerHandleRefusesZeroIntervalAndMissingTask) {
  Dispatcher d;
  utility::TimerHandle handle(&d);
  int released = 0;
  EXPECT_FALSE(handle.start(0, task([] {}, &released)));
  EXPECT_EQ(handle.id(), 0u);
  EXPECT_EQ(released, 1);  // refused tasks are not leaked
  EXPECT_FALSE(handle.start(100, nullptr));
  EXPECT_TRUE(handle.start(100, task([] {})));
  EXPECT_EQ(handle.id(), 1u);  // the refused starts used no timer id
}

// The guard leaves scope at the closing brace, which drops its key before the queued task can run.
TEST(Dispatcher, OwnerGuardDropsItsOwnerOnRelease) {
  Dispatcher d;
  int runs = 0, released = 0;
  {
    utility::OwnerGuard guard(0x5000, &d);
    d.post(guard.key(), task([&] { ++runs; }, &released));
  }
  ASSERT_TRUE(testsupport::pumpUntil([&] { return released == 1; }, 10000));
  EXPECT_EQ(runs, 0);
}

// create() returns the same instance on a second call. The free post overloads, with and without
// an owner, both reach it.
TEST(Dispatcher, FreePostUsesTheProcessWideDispatcher) {
  Dispatcher* d = Dispatcher::create();
  ASSERT_EQ(Dispatcher::create(), d);  // a second call does nothing
  int runs = 0;
  ASSERT_TRUE(utility::post(utility::Task([&] { ++runs; })));
  ASSERT_TRUE(utility::post(0x77, [&] { ++runs; }));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return runs == 2; }, 10000));
}

// The first task was queued before the drop and must not run; the task posted afterwards under the
// same key must run.
TEST(Dispatcher, ATaskQueuedBeforeADropNeverRunsForTheKeysNextHolder) {
  // Two objects one after the other at one address used to share a key: the first one's queued
  // task ran for the second one, and the second one's own task was then thrown away.
  Dispatcher d;
  const OwnerKey sameKey = 0x6000;
  int oldRuns = 0, newRuns = 0, released = 0;
  d.post(sameKey, task([&] { ++oldRuns; }, &released));
  d.dropOwner(sameKey);
  d.post(sameKey, task([&] { ++newRuns; }, &released));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return released == 2; }, 10000));
  EXPECT_EQ(oldRuns, 0);
  EXPECT_EQ(newRuns, 1);
}

namespace {
// An object that posts tasks against itself, as a window or the model does.
struct Poster {
  // Each Poster gets its key from its OwnerGuard, and posts under that key.
  Poster(Dispatcher& d, int& runs) : guard(&d), dispatcher(d), runs(runs) {}
  void postRun() { dispatcher.post(guard.key(), task([this] { ++runs; })); }
  utility::OwnerGuard guard;
  Dispatcher& dispatcher;
  int& runs;
};
}  // namespace

// Placement new rebuilds a Poster at the same address. The new guard must get a different key, so
// the first object's queued task never runs for the second.
TEST(Dispatcher, AnObjectBuiltWhereADroppedOneLivedDoesNotReceiveItsTasks) {
  Dispatcher d;
  alignas(Poster) unsigned char storage[sizeof(Poster)];
  int oldRuns = 0, newRuns = 0;
  auto* first = new (storage) Poster(d, oldRuns);
  OwnerKey firstKey = first->guard.key();
  first->postRun();
  first->~Poster();  // drops its key with the task still queued
  auto* second = new (storage) Poster(d, newRuns);
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  EXPECT_NE(second->guard.key(), firstKey);
  second->postRun();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return newRuns == 1; }, 10000));
  testsupport::pumpUntil([] { return false; }, 100);
  EXPECT_EQ(oldRuns, 0);
  second->~Poster();
}

// Four threads take 500 keys each. The sorted 2000 keys must hold no duplicate, no zero and no
// kGlobalOwner.
TEST(Dispatcher, OwnerKeysAreNeverHandedOutTwice) {
  std::vector<OwnerKey> keys;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        OwnerKey k = utility::newOwnerKey();
        std::lock_guard<std::mutex> lock(m);
        keys.push_back(k);
      }
    });
  for (auto& th : threads) th.join();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_NE(keys.front(), OwnerKey(0));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), utility::kGlobalOwner), 0);
}
