/*
 * Runs libcurl's process-wide set-up either on the calling thread or once on a short background
 * thread. At exit it tears the set-up down only after that thread has ended within a fixed wait;
 * if the wait runs out, libcurl is not cleaned up at all.
 */
#include "net/curl_global.h"

#include <windows.h>

#include <curl/curl.h>

#include "utility/dll_search.h"
#include "utility/log.h"
#include "utility/unique_resource.h"

namespace net {
namespace {

constexpr DWORD kBackgroundInitLimitMs = 10000;  // the set-up takes well under a second
utility::UniqueHandle backgroundInit;  // the set-up's thread; only the UI thread touches it

DWORD WINAPI initThread(void*) {
  (void)curlGlobalInit();
  return 0;
}

}  // namespace

bool curlGlobalInit() {
  (void)utility::dll::ensureLateSystemDlls();
  return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void curlGlobalInitInBackground() {
  if (backgroundInit) return;
  backgroundInit.reset(CreateThread(nullptr, 0, &initThread, nullptr, 0, nullptr));
  // No thread could be started, so the set-up runs here, on the calling thread.
  if (!backgroundInit) (void)curlGlobalInit();
}

void curlGlobalCleanup() {
  LOG_FUNCTION("net::curlGlobalCleanup");
  if (backgroundInit) {
    const DWORD waited = WaitForSingleObject(backgroundInit.get(), kBackgroundInitLimitMs);
    backgroundInit.reset();
    if (waited != WAIT_OBJECT_0) {
      LOGF(L"libcurl's set-up has not ended, libcurl is left as it is");
      return;
    }
  }
  curl_global_cleanup();
}

}  // namespace net
