// libcurl's process-wide set-up: curlGlobalInit once at start-up before any transfer, and
// curlGlobalCleanup once at exit after every transfer has ended (neither is thread-safe).
// CurlGlobal does both for a scope (test programs, tools).
#pragma once

namespace net {

// curl_global_init with every feature; true when libcurl is ready.
bool curlGlobalInit();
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
