// Pure pieces of the WinINet request: address parsing, header text, Range value, content length.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace utility {

// Request headers by name, ordered by ordinal, case-sensitive comparison.
using HttpHeaderMap = std::map<std::wstring, std::wstring>;

constexpr wchar_t kDefaultContentType[] = L"application/x-www-form-urlencoded";
constexpr wchar_t kDefaultUserAgent[] = L"okhttp/3.5.0L";
constexpr size_t kMaxHostChars = 255;

struct HttpAddress {
  std::wstring host;
  int port = 0;
  std::wstring object;  // path, query and fragment as written ("/" when the address has none)
  bool secure = false;
};

// Splits "http[s]://host[:port][/object]" (scheme without regard to case; a "user[:pw]@" part is
// dropped; "[v6]" hosts lose their brackets). False for any other form, an empty or overlong
// host or a port outside 1..65535.
bool parseHttpAddress(const std::wstring& url, HttpAddress& out);

// Adds Content-Type and User-Agent when the map has none, then joins every header as
// "Name: value\r\n" in map order.
std::wstring buildRequestHeaderText(HttpHeaderMap& headers);

// "bytes=<offset>-".
std::wstring rangeHeaderValue(int64_t offset);

// The decimal Content-Length value (surrounding blanks allowed); -1 when it is not a
// non-negative 63-bit number.
int64_t parseContentLength(const std::wstring& text);

// What a file answer says about the resource, for resuming it later.
struct HttpAnswerFacts {
  int status = 0;
  int64_t contentLength = -1;  // clamped; -1 when none
  std::string etag;            // as sent (quotes included); empty when none
  std::string lastModified;
  std::string contentRange;  // the header's value; empty when none
};

// "bytes S-E/T" (blanks around allowed): true with the three numbers (T = -1 for "*"); false for
// anything else, or E < S, or T <= E.
bool parseContentRange(const std::string& text, int64_t& start, int64_t& end, int64_t& total);

// No answer is larger than this; lengths and offsets are clamped to it before any arithmetic.
constexpr int64_t kMaxContentLength = int64_t(1) << 50;
// `length` clamped to [-1, kMaxContentLength] (-1 stays "unknown").
int64_t clampContentLength(int64_t length);

}  // namespace utility
