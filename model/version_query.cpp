// The version-query thread: version information (WinINet main and spare, then curl main and spare),
// the parse step on the UI thread, then the package document, the channel query and the customer
// information. Every request is one fall-back chain; a cancel of the query token ends the thread
// with no further request, notification or event.
#include "config/config_imp.h"
#include "config/market_tables.h"
#include "model/downloader_model.h"
#include "model/result_kinds.h"
#include "net/qx_curl_downloader.h"
#include "utility/codec.h"
#include "utility/log.h"

namespace {

// The queries read the body of any answer curl gets, as the WinINet route reads only 2xx bodies.
struct CurlRoute {
  QXCurlDownloader client;
  net::CurlFetcher fetcher{client};
  CurlRoute() { fetcher.setAnyStatusIsAnswer(true); }
};

// A server document's chain, written once: the given WinINet downloader, then curl (which reads the
// body of any answer); `beforeCurl` runs only when the WinINet attempt failed.
net::FallbackResult fetchDocument(utility::CHttpDownloader& downloader, const std::wstring& url,
                                  std::function<void()> beforeCurl, utility::CancelToken* cancel) {
  net::WinInetFetcher ie(downloader);
  CurlRoute curl;
  std::vector<net::Attempt> chain = {
      net::Attempt::memory(ie, url),
      net::Attempt::memory(curl.fetcher, url).before(std::move(beforeCurl)),
  };
  return net::fetchWithFallback(chain, cancel);
}

}  // namespace

void DownloaderModel::logNotes(const char* function, const documents::Notes& notes) {
  for (const std::wstring& note : notes) LOGF(function, __LINE__, L"%s", note.c_str());
}

void DownloaderModel::startVersionQuery() {
  // A previous query ends first (bounded); starting the worker again clears its cancel token.
  queryWorker_.stop(1000, 300);
  if (!queryWorker_.start() || !queryWorker_.post([this, job = queryJob_.mark()] { _threadGetPlayerUrl(); }))
    LOGF("DownloaderModel::startVersionQuery", __LINE__, L"version query not started");
}

void DownloaderModel::_threadGetPlayerUrl() {
  static const char kFn[] = "DownloaderModel::_threadGetPlayerUrl";
  ConfigImp* config = ConfigImp::instance();
  utility::CancelToken* cancel = &queryWorker_.cancelToken();
  LOGF(kFn, 447, L"start get player url");
  const std::wstring mainUrl = config->getPackageInfoAddress();
  const std::wstring spareUrl = config->getPackageInfoSpareAddress();
  LOGF(kFn, 449, L"url:%s", mainUrl.c_str());

  utility::CHttpDownloader& ieDownloader = transfers_->versionDownloader;
  net::WinInetFetcher ie(ieDownloader);
  CurlRoute curl;
  std::vector<net::Attempt> chain;
  chain.push_back(net::Attempt::memory(ie, mainUrl));
  chain.push_back(net::Attempt::memory(ie, spareUrl).before([&] {
    LOGF(kFn, 455, L"download error! try: %s", spareUrl.c_str());
    ieDownloader.close();  // reset: nothing of the failed transfer is kept
  }));
  chain.push_back(net::Attempt::memory(curl.fetcher, mainUrl)
                      .before([&] {
                        LOGF(kFn, 459, L"try is sucess? %d", 0);
                        LOGF(kFn, 462, L"use curl");
                      })
                      .acceptIf(net::bodyIsJsonObject(kindOf(FailKind::notJsonObject))));
  chain.push_back(net::Attempt::memory(curl.fetcher, spareUrl).before([&] { LOGF(kFn, 470, L"use curl 2"); }));

  net::FallbackResult r = net::fetchWithFallback(chain, cancel);
  if (r.cancelled || cancel->cancelled()) return;
  if (r.winner == 1) LOGF(kFn, 459, L"try is sucess? %d", 1);
  if (r.winner < 0) {
    LOGF(kFn, 476, L"get play uer is error!");
    reportVersionQueryFailed();
    versionReady_.store(true);
    return;
  }

  std::string answer = std::move(r.body);
  postToUi([this, answer] { parseVersionAnswer(answer); });

  std::vector<GamePackage> list = gamePackages();
  if (list.empty()) {
    _getPackageByOpenID(list);
    std::lock_guard<std::mutex> guard(lock_);
    if (gamePackages_.empty()) gamePackages_ = list;
  }
  if (cancel->cancelled()) return;
  _threadReqOpenid();
  if (cancel->cancelled()) return;
  _threadCustomerInfo();
}

void DownloaderModel::parseVersionAnswer(const std::string& answer) {
  static const char kFn[] = "DownloaderModel::parseVersionAnswer";
  LOGF(kFn, 490, L"start parse data");
  documents::Notes notes;
  documents::VersionDocument doc = documents::parseVersionDocument(answer, notes);
  logNotes(kFn, notes);
  if (!doc.isObject) {
    LOGF(kFn, 495, L"error parse");
    reportVersionQueryFailed();
    versionReady_.store(true);
    return;
  }
  ConfigImp* config = ConfigImp::instance();
  std::optional<std::wstring> home;
  documents::VersionFields f;
  {
    std::lock_guard<std::mutex> guard(lock_);
    home = documents::applyVersionDocument(doc, config->packageKind(), uiLanguage_, versionFields_);
    f = versionFields_;
  }
  if (home) config->setJumpUrl(*home);
  versionReady_.store(true);
  LOGF(kFn, 560, L"version:%s url:%s spare url:%s", f.version.c_str(), f.url.c_str(), f.spareUrl.c_str());
  // With the version known, the chosen folder may already hold it.
  checkInstallNeeded();
}

void DownloaderModel::_getPackageByOpenID(std::vector<GamePackage>& list) {
  static const char kFn[] = "DownloaderModel::_getPackageByOpenID";
  if (openid_.size() >= 5) {
    LOGF(kFn, 575, L"start get package.");
    const std::wstring url = ConfigImp::instance()->getGamePackageListAddress(openid_);
    utility::CHttpDownloader downloader;  // this call's own
    net::FallbackResult r = fetchDocument(
        downloader, url, [] { LOGF(kFn, 583, L"get package data by qxcurl "); }, &queryWorker_.cancelToken());
    if (r.cancelled || queryWorker_.cancelToken().cancelled()) return;
    documents::LaunchSettings settings = launchSettings();
    documents::Notes notes;
    documents::applyPackageDocument(r.body, settings, list, notes);
    logNotes(kFn, notes);
    std::lock_guard<std::mutex> guard(lock_);
    launch_ = settings;
  }
  LOGF(kFn, 640, L"package is %s", package_.c_str());
}

void DownloaderModel::_threadReqOpenid() {
  static const char kFn[] = "DownloaderModel::_threadReqOpenid";
  const std::wstring pcid = pcIdSource_ ? pcIdSource_() : analytics_.calcPCID();
  // The id is percent-encoded where needed, so that it stays one query value.
  const std::wstring url = ConfigImp::instance()->getChannelQueryAddress() + config::encodeAddressPart(pcid);
  LOGF(kFn, 652, L"%s ", url.c_str());
  utility::CHttpDownloader downloader;
  net::FallbackResult r =
      fetchDocument(downloader, url, [] { LOGF(kFn, 658, L"error 1111"); }, &queryWorker_.cancelToken());
  if (r.cancelled || queryWorker_.cancelToken().cancelled()) return;
  std::wstring channel;
  switch (documents::parseChannelAnswer(r.body, channel)) {
    case documents::ChannelAnswer::NotJson:
      LOGF(kFn, 666, L"it is not json");
      return;
    case documents::ChannelAnswer::CodeNotRight:
      LOGF(kFn, 678, L"code not right");
      return;
    case documents::ChannelAnswer::Ok:
      if (!channel.empty()) {
        std::lock_guard<std::mutex> guard(lock_);
        channelOpenid_ = channel;
      }
      return;
  }
}

void DownloaderModel::_threadCustomerInfo() {
  static const char kFn[] = "DownloaderModel::_threadCustomerInfo";
  LOGF(kFn, 690, L"start get curstomer info");
  const std::wstring url = ConfigImp::instance()->getCustomerInfoAddress();
  net::FallbackResult r = fetchDocument(transfers_->customerDownloader, url, [] { LOGF(kFn, 696, L"error 1111"); },
                                        &queryWorker_.cancelToken());
  if (r.cancelled || queryWorker_.cancelToken().cancelled()) return;
  std::wstring error, link;
  {
    std::lock_guard<std::mutex> guard(lock_);
    error = installError_;
    link = customerLink_;
  }
  documents::Notes notes;
  const std::string key = utility::toNarrow(profile_.shortCode);
  if (!documents::applyCustomerDocument(r.body, key, error, link, notes)) {
    LOGF(kFn, 703, L"customer usrl is not json");
    return;
  }
  logNotes(kFn, notes);
  std::lock_guard<std::mutex> guard(lock_);
  installError_ = error;
  customerLink_ = link;
}
