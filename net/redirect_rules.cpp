#include "net/redirect_rules.h"

namespace net {

const char* redirectProtocols(const std::string& url) {
  static const char kSecure[] = "https://";
  bool secure = url.size() >= sizeof(kSecure) - 1;
  for (size_t i = 0; secure && i + 1 < sizeof(kSecure); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    secure = c == kSecure[i];
  }
  return secure ? "https" : "http,https";
}

bool isDowngrade(bool startedSecure, const std::wstring& finalUrl) {
  static const wchar_t kPlain[] = L"http://";
  if (!startedSecure || finalUrl.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i) {
    wchar_t c = finalUrl[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kPlain[i]) return false;
  }
  return true;
}

}  // namespace net
