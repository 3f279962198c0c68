#include "net/curl_global.h"

#include <curl/curl.h>

namespace net {

bool curlGlobalInit() { return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }

void curlGlobalCleanup() { curl_global_cleanup(); }

}  // namespace net
