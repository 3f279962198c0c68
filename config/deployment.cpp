/*
 * Turns the constants of the generated deployment profile into the config lookups. Tables of home
 * sites, community pages and analytics properties are built from generated symbols by macros and
 * scanned by key. A server origin comes from a switch over the compiled values, unless a
 * development build's environment variable maps that server to a loopback port. devServerPort
 * parses that variable by name through parseDevServerPorts and serverName into an array indexed by
 * Server, and caches it until the text or the development answer changes. isDevelopmentProfile
 * consults a test override before the compiled flag.
 */
#include "config/deployment.h"

#include "deployment_profile.h"  // generated from the selected profile

#include <windows.h>

#include <atomic>
#include <mutex>

#include "utility/codec.h"
#include "utility/log.h"

namespace config {
namespace {

struct SiteRow {
  const wchar_t* site;
  const wchar_t* address;
  const wchar_t* displayHost;
};
// The token is stringized into a wide literal (global gives L"global") and pasted into the
// generated symbol names, so each row's key always matches the symbols it reads.
#define ORVANE_SITE(s) \
  { L## #s, deployment::home_pages_##s##_address, deployment::home_pages_##s##_display_host }
const SiteRow kSites[] = {
    ORVANE_SITE(global), ORVANE_SITE(tw), ORVANE_SITE(kr), ORVANE_SITE(vn), ORVANE_SITE(th),
    ORVANE_SITE(ru),     ORVANE_SITE(pt), ORVANE_SITE(id), ORVANE_SITE(es), ORVANE_SITE(fr),
    ORVANE_SITE(jp),     ORVANE_SITE(ar), ORVANE_SITE(fa), ORVANE_SITE(de),
};
#undef ORVANE_SITE

struct PageRow {
  const wchar_t* kind;
  const wchar_t* address;
};
// Same pattern as the site rows, with one address per kind.
#define ORVANE_PAGE(k) \
  { L## #k, deployment::community_pages_##k }
const PageRow kCommunity[] = {
    ORVANE_PAGE(social_tw), ORVANE_PAGE(social_vn),  ORVANE_PAGE(social_th),
    ORVANE_PAGE(social_pt), ORVANE_PAGE(forum_kr),   ORVANE_PAGE(social2_ru),
    ORVANE_PAGE(chat_a),    ORVANE_PAGE(chat_b),     ORVANE_PAGE(chat_c),
};
#undef ORVANE_PAGE

struct PropertyRow {
  const wchar_t* key;
  const wchar_t* measurementId;
  const wchar_t* apiSecret;
};
// Same pattern again, pairing the measurement id and api secret of each key.
#define ORVANE_PROPERTY(p)                                                      \
  {                                                                             \
    L## #p, deployment::analytics_properties_##p##_measurement_id,              \
        deployment::analytics_properties_##p##_api_secret                       \
  }
const PropertyRow kProperties[] = {
    ORVANE_PROPERTY(default), ORVANE_PROPERTY(zh), ORVANE_PROPERTY(kr), ORVANE_PROPERTY(vn),
    ORVANE_PROPERTY(th),      ORVANE_PROPERTY(ru), ORVANE_PROPERTY(pt), ORVANE_PROPERTY(jp),
    ORVANE_PROPERTY(id),      ORVANE_PROPERTY(fr), ORVANE_PROPERTY(es), ORVANE_PROPERTY(de),
    ORVANE_PROPERTY(ar),      ORVANE_PROPERTY(fa),
};
#undef ORVANE_PROPERTY

}  // namespace

const char* profileName() { return deployment::kProfileName; }

const char* profileSourcePath() { return deployment::kProfileSource; }

const std::vector<ProfileEntry>& profileEntries() {
  // The lambda runs once on the first call, copying each generated entry; every later call returns
  // the same vector by reference.
  static const std::vector<ProfileEntry> entries = [] {
    std::vector<ProfileEntry> all;
    for (const auto& e : deployment::kEntries) all.push_back({e.path, e.value});
    return all;
  }();
  return entries;
}

namespace {

std::wstring compiledOrigin(Server server) {
  switch (server) {
    case Server::ContentDelivery: return deployment::servers_content_delivery;
    case Server::Resource: return deployment::servers_resource;
    case Server::ChineseResource: return deployment::servers_chinese_resource;
    case Server::ChannelQuery: return deployment::servers_channel_query;
    case Server::PrimaryDownload: return deployment::servers_download_primary;
    case Server::SecondaryDownload: return deployment::servers_download_secondary;
    case Server::Collection: return deployment::servers_collection;
    case Server::Analytics: return deployment::servers_analytics;
  }
  // Reached only by a value outside the enumerators, such as a cast integer, which yields an empty
  // origin.
  return std::wstring();
}

// The port ORVANE_DEV_SERVER_PORTS names for `server`, 0 when none. Read on every call (a test may
// change it in its own process); the value is parsed and logged once per distinct value.
//
// SAFETY: a release build must never be sent elsewhere by its environment: whoever can set a
// variable for the installer could otherwise point it at servers of their own. The variable counts
// only while the compiled profile is a development one (the local profile of the demo and the
// tests); a release build ignores it with one log line. Even then it only ever names a port on the
// loopback address, never a host.
int devServerPort(Server server) {
  LOG_FUNCTION("config::serverOrigin");
  char value[512] = {0};
  const DWORD n = GetEnvironmentVariableA("ORVANE_DEV_SERVER_PORTS", value, sizeof(value));
  // An unset variable returns before the cache is touched, so earlier cached ports are simply not
  // used.
  if (n == 0) return 0;
  // Read before the lock and compared with seenDevelopment, so flipping the test override forces a
  // re-parse even when the text is unchanged.
  const bool development = isDevelopmentProfile();
  static std::mutex lock;
  static std::string seen;
  static int seenDevelopment = -1;
  static std::array<int, kServerCount> ports{};
  std::lock_guard<std::mutex> guard(lock);
  // When the value does not fit, n is at least the buffer size. The "..." suffix then keeps the
  // text distinct from any value that fits, and the length branch below logs it.
  const std::string text = n < sizeof(value) ? std::string(value, n) : std::string(value) + "...";
  // Re-parses and logs only when the text or the development answer changed, so repeated calls log
  // once per distinct value.
  if (text != seen || seenDevelopment != static_cast<int>(development)) {
    seen = text;
    seenDevelopment = development;
    // Cleared before parsing, so an ignored or failed value leaves every server on its compiled
    // origin.
    ports.fill(0);
    std::string error;
    std::array<int, kServerCount> parsed{};
    if (!development) {
      LOGF(L"ORVANE_DEV_SERVER_PORTS ignored: not a development build");
    } else if (n >= sizeof(value)) {
      LOGF(L"ORVANE_DEV_SERVER_PORTS ignored: longer than %u characters",
           static_cast<unsigned>(sizeof(value) - 1));
    } else if (!parseDevServerPorts(text, parsed, error)) {
      LOGF(L"ORVANE_DEV_SERVER_PORTS ignored: %hs", error.c_str());
    } else {
      ports = parsed;
      LOGF(L"development build: servers on the loopback ports %hs", text.c_str());
    }
  }
  return ports[static_cast<int>(server)];
}

}  // namespace

const char* serverName(Server server) {
  static const char* const kNames[kServerCount] = {"content_delivery", "resource",           "chinese_resource",
                                                   "channel_query",    "download_primary",   "download_secondary",
                                                   "collection",       "analytics"};
  const int i = static_cast<int>(server);
  return i >= 0 && i < kServerCount ? kNames[i] : "";
}

bool parseDevServerPorts(const std::string& value, std::array<int, kServerCount>& ports, std::string& error) {
  std::array<int, kServerCount> out{};
  if (value.empty()) {
    error = "empty";
    return false;
  }
  size_t at = 0;
  // The `<=` runs one more round after a closing comma, so "resource=5000," yields an empty pair
  // and fails. The last pair sets at to size + 1, which ends the loop.
  while (at <= value.size()) {
    size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    const std::string pair = value.substr(at, end - at);
    const size_t eq = pair.find('=');
    // eq == 0 rejects a pair with no name, such as "=5000".
    if (eq == std::string::npos || eq == 0) {
      error = "\"" + pair + "\" is not name=port";
      return false;
    }
    const std::string name = pair.substr(0, eq), digits = pair.substr(eq + 1);
    int server = -1;
    for (int i = 0; i < kServerCount; ++i)
      if (name == serverName(static_cast<Server>(i))) server = i;
    if (server < 0) {
      error = "no server named \"" + name + "\"";
      return false;
    }
    // A zero means the server is not yet seen, which holds because every accepted port is at least
    // 1024.
    if (out[server] != 0) {
      error = "server \"" + name + "\" named twice";
      return false;
    }
    long port = 0;
    // At most five digits, so the long value cannot overflow, and an empty port is refused. For
    // example, "50123" builds 5, 50, 501, 5012, 50123; "1023" fails the range and "0x10" fails the
    // digits.
    bool digitsOnly = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      if (c < '0' || c > '9') digitsOnly = false;
      if (digitsOnly) port = port * 10 + (c - '0');
    }
    if (!digitsOnly || port < 1024 || port > 65535) {
      error = "port \"" + digits + "\" of \"" + name + "\" is not from 1024 to 65535";
      return false;
    }
    out[server] = static_cast<int>(port);
    at = end + 1;
  }
  // ports is written only when every pair was accepted.
  ports = out;
  return true;
}

std::wstring serverOrigin(Server server) {
  if (const int port = devServerPort(server)) return L"http://127.0.0.1:" + utility::decimalText(port);
  return compiledOrigin(server);
}

WebSite homeSite(const std::wstring& site) {
  for (const auto& row : kSites)
    if (site == row.site) return {row.address, row.displayHost};
  return {};
}

std::wstring communityPage(const std::wstring& kind) {
  for (const auto& row : kCommunity)
    if (kind == row.kind) return row.address;
  return std::wstring();
}

AnalyticsProperty analyticsProperty(const std::wstring& key) {
  for (const auto& row : kProperties)
    if (key == row.key) return {row.measurementId, row.apiSecret};
  return {};
}

std::wstring licenceSite() { return deployment::web_pages_licence_site; }

std::wstring chineseHomePage() { return deployment::web_pages_chinese_home_page; }

std::wstring cloudDrivePackage() { return deployment::web_pages_cloud_drive_package; }

std::wstring customerServicePage() { return deployment::web_pages_customer_service; }

std::string reportSigningSalt() {
  // The salt is printable ASCII (checked when the profile is compiled), so narrowing is exact.
  std::string salt;
  // Stops at the terminating null of the generated wide string.
  for (const wchar_t* p = deployment::report_signing_salt; *p; ++p) salt.push_back(static_cast<char>(*p));
  return salt;
}

std::vector<std::string> packageSigners() {
  std::vector<std::string> out;
  for (const char* signer : deployment::kPackageSigners) out.push_back(signer);
  return out;
}

namespace {
std::atomic<int> g_developmentForTests{-1};
}  // namespace

bool isDevelopmentProfile() {
  const int forTests = g_developmentForTests.load();
  // -1 means no override, so the compiled flag applies.
  return forTests < 0 ? deployment::kDevelopment : forTests != 0;
}

// Any positive value stores 1, zero stores 0, and any negative value stores -1.
void setDevelopmentProfileForTests(int development) { g_developmentForTests.store(development < 0 ? -1 : development != 0); }

bool mayDeliverExecutedContent(const std::wstring& url, bool development) {
  static const wchar_t kSecure[] = L"https://";
  // The array length counts the terminating null, so n is 8.
  const size_t n = sizeof(kSecure) / sizeof(kSecure[0]) - 1;
  bool secure = url.size() > n;
  for (size_t i = 0; secure && i < n; ++i) {
    wchar_t c = url[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    secure = c == kSecure[i];
  }
  return secure || development;
}

}  // namespace config
