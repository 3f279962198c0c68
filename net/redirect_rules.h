// Which redirects the HTTP transports follow.
#pragma once
#include <string>

namespace net {

// The protocols a curl request may be redirected to (CURLOPT_REDIR_PROTOCOLS_STR): http(s) only,
// and only https for a request that starts on https, so that no redirect turns a secure download
// into a plain one ("http,https" for an http request, "https" for an https one).
const char* redirectProtocols(const std::string& url);

// True when a request that started on https ended (after redirects) at a plain http address.
[[nodiscard]] bool isDowngrade(bool startedSecure, const std::wstring& finalUrl);

}  // namespace net
