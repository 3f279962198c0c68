#include "net/url_redact.h"

#include <algorithm>
#include <iterator>

namespace net {

namespace {

const char* const kSecretKeys[] = {"api_secret", "client_secret", "secret",  "access_token", "token",
                                   "password",   "passwd",        "api_key", "apikey",       "signature"};

template <class Ch>
bool sameKey(const std::basic_string<Ch>& key, const char* secret) {
  size_t n = 0;
  for (; secret[n]; ++n) {
    if (n >= key.size()) return false;
    Ch c = key[n];
    if (c >= 'A' && c <= 'Z') c = static_cast<Ch>(c - 'A' + 'a');
    if (c != static_cast<Ch>(secret[n])) return false;
  }
  return n == key.size();
}

template <class Ch>
bool secretKey(const std::basic_string<Ch>& key) {
  return std::any_of(std::begin(kSecretKeys), std::end(kSecretKeys), [&](const char* s) { return sameKey(key, s); });
}

template <class Ch>
std::basic_string<Ch> mask() {
  return std::basic_string<Ch>(3, static_cast<Ch>('*'));
}

template <class Ch>
std::basic_string<Ch> redact(std::basic_string<Ch> url) {
  using Str = std::basic_string<Ch>;
  const Str sep{static_cast<Ch>(':'), static_cast<Ch>('/'), static_cast<Ch>('/')};
  const Str authorityEnd{static_cast<Ch>('/'), static_cast<Ch>('?'), static_cast<Ch>('#')};

  // "scheme://user:password@host": mask the password.
  size_t scheme = url.find(sep);
  if (scheme != Str::npos) {
    size_t start = scheme + 3;
    size_t end = url.find_first_of(authorityEnd, start);
    if (end == Str::npos) end = url.size();
    size_t at = url.rfind(static_cast<Ch>('@'), end);
    size_t colon = url.find(static_cast<Ch>(':'), start);
    if (at != Str::npos && at >= start && colon != Str::npos && colon < at)
      url.replace(colon + 1, at - colon - 1, mask<Ch>());
  }

  size_t query = url.find(static_cast<Ch>('?'));
  if (query == Str::npos) return url;
  size_t fragment = url.find(static_cast<Ch>('#'), query);
  size_t end = fragment == Str::npos ? url.size() : fragment;
  Str out = url.substr(0, query + 1);
  for (size_t pos = query + 1; pos <= end;) {
    size_t amp = url.find(static_cast<Ch>('&'), pos);
    if (amp == Str::npos || amp > end) amp = end;
    Str pair = url.substr(pos, amp - pos);
    size_t eq = pair.find(static_cast<Ch>('='));
    if (eq != Str::npos && secretKey(pair.substr(0, eq))) pair = pair.substr(0, eq + 1) + mask<Ch>();
    out += pair;
    if (amp < end) out += static_cast<Ch>('&');
    pos = amp + 1;
  }
  out += url.substr(end);
  return out;
}

}  // namespace

bool isSecretQueryKey(const std::string& key) { return secretKey(key); }
std::string redactUrl(const std::string& url) { return redact(url); }
std::wstring redactUrl(const std::wstring& url) { return redact(url); }

}  // namespace net
