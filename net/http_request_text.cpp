/*
 * Parses and builds the text pieces of a WinINet GET: it splits an http or https address into
 * host, port and object, joins request headers into one block, forms the Range value for resuming,
 * and checks Content-Range and Content-Length values. Every number goes through parseDecimal,
 * which accepts plain digits only and refuses values above a limit instead of overflowing. The
 * functions keep no shared state.
 */
#include "net/http_request_text.h"
#include "utility/codec.h"

#include <cwctype>

namespace utility {

namespace {

bool startsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= s.size() || std::towlower(s[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

// Decimal digits only, value up to `limit`; -1 otherwise.
int64_t parseDecimal(const std::wstring& s, int64_t limit) {
  if (s.empty()) return -1;
  int64_t v = 0;
  for (wchar_t c : s) {
    if (c < L'0' || c > L'9') return -1;
    int digit = c - L'0';
    // Rejects before multiplying, since v * 10 + digit <= limit exactly when v <= (limit - digit)
    // / 10; with limit 65535, "65536" stops at v = 6553, digit 6, because 6553 > 65529 / 10 =
    // 6552.
    if (v > (limit - digit) / 10) return -1;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

bool parseHttpAddress(const std::wstring& url, HttpAddress& out) {
  HttpAddress a;
  size_t pos;
  if (startsWithNoCase(url, L"https://")) {
    a.secure = true;
    a.port = 443;
    pos = 8;
  } else if (startsWithNoCase(url, L"http://")) {
    a.port = 80;
    pos = 7;
  } else {
    return false;
  }
  size_t end = url.find_first_of(L"/?#", pos);
  if (end == std::wstring::npos) end = url.size();
  std::wstring authority = url.substr(pos, end - pos);
  size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);

  std::wstring portText;
  // Inside brackets, colons belong to the host, so only a colon right after ']' starts a port.
  if (!authority.empty() && authority[0] == L'[') {
    size_t close = authority.find(L']');
    if (close == std::wstring::npos) return false;
    a.host = authority.substr(1, close - 1);
    std::wstring rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != L':') return false;
      portText = rest.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    size_t colon = authority.find(L':');
    a.host = authority.substr(0, colon);
    if (colon != std::wstring::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  if (a.host.empty() || a.host.size() > kMaxHostChars) return false;
  for (wchar_t c : a.host) {
    if (c <= L' ' || c == L'\\') return false;
  }
  if (!portText.empty()) {
    int64_t port = parseDecimal(portText, 65535);
    // parseDecimal gives -1 for bad text, and 0 is refused as well, which leaves ports 1..65535.
    if (port < 1) return false;
    a.port = static_cast<int>(port);
  }
  a.object = url.substr(end);
  if (a.object.empty() || a.object[0] != L'/') a.object.insert(0, L"/");
  out = a;
  return true;
}

std::wstring buildRequestHeaderText(HttpHeaderMap& headers) {
  // The defaults are written into the caller's map, so they stay there after the call.
  if (headers.find(L"Content-Type") == headers.end()) headers[L"Content-Type"] = kDefaultContentType;
  if (headers.find(L"User-Agent") == headers.end()) headers[L"User-Agent"] = kDefaultUserAgent;
  std::wstring text;
  for (const auto& h : headers) text += h.first + L": " + h.second + L"\r\n";
  return text;
}

std::wstring rangeHeaderValue(int64_t offset) { return L"bytes=" + utility::decimalText(offset) + L"-"; }

bool parseContentRange(const std::string& text, int64_t& start, int64_t& end, int64_t& total) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  const std::string t = text.substr(b, e - b + 1);
  if (t.compare(0, 6, "bytes ") != 0) return false;
  const size_t dash = t.find('-', 6), slash = t.find('/', 6);
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
  auto number = [](const std::string& s) -> int64_t {
    return parseDecimal(std::wstring(s.begin(), s.end()), kMaxContentLength);
  };
  start = number(t.substr(6, dash - 6));
  end = number(t.substr(dash + 1, slash - dash - 1));
  const std::string totalText = t.substr(slash + 1);
  total = totalText == "*" ? -1 : number(totalText);
  if (start < 0 || end < start) return false;
  // "bytes 100-199/200" passes, while "bytes 100-199/199" fails because the total must exceed the
  // last byte; a non-numeric start or end shows up as -1 and fails the check above.
  if (totalText != "*" && (total < 0 || total <= end)) return false;
  return true;
}

int64_t clampContentLength(int64_t length) {
  if (length < 0) return -1;
  return length > kMaxContentLength ? kMaxContentLength : length;
}

int64_t parseContentLength(const std::wstring& text) {
  size_t b = text.find_first_not_of(L" \t");
  if (b == std::wstring::npos) return -1;
  size_t e = text.find_last_not_of(L" \t");
  return parseDecimal(text.substr(b, e - b + 1), INT64_MAX);
}

}  // namespace utility
