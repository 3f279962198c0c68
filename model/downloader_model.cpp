/*
 * The installer's model at work: the constructor wires the version query, package download,
 * installation and emulator check to the shared observer list and download state, and each worker
 * job copies the folder and identity from the model when it starts. init reads the identity from
 * the executable's file name and then settles the languages, analytics, install folder,
 * command-line game and reporter, in that order. queryJob reads openid_ and package_, so init must
 * run before startVersionQuery. The version accessors read the query's snapshot. shutdown cancels
 * the transfers before stopping the workers, and lets the single-instance mutex go only once every
 * worker has ended.
 */
#include "model/stray_temp.h"
#include "model/downloader_model.h"

#include <cwctype>

#include "config/config_imp.h"
#include "config/deployment.h"
#include "config/language_tables.h"
#include "model/emulator_files.h"
#include "model/install_needed.h"
#include "telemetry/curl_transport.h"
#include "telemetry/qx_reporter.h"
#include "telemetry/report_events.h"
#include "utility/codec.h"
#include "utility/disk.h"
#include "utility/dll_search.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/text.h"
#include "utility/ufile.h"
#include "utility/window_ipc.h"

#include <wininet.h>

// One name is shared by the single-instance mutex and the window channel that popupExistPwnd uses
// to reach an earlier installer.
const wchar_t kSingleInstanceName[] = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";

namespace {

// Atomic, so constructedCount can be read from any thread.
std::atomic<unsigned> g_constructed{0};

}  // namespace

unsigned DownloaderModel::constructedCount() { return g_constructed.load(); }

// The profile starts from the empty language until initFrom replaces it. The job lambdas capture
// this, so each part reads the folder and identity when its job starts, not at construction.
DownloaderModel::DownloaderModel()
    : profile_(config::fontProfileFor(std::wstring())),
      sources_(InstallPathSources::system()),
      systemUiLanguage_([] { return static_cast<unsigned short>(GetUserDefaultUILanguage()); }),
      // The download's job takes its copies on the UI thread when it starts.
      download_(PackageDownload::Context{query_, observers_, downloadState_,
                                         [this] { return PackageDownload::Job{folder_, openid_, eventSinks()}; }}),
      installation_(Installation::Context{query_, download_, observers_, downloadState_,
                                          [this] { return Installation::Job{folder_, openid_, uiLanguage_, googleId_}; }}),
      check_(observers_) {
  // The same query is handed to both the emulator check and the download. The late system DLLs are
  // loaded before InternetGetConnectedState runs, and their result is ignored; the call alone
  // decides the answer.
  setConnectedQuery([] {
    DWORD flags = 0;
    (void)utility::dll::ensureLateSystemDlls();
    return InternetGetConnectedState(&flags, 0) != FALSE;
  });
  download_.setPackageSigners(config::packageSigners());
  ++g_constructed;
}

// Cancelling first lets the bounded stops find threads that are already ending.
DownloaderModel::~DownloaderModel() {
  // A model that was never shut down still stops its threads before its members go.
  cancelTransfers();
  stopTransferWorkers();
  stopInstallThreads();
}


void DownloaderModel::cancelTransfers() {
  query_.cancel();
  download_.cancel();
}

// download_.stop() is evaluated before the && reads ended, so the download worker is stopped even
// when the query worker did not end.
bool DownloaderModel::stopTransferWorkers() {
  bool ended = query_.stop();
  return download_.stop() && ended;
}

std::wstring DownloaderModel::version() const { return query_.fields().version; }
std::wstring DownloaderModel::downloadUrl() const { return query_.fields().url; }
std::wstring DownloaderModel::spareUrl() const { return query_.fields().spareUrl; }
std::wstring DownloaderModel::versionShown() const { return query_.fields().versionShown; }
std::string DownloaderModel::packageMd5() const { return query_.fields().packageMd5; }
documents::LaunchSettings DownloaderModel::launchSettings() const { return query_.snapshot().launch; }
std::wstring DownloaderModel::channelOpenid() const { return query_.snapshot().channelOpenid; }
std::wstring DownloaderModel::installErrorText() const { return query_.snapshot().installError; }
std::wstring DownloaderModel::customerLink() const { return query_.snapshot().customerLink; }
std::vector<GamePackage> DownloaderModel::gamePackages() const { return query_.snapshot().games; }

// openid_, package_ and the customer key are copied when the job is built. The lambdas read the
// model (uiLanguage_, the PC id source) only when the query calls them. pcId falls back to the
// analytics client when no test source is set.
VersionQuery::Job DownloaderModel::queryJob() {
  VersionQuery::Job job;
  job.openid = openid_;
  job.package = package_;
  job.customerKey = utility::toNarrow(profile_.shortCode);
  job.pcId = [this] { return pcIdSource_ ? pcIdSource_() : analytics_.calcPCID(); };
  job.reportFailed = [this] { reportVersionQueryFailed(); };
  job.uiLanguage = [this] { return uiLanguage_; };
  // After a parse, the install-needed answer is recomputed against the newly offered version.
  job.parsed = [this] { checkInstallNeeded(); };
  return job;
}

void DownloaderModel::startVersionQuery() { query_.start(queryJob()); }

void DownloaderModel::parseVersionAnswer(const std::string& answer) { query_.parseVersionAnswer(answer, queryJob()); }

void DownloaderModel::init(const wchar_t* commandLine) { initFrom(utility::ufile::exePath(), commandLine); }

void DownloaderModel::initFrom(const std::wstring& exePath, const wchar_t* commandLine) {
  LOG_FUNCTION("DownloaderModel::init");
  ConfigImp* config = ConfigImp::instance();
  // The path is cut to MAX_PATH characters before the file name is taken.
  std::wstring baseName = utility::ufile::fileName(exePath.substr(0, MAX_PATH), false);
  LOGF_AT(112, L"DownloaderModel exe filename= %s", baseName.c_str());
  applyFileName(baseName);

  // A language from the file name wins. Otherwise the system UI language id (0 when no query is
  // set) gives the locale, and the short code is derived from it.
  if (!uiLanguage_.empty()) {
    uiLocale_ = config::localeFromShort(uiLanguage_);
  } else {
    uiLocale_ = config::localeFromUiLanguageId(systemUiLanguage_ ? systemUiLanguage_() : 0);
    uiLanguage_ = config::shortFromLocale(uiLocale_);
  }
  // Recomputed here because the constructor used the empty language.
  profile_ = config::fontProfileFor(uiLanguage_);
  analytics_.setIds(config->getMeasurementId(), config->getApiSecret());
  analytics_.configure(utility::toNarrow(config->getAnalyticsCollectAddress()),
                       telemetry::curlTransport(analytics_.cancelToken()));

  LOGF_AT(215, L"openid is %s, package is %s", openid_.c_str(), package_.c_str());
  // Runs after applyFileName, because the market folder depends on the configuration's language
  // and package kind, which the file name may have set.
  _calcInstallPath();
  // What a killed earlier run left half-written is removed before anything is written again.
  install::removeStrayTemporaryFiles(folder_.path());

  // For example, an openid whose leading number is 2050 falls in the range and changes the ad id,
  // while the default "100" does not.
  long id = identity::leadingNumber(openid_);
  if (id >= 2001 && id <= 2999) config->setAdId(L"Orvane Installer_200");
  LOGF_AT(228, L"ad id : %s", config->getAdId().c_str());

  // Applied after the file name; a game from it is appended to the snapshot's games.
  if (commandLine) applyCommandLine(commandLine);

  // The PC id is computed by the analytics client even when a test source replaces it for the
  // query.
  if (startsReporter_) {
    std::wstring pcid = analytics_.calcPCID();
    QXReporter& reporter = QXReporter::instance();
    reporter.configure(utility::toNarrow(config->getCollectionUploadAddress()), config->getReportSigningSalt(),
                       telemetry::curlTransport(reporter.cancelToken()));
    reporter.setDropCheck([] { return ConfigImp::instance()->isPlayer4(); });
    reporter.init(openid_, pcid, uiLanguage_);
  }
}

void DownloaderModel::applyFileName(const std::wstring& baseName) {
  LOG_FUNCTION("DownloaderModel::init");
  identity::FileNameIdentity id = identity::parseFileName(baseName);
  // A name without identity leaves every default (openid "100", system language, no package) in
  // place.
  if (!id.present) return;
  ConfigImp* config = ConfigImp::instance();

  // Values from the file name reach command lines and file names later: keep each to its characters.
  auto keep = [](std::wstring& value, bool (*valid)(const std::wstring&), const wchar_t* what) {
    // An empty value passes unchecked; an invalid one is logged and cleared, so it is then treated
    // like an absent one.
    if (!value.empty() && !valid(value)) {
      LOGF(L"ignored %s from the file name: not a valid value", what);
      value.clear();
    }
  };
  keep(id.openid, identity::isValidOpenid, L"openid");
  keep(id.googleId, identity::isValidGoogleId, L"google id");
  keep(id.language, identity::isValidLanguageCode, L"language");
  keep(id.package, identity::isValidPackageName, L"package");

  googleId_ = id.googleId;
  LOGF_AT(149, L"type: %s, package:%s, openID:%s google id %s", id.type.c_str(),
       id.package.c_str(), id.openid.c_str(), id.googleId.c_str());
  LOGF_AT(151, L"model. type: %s, language %s package:%s, openID:%s", id.type.c_str(),
       id.language.c_str(), id.package.c_str(), id.openid.c_str());

  // The file name's openid only replaces the default "100", never an openid already set to
  // something else.
  if (!id.openid.empty() && openid_ == L"100") openid_ = id.openid;
  if (!id.language.empty() && id.language.size() <= 3) {
    // "ens" sets the configuration's language to "en" but leaves uiLanguage_ empty, so initFrom
    // then takes the UI language from the system.
    if (id.language == L"ens") {
      config->setLanguage(L"en");
    } else {
      config->setLanguage(id.language);
      uiLanguage_ = id.language;
    }
  }
  // A package name of five characters or fewer is ignored.
  if (id.package.size() > 5) package_ = id.package;

  // Compared in lower case, so "ORVANE64" selects the 64-bit edition; an unknown type leaves the
  // configuration's edition unchanged.
  std::wstring type = utility::toLower(id.type);
  if (type == L"orvane4")
    config->setPlayer4();
  else if (type == L"orvane64")
    config->setPlayer64();
  else if (type == L"orvane3")
    config->setPlayer3();
  else if (type == L"orvane9")
    config->setPlayer9();
  else if (type == L"orvanevk")
    config->setPlayerVK();
}

void DownloaderModel::applyCommandLine(const wchar_t* commandLine) {
  LOG_FUNCTION("DownloaderModel::init");
  identity::CommandLineGame game = identity::parseCommandLine(commandLine);
  // Without any key=value pair the command line changes nothing.
  if (!game.anyPair) return;
  if (!game.package.empty() && !identity::isValidPackageName(game.package)) {
    LOGF(L"ignored package from the command line: not a valid value");
    game.package.clear();
  }
  if (!game.apkurl.empty() && !identity::isValidApkUrl(game.apkurl)) {
    LOGF(L"ignored apkurl from the command line: not an http(s) address");
    game.apkurl.clear();
  }
  // A game is added only with a valid apkurl; its package and name may be empty.
  if (!game.apkurl.empty()) {
    GamePackage p;
    p.downloadUrl = game.apkurl;
    p.packageName = game.package;
    p.gameName = game.name;
    query_.update([&p](VersionSnapshot& v) { v.games.push_back(p); });
  }
  LOGF_AT(267, L"cmdline is %s, %s, %s", game.name.c_str(), game.package.c_str(),
       game.apkurl.c_str());
}

void DownloaderModel::_calcInstallPath() {
  uiThread_.check("DownloaderModel::_calcInstallPath");
  ConfigImp* config = ConfigImp::instance();
  // Chosen from the current path and the market's folder for the configured language and edition.
  startup_ = installfolder::chooseAtStartup(
      folder_.path(), installfolder::marketFolderFor(config->getLanguage(), config->packageKind()), sources_);
  // A found emulator sets the flag; nothing here clears it.
  folder_ = InstallFolder(startup_.path, folder_.existingPlayer() || startup_.playerFound);
}

void DownloaderModel::resetPackagePaths() {
  // The path is cleared so the start-up choice runs again, while the existing-player flag is kept.
  folder_ = InstallFolder(std::wstring(), folder_.existingPlayer());
  _calcInstallPath();
  // The version-4 record becomes the current offer, with its own checksum, so the package check
  // expects the version-4 package.
  query_.update([](VersionSnapshot& v) {
    documents::VersionFields& f = v.fields;
    f.version = f.version4;
    f.url = f.version4Url;
    f.spareUrl = f.version4Spare;
    f.packageMd5 = f.version4Md5;  // the version-4 record keeps its own checksum
  });
}

void DownloaderModel::setVersion4Record(const std::wstring& version, const std::wstring& url,
                                        const std::wstring& spare, const std::string& md5) {
  query_.update([&](VersionSnapshot& v) {
    v.fields.version4 = version;
    v.fields.version4Url = url;
    v.fields.version4Spare = spare;
    v.fields.version4Md5 = md5;
  });
}

void DownloaderModel::setInstallPath(const std::wstring& path) {
  uiThread_.check("DownloaderModel::setInstallPath");
  // The existing-player flag is recomputed for the new path, not carried over.
  folder_ = InstallFolder(path, installfolder::holdsInstallation(path, sources_));
  checkInstallNeeded();
}

void DownloaderModel::checkInstallNeeded() {
  LOG_FUNCTION("DownloaderModel::checkInstallNeeded");
  uiThread_.check("DownloaderModel::checkInstallNeeded");
  installcheck::Facts facts;
  facts.offered = query_.fields().version;
  // The version counts as known only when the query is ready and "ver" is non-empty.
  facts.versionKnown = query_.ready() && !facts.offered.empty();
  const std::wstring program = folder_.mainExe();
  // Both the vms folder and the main program must exist; the product version is read only then,
  // and only when a reader is set, so it stays empty otherwise.
  facts.installation = sources_.exists(folder_.vmsFolder()) && sources_.exists(program);
  if (facts.installation && sources_.productVersion) facts.installed = sources_.productVersion(program);
  const bool needed = installcheck::installNeeded(facts);
  LOGF(L"installed %s, offered %s, install needed %d",
       facts.installed.c_str(), facts.offered.c_str(), needed ? 1 : 0);
  observers_.onInstallNeeded(needed);
}

void DownloaderModel::setUiLocale(const std::wstring& locale) {
  uiLocale_ = locale;
  uiLanguage_ = config::shortFromLocale(locale);
}

void DownloaderModel::sendAnalyticsEvent(const std::wstring& name, const std::wstring& label) {
  analytics_.sendEvent(name, label);
}

void DownloaderModel::sendAnalyticsEventDirect(const std::wstring& name, const std::wstring& label) {
  analytics_.sendEventDirect(name, label);
}

bool DownloaderModel::popupExistPwnd() {
  LOG_FUNCTION("DownloaderModel::popupExistPwnd");
  // Creating the mutex succeeds only for the first installer; the handle is kept until shutdown.
  utility::UniqueHandle mutex(utility::createNamedMutex(kSingleInstanceName, false, true));
  if (mutex) {
    instanceMutex_ = std::move(mutex);
    LOGF_AT(301, L"wnd not exist");
    return false;
  }
  utility::WindowIPC channel;
  // A failed open or post is logged, but true is still returned, because another installer holds
  // the mutex.
  if (!channel.open(kSingleInstanceName) || !channel.post(utility::IPC_MSG_SHOW_MAIN, 0, 0))
    LOGF(L"the running installer could not be told to show itself, error = %d",
         static_cast<int>(GetLastError()));
  LOGF_AT(297, L"wnd exist");
  return true;
}

bool DownloaderModel::shutdown() {
  LOG_FUNCTION("DownloaderModel::shutdown");
  // Running transfers are cancelled first, so that the threads end by themselves within the limit
  // (the download's retry and wait timers stop with it).
  cancelTransfers();
  bool ended = stopTransferWorkers();
  ended = stopInstallThreads() && ended;
  // Analytics stops taking events only after the workers, so their last events can still be
  // queued.
  analytics_.stopAccepting();
  // A second installer may start only once no work of this one runs any more; a worker left
  // running keeps the mutex until the process ends.
  if (ended)
    instanceMutex_.reset();
  else
    LOGF(L"workers still running: the single-instance mutex is kept until the process ends");
  // Each part dropped its owner key as it stopped: no queued notification of the model runs now.
  return ended;
}
