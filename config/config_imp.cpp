/*
 * Implements the process-wide market configuration. A mutex guards the language, ad id, jump url
 * and per-server origin overrides, and an atomic holds the package kind. The getters build
 * addresses either by joining a server origin with a fixed path, or by looking up per-market
 * values through config functions keyed on the current language or package kind. They read those
 * values on every call, so a later setLanguage or setPlayer changes what later calls return. reset
 * restores the defaults and is run by both the constructor and resetForTests.
 */
#include "config/config_imp.h"

#include "utility/log.h"

using config::PackageKind;
using config::Server;

namespace {
// Paths appended to a server origin, which carries no closing slash, so each path begins with "/".
// The package document path ends in "/" because an id and ".data" follow, and the channel path
// ends in "?m=" for the caller's value.
const wchar_t kPackageInfoPath[] = L"/player_files/en/brisko";
const wchar_t kCustomerInfoPath[] = L"/player_files/en/briskoex";
const wchar_t kPackageDocumentPath[] = L"/player_files/openidconfig/";
const wchar_t kFallbackPackagePath[] = L"/download/package/";
const wchar_t kChannelQueryPath[] = L"/check/machine/channel?m=";
const wchar_t kCollectionUploadPath[] = L"/collection/biz/upload";
const wchar_t kAnalyticsCollectPath[] = L"/mp/collect";
const wchar_t kLicencePath[] = L"/other/protocol.html";
}  // namespace

ConfigImp* ConfigImp::instance() {
  // A function-local static is initialised once even when threads race on the first call, so every
  // caller gets the same object.
  static ConfigImp* config = new ConfigImp();  // lives until the process ends
  return config;
}

void ConfigImp::resetForTests() { instance()->reset(); }

ConfigImp::ConfigImp() { reset(); }

void ConfigImp::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    language_ = L"en";
    adId_ = L"Downloader";
    jumpUrl_ = L"00";
    // An empty override makes serverBase fall back to config::serverOrigin.
    for (auto& o : overrides_) o.clear();
  }
  // Stored after the lock is released: the package kind is atomic and needs no lock, so a reader
  // in between can see the new strings with the old kind.
  package_.store(PackageKind::Version9);
}

std::wstring ConfigImp::getLanguage() const {
  // mutex_ is not recursive, so no getter may be called while it is held; composite getters such
  // as getHomePage2 call the getters one after another instead.
  std::lock_guard<std::mutex> lock(mutex_);
  return language_;
}

void ConfigImp::setLanguage(const std::wstring& language) {
  std::lock_guard<std::mutex> lock(mutex_);
  language_ = language;
}

std::wstring ConfigImp::getAdId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return adId_;
}

void ConfigImp::setAdId(const std::wstring& adId) {
  std::lock_guard<std::mutex> lock(mutex_);
  adId_ = adId;
}

void ConfigImp::setPlayer4() {
  LOG_FUNCTION("ConfigImp::setPlayer4");
  package_.store(PackageKind::Version4);
  LOGF_AT(766, L"player is 4");
}

void ConfigImp::setPlayer64() {
  LOG_FUNCTION("ConfigImp::setPlayer64");
  package_.store(PackageKind::Bit64);
  LOGF_AT(788, L"player is 64");
}

void ConfigImp::setPlayer9() { package_.store(PackageKind::Version9); }

void ConfigImp::setPlayerVK() { package_.store(PackageKind::VK); }

void ConfigImp::setPlayer3() { package_.store(PackageKind::Version3); }

void ConfigImp::setJumpUrl(const std::wstring& url) {
  LOG_FUNCTION("ConfigImp::setJumpUrl");
  // Logs before taking the lock, so logging never runs under mutex_.
  LOGF_AT(364, L"jump url is:%s", url.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  jumpUrl_ = url;
}

std::wstring ConfigImp::getJumpUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jumpUrl_;
}

std::wstring ConfigImp::getHomePage2() const {
  LOG_FUNCTION("ConfigImp::getHomePage2");
  // The jump url and the language are read under separate locks, so a concurrent change can land
  // between the two reads.
  const std::wstring jump = getJumpUrl();
  LOGF_AT(302, L"jump url: %s", jump.c_str());
  return config::communityAddress(jump, config::communityPage(config::communityPageKind(getLanguage())));
}

std::wstring ConfigImp::getHomePage() const { return config::homeSite(config::homeSiteKey(getLanguage())).address; }

std::wstring ConfigImp::getHomeSiteHost() const {
  return config::homeSite(config::homeSiteKey(getLanguage())).displayHost;
}

std::wstring ConfigImp::getLicencePage() const { return config::licenceSite() + kLicencePath; }

std::wstring ConfigImp::getManualDownloadAddress() const {
  // Exact comparison: "CN" or any other code gets the cloud-drive package.
  return getLanguage() == L"cn" ? config::chineseHomePage() : config::cloudDrivePackage();
}

std::wstring ConfigImp::getPackageFolderName() const { return config::packageFolderName(getLanguage(), packageKind()); }

std::wstring ConfigImp::getDefaultInstallSubfolder() const {
  return config::defaultInstallSubfolder(getLanguage(), packageKind());
}

std::wstring ConfigImp::getInstallDirRegistryKey() const {
  return config::installDirRegistryKey(getLanguage(), packageKind());
}

std::wstring ConfigImp::getLanguageBundleName() const { return config::languageBundleName(getLanguage()); }

std::wstring ConfigImp::getSetupFilePath(const std::wstring& folder) const {
  return folder + config::setupFileName(getLanguage());
}

std::wstring ConfigImp::getPackageInfoAddress() const { return serverBase(Server::ContentDelivery) + kPackageInfoPath; }

std::wstring ConfigImp::getPackageInfoSpareAddress() const { return serverBase(Server::Resource) + kPackageInfoPath; }

std::wstring ConfigImp::getCustomerInfoAddress() const {
  return serverBase(Server::ContentDelivery) + kCustomerInfoPath;
}

std::wstring ConfigImp::getDefaultPackageAddress() const {
  return serverBase(Server::PrimaryDownload) + kFallbackPackagePath + config::fallbackPackageFile(packageKind());
}

std::wstring ConfigImp::getDefaultPackageSpareAddress() const {
  return serverBase(Server::SecondaryDownload) + kFallbackPackagePath + config::fallbackPackageFile(packageKind());
}

std::wstring ConfigImp::getChannelQueryAddress() const {
  return config::channelQueryOrigin(serverBase(Server::ChannelQuery), getLanguage()) + kChannelQueryPath;
}

std::wstring ConfigImp::getGamePackageListAddress(const std::wstring& id) const {
  // Only the exact code "cn" uses ChineseResource. For example, with "en" and id "ab" the result
  // is the ContentDelivery origin, then "/player_files/openidconfig/", the encoded id, and
  // ".data".
  Server host = getLanguage() == L"cn" ? Server::ChineseResource : Server::ContentDelivery;
  return serverBase(host) + kPackageDocumentPath + config::encodeAddressPart(id) + L".data";
}

std::wstring ConfigImp::getCollectionUploadAddress() const { return serverBase(Server::Collection) + kCollectionUploadPath; }

std::wstring ConfigImp::getAnalyticsCollectAddress() const { return serverBase(Server::Analytics) + kAnalyticsCollectPath; }

std::wstring ConfigImp::getMeasurementId() const {
  return config::analyticsProperty(config::analyticsPropertyKey(getLanguage())).measurementId;
}

std::wstring ConfigImp::getApiSecret() const {
  return config::analyticsProperty(config::analyticsPropertyKey(getLanguage())).apiSecret;
}

std::string ConfigImp::getReportSigningSalt() const { return config::reportSigningSalt(); }

void ConfigImp::setServerBaseForTests(Server server, const std::wstring& origin) {
  std::wstring value = origin;
  while (!value.empty() && value.back() == L'/') value.pop_back();
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_[static_cast<int>(server)] = value;
}

void ConfigImp::setServerBaseForTests(const std::wstring& origin) {
  // Locks once per server through the single-server overload, so a reader may see some servers
  // moved and others not yet.
  for (int i = 0; i < config::kServerCount; ++i) setServerBaseForTests(static_cast<Server>(i), origin);
}

std::wstring ConfigImp::serverBase(Server server) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::wstring& o = overrides_[static_cast<int>(server)];
    // Returning copies the string while the lock still protects the member.
    if (!o.empty()) return o;
  }
  // Called after the lock is released, so the environment read and logging in serverOrigin run
  // without mutex_.
  return config::serverOrigin(server);
}
