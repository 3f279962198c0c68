// libcurl's process-wide set-up: curlGlobalInit (or curlGlobalInitInBackground) once at start-up, and
// curlGlobalCleanup once at exit after every transfer has ended. This libcurl guards its global
// set-up with a lock, so a transfer that starts while the set-up runs on another thread waits for it.
// CurlGlobal does both for a scope (test programs, tools).
#pragma once

namespace net {

// curl_global_init with every feature; true when libcurl is ready.
bool curlGlobalInit();

// The installer's start: the same set-up on a short thread of its own, so that it (on Windows mostly
// the loading of the security packages behind Schannel) runs while the main window is made instead
// of before. Runs it here when no thread can be started. Call once.
void curlGlobalInitInBackground();

// Waits for a set-up started in the background (if any), then curl_global_cleanup. When that thread
// has not ended within the limit, libcurl is left as it is.
void curlGlobalCleanup();

class CurlGlobal {
 public:
  CurlGlobal() : ok_(curlGlobalInit()) {}
  ~CurlGlobal() {
    if (ok_) curlGlobalCleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace net
