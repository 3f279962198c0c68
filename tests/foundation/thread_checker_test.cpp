/*
 * Tests ThreadChecker, which ties an object to one thread and reports calls from others. HookScope
 * installs a process-wide hook that records each failed check and removes it when it ends;
 * onOtherThread runs a function on a fresh thread and returns its result together with that
 * thread's id. The tests show that calledOnValidThread only answers, while check also counts, logs
 * and calls the hook, and that an unbound or detached checker takes the next thread that checks as
 * its owner.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "utility/thread_checker.h"

using utility::ThreadChecker;

namespace {

struct Violation {
  std::string function;
  DWORD bound = 0;
  DWORD caller = 0;
};

// Records every failed check while it lives.
class HookScope {
 public:
  HookScope() {
    ThreadChecker::setViolationHook([this](const char* function, DWORD bound, DWORD caller) {
      // A null function name is stored as an empty string.
      seen.push_back(Violation{function ? function : "", bound, caller});
    });
  }
  ~HookScope() { ThreadChecker::setViolationHook(nullptr); }
  std::vector<Violation> seen;
};

template <class F>
auto onOtherThread(F f) {
  // Written on the other thread and read only after join, which orders the write before the read.
  decltype(f()) result{};
  DWORD id = 0;
  std::thread([&] {
    id = GetCurrentThreadId();
    result = f();
  }).join();
  return std::make_pair(result, id);
}

}  // namespace

TEST(ThreadChecker, BindsToTheCreatingThread) {
  HookScope hook;
  ThreadChecker checker;
  EXPECT_EQ(checker.boundThread(), GetCurrentThreadId());
  EXPECT_TRUE(checker.calledOnValidThread());
  auto other = onOtherThread([&] { return checker.calledOnValidThread(); });
  EXPECT_FALSE(other.first);
  // The plain question reports nothing.
  EXPECT_TRUE(hook.seen.empty());
  EXPECT_EQ(checker.boundThread(), GetCurrentThreadId());
}

TEST(ThreadChecker, UnboundBindsToTheFirstThreadThatChecks) {
  HookScope hook;
  ThreadChecker checker{ThreadChecker::Unbound{}};
  // An unbound checker reports 0 until some thread checks.
  EXPECT_EQ(checker.boundThread(), 0u);
  auto other = onOtherThread([&] { return checker.check("Owner::first"); });
  EXPECT_TRUE(other.first);
  EXPECT_EQ(checker.boundThread(), other.second);
  // The creating thread is now the foreign one, and only this call reaches the hook.
  EXPECT_FALSE(checker.check("Owner::later"));
  ASSERT_EQ(hook.seen.size(), 1u);
  EXPECT_EQ(hook.seen[0].function, "Owner::later");
  EXPECT_EQ(hook.seen[0].bound, other.second);
  EXPECT_EQ(hook.seen[0].caller, GetCurrentThreadId());
}

TEST(ThreadChecker, DetachRebindsAtTheNextCheck) {
  HookScope hook;
  ThreadChecker checker;
  checker.detach();
  auto other = onOtherThread([&] { return checker.check("Owner::handedOver"); });
  EXPECT_TRUE(other.first);
  EXPECT_EQ(checker.boundThread(), other.second);
  // The creating thread is no longer the owner's.
  EXPECT_FALSE(checker.calledOnValidThread());
  checker.rebindToCurrentThread();
  EXPECT_TRUE(checker.check("Owner::back"));
  EXPECT_TRUE(hook.seen.empty());
}

TEST(ThreadChecker, AFailedCheckIsCountedLoggedOnceAndLetThrough) {
  testsupport::LogCapture log;
  HookScope hook;
  ThreadChecker checker;
  // The count is process-wide and keeps growing across tests, so it is compared with its earlier
  // value rather than with zero.
  const int before = ThreadChecker::violationCount();
  auto other = onOtherThread([&] { return checker.check("DownloaderModel::setInstallPath"); });
  EXPECT_FALSE(other.first);
  EXPECT_EQ(ThreadChecker::violationCount(), before + 1);
  ASSERT_EQ(hook.seen.size(), 1u);
  EXPECT_EQ(hook.seen[0].caller, other.second);
  const std::wstring expected = L"DownloaderModel::setInstallPath called on thread " + std::to_wstring(other.second) +
                                L", not on its owner's thread " + std::to_wstring(GetCurrentThreadId());
  // Exactly one line with this text, logged under the checker's own function name.
  EXPECT_EQ(log.count(expected, "utility::ThreadChecker::check"), 1u) << log.dump();
  EXPECT_EQ(log.lines().size(), 1u) << log.dump();
  // The owner's own calls stay silent.
  EXPECT_TRUE(checker.check("DownloaderModel::setInstallPath"));
  EXPECT_EQ(hook.seen.size(), 1u);
}
