// The one way to ask running work to stop: a flag that any thread may raise, hooks that run when it
// is raised (a WinINet transfer closes its handles there), and, for the Win32 waits that need a
// handle beside another one (a process, a setup), an event that the token sets with the flag.
//
//   utility::CancelToken cancel;                       // one per worker or per chain
//   net::fetchWithFallback(chain, &cancel);            // the transports watch it
//   HANDLE waits[2] = {process, cancel.waitHandle()};  // a wait that ends at the cancel
//   if (cancel.waitFor(200)) return;                   // a pause that ends at the cancel
//   cancel.cancel();                                   // any thread
//
// Transports read the token (a transfer that begins after the cancel does not begin; one that
// runs ends); owners raise it. reset() lowers it for the next run of the same owner.
#pragma once
// No windows.h here: net/ headers include this one before libcurl brings in winsock2.h.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace utility {

class CancelToken {
 public:
  CancelToken() = default;
  ~CancelToken();
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Raises the flag, sets the wait handle (when one was asked for), then runs every registered
  // hook. A hook must not call cancel() itself. Any thread.
  void cancel();
  bool cancelled() const { return flag_.load(); }
  // Lowers the flag and the wait handle for the next run; only while nothing uses the token.
  void reset();
  const std::atomic<bool>* flag() const { return &flag_; }

  // A manual-reset event that is set exactly while the token is cancelled; made on the first
  // request and owned by the token (null when none could be made: waits then see no cancel).
  void* waitHandle() const;  // a HANDLE
  // Waits up to `ms` for the cancel; true when cancelled (at once when it already is).
  bool waitFor(unsigned long ms) const;

  // While it lives, cancel() also runs `onCancel`; after its destructor returns, it never does.
  class Hook {
   public:
    Hook(const CancelToken* token, std::function<void()> onCancel);
    ~Hook();
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

   private:
    friend class CancelToken;
    const CancelToken* token_;
    std::function<void()> onCancel_;
  };

 private:
  std::atomic<bool> flag_{false};
  mutable std::mutex lock_;  // guards hooks_ and event_; held while the hooks run
  mutable std::vector<Hook*> hooks_;
  mutable void* event_ = nullptr;  // HANDLE
};

}  // namespace utility
