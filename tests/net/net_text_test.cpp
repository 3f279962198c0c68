// The transports' pure decisions: address masking, address parsing, header text, Range value,
// content length and the curl progress rule.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/curl_progress.h"
#include "net/http_request_text.h"
#include "net/tls_peer_check.h"
#include "net/url_redact.h"

using net::CurlProgressGate;
using net::redactUrl;
using utility::HttpAddress;
using utility::HttpHeaderMap;

namespace {
// Declared long long so products such as 5 * kGiB + 123 = 5368709243 are computed in 64 bits.
constexpr int64_t kGiB = 1024LL * 1024 * 1024;
}

// ---- secrets in logged addresses ------------------------------------------------------

TEST(RedactUrl, MasksSecretQueryValuesAndPasswordsOnly) {
  // Each case pairs an input with the exact result, where a key is masked only when its whole name
  // is a secret key, matched case-insensitively (API_Secret), and every occurrence in the query is
  // masked, while the fragment after # and a key without = stay as given.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://www.google-analytics.com/mp/collect?measurement_id=G-1A2B&api_secret=Zx9-secret",
       "https://www.google-analytics.com/mp/collect?measurement_id=G-1A2B&api_secret=***"},
      {"https://h/p?API_Secret=abc&b=2#api_secret=frag", "https://h/p?API_Secret=***&b=2#api_secret=frag"},
      {"https://h/p?api_secret=a&x=1&api_secret=b", "https://h/p?api_secret=***&x=1&api_secret=***"},
      {"https://h/p?token=t0k&access_token=a&password=pw&client_secret=c",
       "https://h/p?token=***&access_token=***&password=***&client_secret=***"},
      {"https://h/p?api_secret=", "https://h/p?api_secret=***"},
      {"https://user:hunter2@h:8443/p?q=1", "https://user:***@h:8443/p?q=1"},
      // Not secret: other keys, secret-looking values, keys that only contain a secret word.
      {"https://h/p?measurement_id=G-1&m=token&secretive=1&api_secretx=2",
       "https://h/p?measurement_id=G-1&m=token&secretive=1&api_secretx=2"},
      {"https://h/a@b/p?x=1", "https://h/a@b/p?x=1"},
      {"https://h/p?api_secret", "https://h/p?api_secret"},
      {"http://h/plain", "http://h/plain"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redactUrl(std::string(c.in)), c.out) << c.in;
}

TEST(RedactUrl, WideAddressesKeepTheirOtherCharacters) {
  // The wide overload must replace only the value between = and &, with the non-ASCII characters
  // in the path, the masked value and the fragment leaving the cut points unchanged.
  EXPECT_EQ(redactUrl(std::wstring(L"https://h/\u00fc\u00df?api_secret=\u00f6\u4e2d&x=\u00e9#\u00e8")),
            L"https://h/\u00fc\u00df?api_secret=***&x=\u00e9#\u00e8");
}

// ---- addresses ------------------------------------------------------------------------------

TEST(ParseHttpAddress, SplitsHostPortAndObject) {
  // The expected split has the host without brackets or user info, a port that defaults to 80 or
  // 443 by scheme, and an object that starts with / and keeps the query and fragment.
  struct Case {
    const wchar_t* url;
    const wchar_t* host;
    int port;
    const wchar_t* object;
    bool secure;
  } cases[] = {
      {L"http://127.0.0.1:8080/a/b.exe?x=1&y=2#frag", L"127.0.0.1", 8080, L"/a/b.exe?x=1&y=2#frag", false},
      {L"HTTPS://Example.COM/x", L"Example.COM", 443, L"/x", true},
      {L"hTTp://host", L"host", 80, L"/", false},
      {L"http://host?q=1", L"host", 80, L"/?q=1", false},
      {L"https://host:1/", L"host", 1, L"/", true},
      {L"http://host:65535/%20a", L"host", 65535, L"/%20a", false},
      {L"http://user:pw@host:81/p", L"host", 81, L"/p", false},
      {L"http://[::1]:8080/p", L"::1", 8080, L"/p", false},
  };
  for (const Case& c : cases) {
    HttpAddress a;
    // ASSERT stops at the first unparsable case, because the field checks below would otherwise
    // compare a default HttpAddress.
    ASSERT_TRUE(utility::parseHttpAddress(c.url, a)) << c.url;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.object, c.object) << c.url;
    EXPECT_EQ(a.secure, c.secure) << c.url;
  }
}

TEST(ParseHttpAddress, RefusesWhatCannotBeRequested) {
  const std::wstring longHost(256, L'a');
  // Each entry breaks one rule: an unsupported scheme, an empty host, an empty or non-numeric
  // port, a port outside 1..65535, a missing scheme separator, a space in the host, an unclosed
  // IPv6 bracket, a 256-character host or empty text.
  const std::wstring bad[] = {L"ftp://host/x",       L"http://",          L"http:///x",        L"http://:80/x",
                              L"http://host:/x",     L"http://host:0/",   L"http://host:65536/", L"http://host:8a/",
                              L"host/x",             L"http://ho st/",    L"http://[::1/x",    L"http://" + longHost + L"/",
                              L"",                   L"https//host/"};
  for (const std::wstring& url : bad) {
    HttpAddress a;
    EXPECT_FALSE(utility::parseHttpAddress(url, a)) << url;
  }
  HttpAddress a;
  // This is the boundary partner of longHost: 255 characters still parse, so the limit lies
  // between 255 and 256.
  EXPECT_TRUE(utility::parseHttpAddress(L"http://" + std::wstring(255, L'a') + L"/", a));
}

// ---- request header text ------------------------------------------------------------------

TEST(RequestHeaderText, DefaultsThenMapOrder) {
  HttpHeaderMap none;
  // An empty map gets the two default headers, and the function writes them into the map it is
  // given, which the next two checks confirm.
  EXPECT_EQ(utility::buildRequestHeaderText(none),
            L"Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: okhttp/3.5.0L\r\n");
  // The defaults stay in the map for the next request.
  EXPECT_EQ(none.at(L"User-Agent"), L"okhttp/3.5.0L");
  EXPECT_EQ(none.at(L"Content-Type"), L"application/x-www-form-urlencoded");

  // Defaults are added only for names that are not already present, and lines follow map order, so
  // Range lands between Content-Type and User-Agent.
  HttpHeaderMap ranged = {{L"Range", L"bytes=1000-"}};
  EXPECT_EQ(utility::buildRequestHeaderText(ranged),
            L"Content-Type: application/x-www-form-urlencoded\r\nRange: bytes=1000-\r\nUser-Agent: okhttp/3.5.0L\r\n");

  // Caller values replace the defaults instead of adding second lines with the same name.
  HttpHeaderMap own = {{L"User-Agent", L"Agent/2"}, {L"Range", L"bytes=5-"}, {L"Content-Type", L"text/plain"}};
  EXPECT_EQ(utility::buildRequestHeaderText(own),
            L"Content-Type: text/plain\r\nRange: bytes=5-\r\nUser-Agent: Agent/2\r\n");

  // Other names take their ordinal place; upper case sorts before lower case.
  HttpHeaderMap mixed = {{L"x-trace", L"1"}, {L"Accept-Language", L"de"}};
  // Order is ordinal: 'A' < 'C' < 'U' < 'x', because all upper-case letters come before lower-case
  // ones, so x-trace comes last.
  EXPECT_EQ(utility::buildRequestHeaderText(mixed),
            L"Accept-Language: de\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            L"User-Agent: okhttp/3.5.0L\r\nx-trace: 1\r\n");
}

// Offsets past 2^31 and 2^32, up to INT64_MAX, show the value is written as a full 64-bit decimal
// without truncation.
TEST(RangeHeader, CarriesTheFullSixtyFourBitOffset) {
  struct Case {
    int64_t offset;
    const wchar_t* value;
  } cases[] = {
      {1000, L"bytes=1000-"},
      {1, L"bytes=1-"},
      {2147483648LL, L"bytes=2147483648-"},
      {4294967296LL, L"bytes=4294967296-"},
      {5 * kGiB + 123, L"bytes=5368709243-"},
      {INT64_MAX, L"bytes=9223372036854775807-"},
  };
  for (const Case& c : cases) EXPECT_EQ(utility::rangeHeaderValue(c.offset), c.value);
}

// Surrounding spaces and tabs are allowed, but signs, inner spaces, trailing junk, blank text and
// INT64_MAX + 1 (9223372036854775808) all give -1.
TEST(ContentLength, ParsesSixtyFourBitDecimalsOnly) {
  struct Case {
    const wchar_t* text;
    int64_t value;
  } cases[] = {
      {L"1234", 1234},
      {L" 42\t", 42},
      {L"0", 0},
      {L"5368709120", 5368709120LL},
      {L"9223372036854775807", INT64_MAX},
      {L"9223372036854775808", -1},
      {L"", -1},
      {L"  ", -1},
      {L"-1", -1},
      {L"+5", -1},
      {L"12x", -1},
      {L"1 2", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(utility::parseContentLength(c.text), c.value) << c.text;
}

// ---- curl progress rule ---------------------------------------------------------------------

TEST(CurlProgressGate, ReportsAtMostOncePerSecondAndNever100) {
  CurlProgressGate gate;
  // Tick is in milliseconds, and expected is the percentage reported, or -1 when the gate stays
  // silent; a report needs more than 1000 ms since the last one, so 51001 - 50000 = 1001 reports
  // 667 * 100 / 1000 = 66.
  struct Step {
    double total, received;
    uint32_t tick;
    int expected;
  } steps[] = {
      {1000, 100, 50000, 10},   // the first eligible call reports at once
      {1000, 200, 50500, -1},   // within the second
      {1000, 300, 51000, -1},   // exactly 1000 ms later is still too early
      {1000, 667, 51001, 66},   // truncated, not rounded
      {1000, 1000, 52500, -1},  // 100 is never reported ...
      {1000, 999, 52501, 99},   // ... and does not restart the second
      {1000, 1000, 60000, -1},
      {1000, 1500, 70000, -1},  // more than announced does not go past 99 either
  };
  // All steps share one gate, so their order matters: at 52501 the last report is still 51001,
  // giving 1500 ms, and 999 of 1000 reports 99.
  for (const Step& s : steps) EXPECT_EQ(gate.onProgress(s.total, s.received, s.tick), s.expected) << s.tick;
}

TEST(CurlProgressGate, UnknownTotalReportsNothingAndKeepsTheClock) {
  CurlProgressGate gate;
  // Totals of 0 and ±0.09 count as unknown, and the silent call at 90000 does not start the
  // one-second window, so a known total at 90001 reports at once.
  for (double total : {0.0, 0.09, -0.09}) EXPECT_EQ(gate.onProgress(total, 5000, 90000), -1) << total;
  EXPECT_EQ(gate.onProgress(100, 5, 90001), 5);
  EXPECT_EQ(gate.onProgress(0, 50, 90500), -1);
  // 91002 - 90001 = 1001 ms, so this reports; had the unknown call at 90500 reset the clock, only
  // 502 ms would have passed.
  EXPECT_EQ(gate.onProgress(100, 50, 91002), 50);
}

TEST(CurlProgressGate, CountsTheResumedPartAsDone) {
  // The bytes on disk are added to both received and total: (100 + 0) / (100 + 100) = 50%, then
  // (100 + 80) / 200 = 90% after 1001 ms.
  CurlProgressGate resumed(100);  // 100 bytes on disk, 100 more announced
  EXPECT_EQ(resumed.onProgress(100, 0, 10000), 50);
  EXPECT_EQ(resumed.onProgress(100, 80, 11001), 90);

  CurlProgressGate big(5 * kGiB);  // offsets beyond 4 GiB
  // (5 GiB + 1 GiB) / (5 GiB + 5 GiB) = 60%, which holds only if the 64-bit resumed offset is kept
  // whole.
  EXPECT_EQ(big.onProgress(static_cast<double>(5 * kGiB), static_cast<double>(kGiB), 10000), 60);
}

TEST(CurlProgressGate, SurvivesTheTickCounterWrapping) {
  CurlProgressGate gate;
  // Elapsed time wraps modulo 2^32: from 0xFFFFFF00 to 0x100 is 0x200 = 512 ms, and to 0x400 is
  // 0x500 = 1280 ms, so only the third call clears the window.
  EXPECT_EQ(gate.onProgress(100, 1, 0xFFFFFF00u), 1);
  EXPECT_EQ(gate.onProgress(100, 2, 0x00000100u), -1);  // 512 ms later
  EXPECT_EQ(gate.onProgress(100, 3, 0x00000400u), 3);   // 1280 ms later
}

// ---- certificate chain verdict ----------------------------------------------------------------

TEST(PeerCheck, OnlyRevocationStatesAndTimeNestingAreTolerated) {
  // The function returns the chain error bits that make the chain unacceptable, so an error-free
  // chain gives 0.
  EXPECT_EQ(net::rejectingChainStatus(CERT_TRUST_NO_ERROR), 0u);
  // Unknown or offline revocation and validity periods that are not nested are masked out, so
  // together they still give 0.
  EXPECT_EQ(net::rejectingChainStatus(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                                      CERT_TRUST_IS_NOT_TIME_NESTED),
            0u);
  for (DWORD bad : {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_TRUST_IS_PARTIAL_CHAIN, CERT_TRUST_IS_NOT_TIME_VALID,
                    CERT_TRUST_IS_NOT_SIGNATURE_VALID, CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_TRUST_IS_REVOKED}) {
    // Each real failure comes back as exactly its own bit, with the tolerated revocation-unknown
    // bit removed from the result.
    EXPECT_EQ(net::rejectingChainStatus(bad | CERT_TRUST_REVOCATION_STATUS_UNKNOWN), bad) << bad;
  }
}

TEST(ContentLength, ClampedBeforeAnyArithmetic) {
  struct Case {
    int64_t length;
    int64_t clamped;
  } cases[] = {{-5, -1},
               {-1, -1},
               {0, 0},
               {utility::kMaxContentLength - 1, utility::kMaxContentLength - 1},
               {utility::kMaxContentLength, utility::kMaxContentLength},
               {utility::kMaxContentLength + 1, utility::kMaxContentLength},
               {INT64_MAX, utility::kMaxContentLength}};
  // Negative lengths collapse to -1 (unknown), and anything above kMaxContentLength is capped at
  // it, leaving headroom below INT64_MAX for later arithmetic on the length.
  for (const Case& c : cases) EXPECT_EQ(utility::clampContentLength(c.length), c.clamped) << c.length;
  // The cap is 2^50 bytes, far below INT64_MAX at about 2^63.
  EXPECT_EQ(utility::kMaxContentLength, int64_t(1) << 50);
}
