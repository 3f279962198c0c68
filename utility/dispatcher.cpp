#include "utility/dispatcher.h"

#include "utility/cs_lock.h"

namespace utility {
namespace {
Dispatcher* g_dispatcher = nullptr;
const char kGlobalOwnerTag = 0;

}  // namespace

const OwnerKey kGlobalOwner = reinterpret_cast<OwnerKey>(&kGlobalOwnerTag);

Dispatcher* Dispatcher::create() {
  if (!g_dispatcher) g_dispatcher = new Dispatcher();  // lives until the process ends
  return g_dispatcher;
}

Dispatcher* Dispatcher::instance() { return g_dispatcher; }

Dispatcher::Dispatcher() : uiThread_(GetCurrentThreadId()) {
  InitializeCriticalSection(&lock_);
  hwnd_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Dispatcher::windowProc));
  }
}

Dispatcher::~Dispatcher() {
  if (hwnd_) {
    for (auto& t : timers_) KillTimer(hwnd_, t.first);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    // Tasks still queued for this window are released here, unrun.
    MSG msg;
    while (PeekMessageW(&msg, hwnd_, kRunTaskMessage, kRunTaskMessage, PM_REMOVE))
      reinterpret_cast<Runable*>(msg.lParam)->release();
    DestroyWindow(hwnd_);
  }
  for (auto& t : timers_) t.second->release();
  DeleteCriticalSection(&lock_);
}

bool Dispatcher::post(OwnerKey owner, Runable* task) {
  if (!task) return false;
  {
    utility::CsLock lock(&lock_);
    auto it = owners_.find(owner);
    if (it == owners_.end())
      owners_.emplace(owner, 1);
    else
      it->second += 1;
  }
  if (hwnd_ && PostMessageW(hwnd_, kRunTaskMessage, static_cast<WPARAM>(owner), reinterpret_cast<LPARAM>(task)))
    return true;
  // Never delivered: take the count back and free the task.
  {
    utility::CsLock lock(&lock_);
    int& count = owners_[owner];
    if (count >= 0) count -= 1;  // a drop in between keeps its -1
  }
  task->release();
  return false;
}

void Dispatcher::runPosted(OwnerKey owner, Runable* task) {
  bool run = false;
  {
    utility::CsLock lock(&lock_);
    auto it = owners_.find(owner);
    if (it != owners_.end() && it->second >= 0) {
      it->second -= 1;
      run = true;
    }
  }
  if (run) task->run();
  task->release();
}

UINT Dispatcher::schedule(UINT intervalMs, Runable* task) {
  if (!task) return 0;
  UINT id = ++lastTimerId_;
  if (!hwnd_ || SetTimer(hwnd_, id, intervalMs, nullptr) == 0) {
    task->release();
    return 0;
  }
  timers_[id] = task;
  return id;
}

void Dispatcher::cancel(UINT timerId) {
  auto it = timers_.find(timerId);
  if (it == timers_.end()) return;
  Runable* task = it->second;
  timers_.erase(it);
  if (hwnd_) KillTimer(hwnd_, timerId);
  if (task == runningTimerTask_)
    runningTimerCancelled_ = true;  // a task cancelling its own timer is freed when it returns
  else
    task->release();
}

void Dispatcher::runTimer(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Runable* task = it->second;
  runningTimerTask_ = task;
  runningTimerCancelled_ = false;
  task->run();
  runningTimerTask_ = nullptr;
  if (runningTimerCancelled_) task->release();
}

void Dispatcher::dropOwner(OwnerKey owner) {
  utility::CsLock lock(&lock_);
  auto it = owners_.find(owner);
  if (it != owners_.end()) it->second = -1;
}

int Dispatcher::ownerCount(OwnerKey owner) {
  utility::CsLock lock(&lock_);
  auto it = owners_.find(owner);
  return it == owners_.end() ? 0 : it->second;
}

LRESULT CALLBACK Dispatcher::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (msg == kRunTaskMessage) {
      self->runPosted(static_cast<OwnerKey>(wp), reinterpret_cast<Runable*>(lp));
      return 0;
    }
    if (msg == WM_TIMER) {
      self->runTimer(static_cast<UINT>(wp));
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool post(Runable* task) { return post(kGlobalOwner, task); }

bool post(OwnerKey owner, Runable* task) {
  Dispatcher* d = Dispatcher::instance();
  if (!d) {
    if (task) task->release();
    return false;
  }
  return d->post(owner, task);
}

bool post(OwnerKey owner, std::function<void()> fn) { return post(owner, makeRunable(std::move(fn))); }

Dispatcher* TimerHandle::target() const { return dispatcher_ ? dispatcher_ : Dispatcher::instance(); }

bool TimerHandle::start(UINT intervalMs, Runable* task) {
  if (intervalMs == 0 || !task) {
    if (task) task->release();
    return false;
  }
  Dispatcher* d = target();
  if (!d) {
    task->release();
    return false;
  }
  stop();
  id_ = d->schedule(intervalMs, task);
  return id_ != 0;
}

void TimerHandle::stop() {
  if (id_ == 0) return;
  if (Dispatcher* d = target()) d->cancel(id_);
  id_ = 0;
}

void OwnerGuard::release() {
  if (key_ == 0) return;
  Dispatcher* d = dispatcher_ ? dispatcher_ : Dispatcher::instance();
  if (d) d->dropOwner(key_);
  key_ = 0;
}

}  // namespace utility
