#include "utility/cancel_token.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace utility {

CancelToken::~CancelToken() {
  if (event_) CloseHandle(event_);
}

void CancelToken::cancel() {
  flag_.store(true);
  std::lock_guard<std::mutex> guard(lock_);
  if (event_) SetEvent(event_);
  for (Hook* hook : hooks_) {
    if (hook->onCancel_) hook->onCancel_();
  }
}

void CancelToken::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  flag_.store(false);
  if (event_) ResetEvent(event_);
}

void* CancelToken::waitHandle() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Made under the lock that cancel() sets it under: a cancel before or during this call is seen.
  if (!event_) event_ = CreateEventW(nullptr, TRUE, flag_.load() ? TRUE : FALSE, nullptr);
  return event_;
}

bool CancelToken::waitFor(unsigned long ms) const {
  if (cancelled()) return true;
  HANDLE handle = waitHandle();
  if (!handle) {
    Sleep(ms);
    return cancelled();
  }
  return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 || cancelled();
}

CancelToken::Hook::Hook(const CancelToken* token, std::function<void()> onCancel)
    : token_(token), onCancel_(std::move(onCancel)) {
  if (!token_) return;
  std::lock_guard<std::mutex> guard(token_->lock_);
  token_->hooks_.push_back(this);
}

CancelToken::Hook::~Hook() {
  if (!token_) return;
  // Waits for a cancel() that is running the hooks, so none runs after this returns.
  std::lock_guard<std::mutex> guard(token_->lock_);
  auto& hooks = token_->hooks_;
  hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
}

}  // namespace utility
