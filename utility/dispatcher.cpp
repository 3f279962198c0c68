#include "utility/dispatcher.h"

#include <utility>

#include "utility/cs_lock.h"
#include "utility/log.h"

namespace utility {
namespace {
Dispatcher* g_dispatcher = nullptr;
const wchar_t kWindowClass[] = L"orvane_dispatcher";
std::atomic<OwnerKey> g_lastOwnerKey{kGlobalOwner};

}  // namespace

OwnerKey newOwnerKey() { return ++g_lastOwnerKey; }

// A posted task with the generation its owner had when it was posted.
class Dispatcher::StampedTask {
 public:
  StampedTask(Task task, unsigned generation) : task_(std::move(task)), generation_(generation) {}
  void run() { task_(); }
  unsigned generation() const { return generation_; }

 private:
  Task task_;
  unsigned generation_;
};

Dispatcher* Dispatcher::create() {
  if (!g_dispatcher) g_dispatcher = new Dispatcher();  // lives until the process ends
  return g_dispatcher;
}

Dispatcher* Dispatcher::instance() { return g_dispatcher; }

Dispatcher::Dispatcher() : uiThread_(GetCurrentThreadId()) {
  InitializeCriticalSection(&lock_);
  // A class of its own: a system class such as "STATIC" is redirected by the manifest's common
  // controls 6 to comctl32, whose loading and class registrations then came first in the process's
  // first window (9-15 ms under Wine) although nothing before the main window needs them.
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Dispatcher::windowProc;
  wc.hInstance = module;
  wc.lpszClassName = kWindowClass;
  // A second dispatcher of the process (tests) finds the class registered.
  if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
    hwnd_ = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Dispatcher::~Dispatcher() {
  if (hwnd_) {
    for (auto& t : timers_) KillTimer(hwnd_, t.first);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    // Tasks still queued for this window are released here, unrun.
    MSG msg;
    while (PeekMessageW(&msg, hwnd_, kRunTaskMessage, kRunTaskMessage, PM_REMOVE))
      delete reinterpret_cast<StampedTask*>(msg.lParam);
    DestroyWindow(hwnd_);
  }
  timers_.clear();
  DeleteCriticalSection(&lock_);
}

bool Dispatcher::post(OwnerKey owner, Task task) {
  if (!task) return false;
  StampedTask* stamped;
  {
    utility::CsLock lock(&lock_);
    Owner& entry = owners_[owner];
    entry.count += 1;  // a dropped owner's -1 becomes 0: this task belongs to its new generation
    stamped = new StampedTask(std::move(task), entry.generation);
  }
  if (hwnd_ && PostMessageW(hwnd_, kRunTaskMessage, static_cast<WPARAM>(owner), reinterpret_cast<LPARAM>(stamped)))
    return true;
  // Never delivered: take the count back and free the task.
  {
    utility::CsLock lock(&lock_);
    Owner& entry = owners_[owner];
    if (entry.generation == stamped->generation() && entry.count >= 0) entry.count -= 1;
  }
  delete stamped;
  return false;
}

void Dispatcher::runPosted(OwnerKey owner, StampedTask* stamped) {
  bool run = false;
  {
    utility::CsLock lock(&lock_);
    auto it = owners_.find(owner);
    // A task of an earlier generation was queued before a drop: it never runs, whoever holds the key now.
    if (it != owners_.end() && it->second.generation == stamped->generation()) {
      it->second.count -= 1;
      run = true;
    }
  }
  if (run) stamped->run();
  delete stamped;
}

bool Dispatcher::onUiThread(const char* function) {
  LOG_FUNCTION("utility::Dispatcher::onUiThread");
#if ORVANE_UI_THREAD_CHECKS
  if (GetCurrentThreadId() == uiThread_) return true;
  ++threadViolations_;
  LOGF(L"%S called on thread %lu, not on the UI thread %lu: refused",
       function, GetCurrentThreadId(), uiThread_);
  return false;
#else
  (void)function;
  return true;
#endif
}

UINT Dispatcher::schedule(UINT intervalMs, Task task) {
  if (!task) return 0;
  if (!onUiThread("utility::Dispatcher::schedule")) return 0;  // `task` is freed on return
  UINT id = ++lastTimerId_;
  if (!hwnd_ || SetTimer(hwnd_, id, intervalMs, nullptr) == 0) return 0;
  timers_[id] = std::make_shared<Task>(std::move(task));
  return id;
}

void Dispatcher::cancel(UINT timerId) {
  if (!onUiThread("utility::Dispatcher::cancel")) return;
  auto it = timers_.find(timerId);
  if (it == timers_.end()) return;
  std::shared_ptr<Task> task = std::move(it->second);
  timers_.erase(it);
  if (hwnd_) KillTimer(hwnd_, timerId);
  // A task cancelling its own timer is freed when it returns (its call holds it too).
}

void Dispatcher::runTimer(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  std::shared_ptr<Task> task = it->second;
  (*task)();
}

void Dispatcher::dropOwner(OwnerKey owner) {
  utility::CsLock lock(&lock_);
  auto it = owners_.find(owner);
  if (it != owners_.end()) {
    it->second.count = -1;
    it->second.generation += 1;
  }
}

int Dispatcher::ownerCount(OwnerKey owner) {
  utility::CsLock lock(&lock_);
  auto it = owners_.find(owner);
  return it == owners_.end() ? 0 : it->second.count;
}

LRESULT CALLBACK Dispatcher::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (msg == kRunTaskMessage) {
      self->runPosted(static_cast<OwnerKey>(wp), reinterpret_cast<StampedTask*>(lp));
      return 0;
    }
    if (msg == WM_TIMER) {
      self->runTimer(static_cast<UINT>(wp));
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool post(Task task) { return post(kGlobalOwner, std::move(task)); }

bool post(OwnerKey owner, Task task) {
  Dispatcher* d = Dispatcher::instance();
  if (!d) return false;  // `task` is freed on return
  return d->post(owner, std::move(task));
}

Dispatcher* TimerHandle::target() const { return dispatcher_ ? dispatcher_ : Dispatcher::instance(); }

bool TimerHandle::start(UINT intervalMs, Task task) {
  if (intervalMs == 0 || !task) return false;
  Dispatcher* d = target();
  if (!d) return false;
  stop();
  id_ = d->schedule(intervalMs, std::move(task));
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
