// The one cancel of the program: the flag, the hooks that run while registered, and the wait
// handle that Win32 waits use beside another handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "utility/cancel_token.h"

TEST(CancelToken, HooksRunWhileRegisteredOnly) {
  utility::CancelToken token;
  int calls = 0;
  {
    utility::CancelToken::Hook hook(&token, [&] { ++calls; });
    token.cancel();
    EXPECT_EQ(calls, 1);
  }
  token.cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(token.cancelled());
  token.reset();
  EXPECT_FALSE(token.cancelled());
  utility::CancelToken::Hook none(nullptr, [&] { ++calls; });  // no token: nothing to do
}

TEST(CancelToken, WaitHandleIsSetExactlyWhileCancelled) {
  struct Case {
    const char* label;
    bool cancelBeforeHandle;  // the handle is asked for after the cancel
  };
  for (const Case& c : {Case{"handle first", false}, Case{"cancel first", true}}) {
    utility::CancelToken token;
    if (c.cancelBeforeHandle) token.cancel();
    HANDLE handle = token.waitHandle();
    ASSERT_NE(handle, nullptr) << c.label;
    EXPECT_EQ(token.waitHandle(), handle) << c.label;  // one handle, owned by the token
    if (!c.cancelBeforeHandle) {
      EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << c.label;
      EXPECT_FALSE(token.waitFor(0)) << c.label;
      token.cancel();
    }
    EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << c.label;
    EXPECT_TRUE(token.waitFor(0)) << c.label;
    token.reset();
    EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << c.label;
    EXPECT_FALSE(token.waitFor(0)) << c.label;
  }
}

TEST(CancelToken, WaitForEndsAtACancelFromAnotherThread) {
  utility::CancelToken token;
  std::thread canceller([&] {
    Sleep(50);
    token.cancel();
  });
  // Without the cancel the wait would last a minute and return false.
  EXPECT_TRUE(token.waitFor(60000));
  canceller.join();
}
