// The market configuration: the market language, the selected emulator package and every
// per-market value derived from them. One per process (instance()).
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "config/deployment.h"
#include "config/market_tables.h"

class ConfigImp {
 public:
  // The process-wide configuration, created on first use and never destroyed.
  static ConfigImp* instance();
  // Puts the process-wide configuration back to its defaults and drops every server override.
  static void resetForTests();

  // A configuration with the defaults; the program uses instance(), tests may make their own.
  ConfigImp();
  ConfigImp(const ConfigImp&) = delete;
  ConfigImp& operator=(const ConfigImp&) = delete;

  // Market language (short code, "en" by default).
  std::wstring getLanguage() const;
  void setLanguage(const std::wstring& language);

  // "Downloader" by default; written to the log only.
  std::wstring getAdId() const;
  void setAdId(const std::wstring& adId);

  // Package selection; every setter replaces the whole selection.
  void setPlayer4();   // logs "player is 4"
  void setPlayer64();  // logs "player is 64"
  void setPlayer9();
  void setPlayerVK();
  void setPlayer3();  // no edition flag: version 3
  bool isPlayer4() const { return packageKind() == config::PackageKind::Version4; }
  bool isPlayer64() const { return packageKind() == config::PackageKind::Bit64; }
  bool isPlayer9() const { return packageKind() == config::PackageKind::Version9; }
  bool isPlayerVK() const { return packageKind() == config::PackageKind::VK; }
  bool isPlayer3() const { return packageKind() == config::PackageKind::Version3; }
  config::PackageKind packageKind() const { return package_.load(); }

  // Community-page override from the version information ("00" until one arrives).
  void setJumpUrl(const std::wstring& url);
  std::wstring getJumpUrl() const;
  // The community page to open: empty, the jump url, or the market's community page.
  std::wstring getHomePage2() const;

  // The maker's regional home page and its host as the window shows it.
  std::wstring getHomePage() const;
  std::wstring getHomeSiteHost() const;
  // Licence page on the maker's web site.
  std::wstring getLicencePage() const;
  // The browser download page offered by the exit box in its download mode.
  std::wstring getManualDownloadAddress() const;

  // Table A / B / C.
  std::wstring getPackageFolderName() const;
  std::wstring getDefaultInstallSubfolder() const;
  std::wstring getProductFolderName() const { return L"Orvane"; }
  std::wstring getInstallDirRegistryKey() const;
  std::wstring getLanguageBundleName() const;

  // Setup file in `folder`, appended as it stands ("\Orvane.exe", or "\qxinst.exe" for "cn").
  std::wstring getSetupFilePath(const std::wstring& folder) const;

  // Version information: main and spare address.
  std::wstring getPackageInfoAddress() const;
  std::wstring getPackageInfoSpareAddress() const;
  // Customer-service texts.
  std::wstring getCustomerInfoAddress() const;
  // Package addresses used when the version information gave none.
  std::wstring getDefaultPackageAddress() const;
  std::wstring getDefaultPackageSpareAddress() const;
  // Channel query up to and including "?m="; the caller appends the PC id.
  std::wstring getChannelQueryAddress() const;
  // Package document of an openid; the id is percent-encoded where needed.
  std::wstring getGamePackageListAddress(const std::wstring& id) const;
  // Event report upload.
  std::wstring getCollectionUploadAddress() const;
  // Measurement Protocol collection: the analytics origin followed by "/mp/collect", without its query.
  // The analytics client appends only the query.
  std::wstring getAnalyticsCollectAddress() const;

  // Analytics property of the market.
  std::wstring getMeasurementId() const;
  std::wstring getApiSecret() const;
  // Salt of the event report signature (never logged).
  std::string getReportSigningSalt() const;

  // Sends one server, or every server, to another origin such as "http://127.0.0.1:PORT"
  // (a closing slash is dropped). An empty origin restores the compiled one.
  void setServerBaseForTests(config::Server server, const std::wstring& origin);
  void setServerBaseForTests(const std::wstring& origin);
  // The origin in effect for a server.
  std::wstring serverBase(config::Server server) const;

 private:
  void reset();

  mutable std::mutex mutex_;  // guards the strings below; the flags are atomic
  std::wstring language_;
  std::wstring adId_;
  std::wstring jumpUrl_;
  std::wstring overrides_[config::kServerCount];
  std::atomic<config::PackageKind> package_{config::PackageKind::Version9};
};
