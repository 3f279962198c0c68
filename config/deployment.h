// The deployment profile compiled into the program: server hosts, web pages, analytics properties
// and the report-signing salt. Chosen at build time (ORVANE_DEPLOYMENT, see docs/DEPLOYMENT.md);
// there is no run-time configuration file.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace config {

// The maker's servers; each is an origin ("https://host" or "http://127.0.0.1:port", no path).
enum class Server {
  ContentDelivery,    // version information, package document, customer information
  Resource,           // spare address of the version information
  ChineseResource,    // package document for the "cn" market
  ChannelQuery,       // channel query; "{lang}" in the host stands for the market language
  PrimaryDownload,    // fall-back package address
  SecondaryDownload,  // fall-back spare package address
  Collection,         // event report upload
  Analytics,          // Measurement Protocol collection
};
constexpr int kServerCount = 8;

struct ProfileEntry {
  std::string path;  // JSON path in the profile file, members joined with "."
  std::wstring value;
};

struct WebSite {
  std::wstring address;      // home page address
  std::wstring displayHost;  // host name as the window shows it
};

struct AnalyticsProperty {
  std::wstring measurementId;
  std::wstring apiSecret;
};

// Name of the compiled profile ("local", "production", or the base name of the profile file).
const char* profileName();

// Whether the compiled profile is a development one ("profile_kind": "development", the local
// profile): http addresses may then deliver what the installer runs, and a "skin" folder or
// "multi_language.tsv" beside the executable overrides the embedded skin and texts. A release
// profile allows neither.
bool isDevelopmentProfile();
// Tests: 1 or 0 replaces the compiled answer, -1 restores it.
void setDevelopmentProfileForTests(int development);
// Whether an address from a server document may deliver content the installer runs (the setup
// package; the game packages and data files the console tool installs): https always, http only
// in a development profile. Other schemes are refused elsewhere.
[[nodiscard]] bool mayDeliverExecutedContent(const std::wstring& url, bool development);
// Host path of the profile file the build read.
const char* profileSourcePath();
// Every compiled value, in the order of deploy/deployment.cmake.
const std::vector<ProfileEntry>& profileEntries();

// The origin of a server: the compiled one, or in a development build the loopback port that
// ORVANE_DEV_SERVER_PORTS names for it (see parseDevServerPorts).
std::wstring serverOrigin(Server server);
// The servers' names as the profile's "servers" object has them, in the order of Server.
const char* serverName(Server server);

// Development builds only: ORVANE_DEV_SERVER_PORTS="content_delivery=50123,download_primary=50124,..."
// moves the named servers to "http://127.0.0.1:<port>", so that tests running side by side each talk
// to loopback servers of their own on free ports. Pairs "name=port" joined with ",", each name one of
// the profile's server names at most once, each port from 1024 to 65535, nothing else (no spaces, no
// host). Fills `ports` by Server (0: the compiled origin stays) and returns true; otherwise returns
// false with the reason in `error`, and nothing is moved.
[[nodiscard]] bool parseDevServerPorts(const std::string& value, std::array<int, kServerCount>& ports,
                                       std::string& error);
// Home site by site key ("global", "tw", "kr", ...); empty for an unknown key.
WebSite homeSite(const std::wstring& site);
// Community page by kind ("social_tw", "forum_kr", "chat_a", ...); empty for an unknown kind.
std::wstring communityPage(const std::wstring& kind);
// Analytics property by key ("default", "zh", "kr", ...); empty for an unknown key.
AnalyticsProperty analyticsProperty(const std::wstring& key);
// Origin of the maker's web site that holds the licence page.
std::wstring licenceSite();
std::wstring chineseHomePage();
// Direct-download link of a cloud-drive copy of the package.
std::wstring cloudDrivePackage();
// The customer-service community page (the language table's "customerLink" texts).
std::wstring customerServicePage();
// The report-signing salt shared with the collection server (19 printable ASCII characters).
std::string reportSigningSalt();
// The signers a package, the console tool and the emulator must carry before they are run elevated:
// lower-case hexadecimal SHA-256 thumbprints of leaf certificates ("packageSigners").
std::vector<std::string> packageSigners();

}  // namespace config
