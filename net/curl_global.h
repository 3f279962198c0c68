// libcurl's process-wide set-up: curlGlobalInit (or curlGlobalInitInBackground) once at start-up, and
// curlGlobalCleanup once at exit after every transfer has ended. This libcurl guards its global
// set-up with a lock, so a transfer that starts while the set-up runs on another thread waits for it.
// CurlGlobal does both for a scope (test programs, tools).
#pragma once

namespace net {

// curl_global_init with every feature; true when libcurl is ready.
bool curlGlobalInit();

// The installer's start: the same set-up on a short thread of its own (on Windows mostly the loading
// of the security packages behind Schannel), so that it is not in the way of the first window. A
// transfer that starts before it runs the set-up itself (curl_easy_init does, under the same lock);
// libcurl then counts two set-ups, and the one clean-up at exit leaves it as it is for the process's
// end. Runs it here when no thread can be started. Call once.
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
