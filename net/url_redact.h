// Addresses as they may appear in the log: secret query values and passwords masked.
#pragma once
#include <string>

namespace net {

// Replaces the value of every secret query key (api_secret, token, password, ...; the key
// compared without regard to case) and the password of a "user:password@" part by "***".
// Everything else, fragment included, is kept as written.
std::string redactUrl(const std::string& url);
std::wstring redactUrl(const std::wstring& url);

// True for query keys whose values must not be written to the log.
bool isSecretQueryKey(const std::string& key);

}  // namespace net
