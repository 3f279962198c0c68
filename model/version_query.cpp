// The version-query thread: version information (WinINet main and spare, then curl main and spare),
// the parse step on the UI thread, then the package document, the channel query and the customer
// information. Every request is one fall-back chain; a cancel of the query token ends the thread
// with no further request, notification or event.
#include "config/config_imp.h"
#include "config/market_tables.h"
#include "model/version_query.h"
#include "model/result_kinds.h"
#include "net/qx_curl_downloader.h"
#include "utility/codec.h"
#include "utility/log.h"

namespace {

// The queries read the body of any answer curl gets, as the WinINet route reads only 2xx bodies.
struct CurlRoute {
  // The fetcher is built over client, so client must be declared first; members are constructed in
  // declaration order.
  QXCurlDownloader client;
  net::CurlFetcher fetcher{client};
  CurlRoute() { fetcher.setAnyStatusIsAnswer(true); }
};

// A server document's chain, written once: the given WinINet downloader, then curl (which reads the
// body of any answer); `beforeCurl` runs only when the WinINet attempt failed.
net::FallbackResult fetchDocument(utility::CHttpDownloader& downloader, const std::wstring& url,
                                  std::function<void()> beforeCurl, utility::CancelToken* cancel) {
  // The fetchers and the chain are locals, so the references they hold are used only while
  // fetchWithFallback runs.
  net::WinInetFetcher ie(downloader);
  CurlRoute curl;
  std::vector<net::Attempt> chain = {
      net::Attempt::memory(ie, url),
      net::Attempt::memory(curl.fetcher, url).before(std::move(beforeCurl)),
  };
  return net::fetchWithFallback(chain, cancel);
}

}  // namespace

namespace {
// Milliseconds given to every worker stop, in start() and in stop() alike.
constexpr unsigned kStopLimitMs = 1000;
constexpr unsigned kStopGraceMs = 300;
}  // namespace

void VersionQuery::logNotes(const char* function, const documents::Notes& notes) {
  for (const std::wstring& note : notes) LOGF_AS(function, __LINE__, L"%s", note.c_str());
}

VersionSnapshot VersionQuery::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return snapshot_;
}

documents::VersionFields VersionQuery::fields() const {
  std::lock_guard<std::mutex> guard(lock_);
  return snapshot_.fields;
}

void VersionQuery::update(const std::function<void(VersionSnapshot&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(snapshot_);
}

// The stop is requested before the bounded wait. Afterwards the dispatcher drops the posts made
// under this query's owner key, so a queued parseVersionAnswer cannot run on a stopped query.
bool VersionQuery::stop() {
  worker_.requestStop();
  const bool ended = worker_.stop(kStopLimitMs, kStopGraceMs);
  if (auto* d = utility::Dispatcher::instance()) d->dropOwner(owner_.key());
  return ended;
}

void VersionQuery::start(Job job) {
  LOG_FUNCTION("DownloaderModel::startVersionQuery");
  // A previous query ends first (bounded); starting the worker again clears its cancel token.
  worker_.stop(kStopLimitMs, kStopGraceMs);
  // The job is moved into the posted task, so run() works on the worker's own copy. A failure to
  // start or to post is only logged.
  if (!worker_.start() || !worker_.post([this, job = std::move(job), mark = job_.mark()] { run(job); }))
    LOGF(L"version query not started");
}

void VersionQuery::run(const Job& job) {
  LOG_FUNCTION("DownloaderModel::_threadGetPlayerUrl");
  ConfigImp* config = ConfigImp::instance();
  // The token belongs to the worker and is checked after each network step below.
  utility::CancelToken* cancel = &worker_.cancelToken();
  LOGF_AT(447, L"start get player url");
  const std::wstring mainUrl = config->getPackageInfoAddress();
  const std::wstring spareUrl = config->getPackageInfoSpareAddress();
  LOGF_AT(449, L"url:%s", mainUrl.c_str());

  utility::CHttpDownloader& ieDownloader = versionDownloader_;
  net::WinInetFetcher ie(ieDownloader);
  CurlRoute curl;
  std::vector<net::Attempt> chain;
  chain.push_back(net::Attempt::memory(ie, mainUrl));
  // A before() step runs only when the previous attempt failed. Closing the WinINet downloader
  // here discards the main address's failed transfer before the spare address is tried.
  chain.push_back(net::Attempt::memory(ie, spareUrl).before([&] {
    LOGF_AT(455, L"download error! try: %s", spareUrl.c_str());
    ieDownloader.close();  // reset: nothing of the failed transfer is kept
  }));
  chain.push_back(net::Attempt::memory(curl.fetcher, mainUrl)
                      .before([&] {
                        LOGF_AT(459, L"try is sucess? %d", 0);
                        LOGF_AT(462, L"use curl");
                      })
                      .acceptIf(net::bodyIsJsonObject(kindOf(FailKind::notJsonObject))));
  chain.push_back(net::Attempt::memory(curl.fetcher, spareUrl).before([&] { LOGF_AT(470, L"use curl 2"); }));

  // r.winner indexes the chain: 1 is WinINet on the spare address, and a negative value means
  // every attempt failed.
  net::FallbackResult r = net::fetchWithFallback(chain, cancel);
  // A cancel ends the thread without reporting a failure or marking the information ready.
  if (r.cancelled || cancel->cancelled()) return;
  if (r.winner == 1) LOGF_AT(459, L"try is sucess? %d", 1);
  if (r.winner < 0) {
    LOGF_AT(476, L"get play uer is error!");
    if (job.reportFailed) job.reportFailed();
    // ready_ is set on failure too, so ready() means the query has finished, not that it
    // succeeded.
    ready_.store(true);
    return;
  }

  std::string answer = std::move(r.body);
  // Parsing runs on the UI thread under this query's owner key. The answer and the job are copied
  // into the task because the worker goes on at once.
  utility::post(owner_.key(), [this, answer, job] { parseVersionAnswer(answer, job); });

  // The package document is fetched only while no game list exists. Its list is stored only if
  // nothing else filled snapshot_.games in the meantime, so a list set by start-up wins.
  std::vector<GamePackage> list = snapshot().games;
  if (list.empty()) {
    packageDocument(job, list);
    std::lock_guard<std::mutex> guard(lock_);
    if (snapshot_.games.empty()) snapshot_.games = list;
  }
  if (cancel->cancelled()) return;
  channelQuery(job);
  if (cancel->cancelled()) return;
  customerInfo(job);
}

void VersionQuery::parseVersionAnswer(const std::string& answer, const Job& job) {
  LOG_FUNCTION("DownloaderModel::parseVersionAnswer");
  LOGF_AT(490, L"start parse data");
  documents::Notes notes;
  documents::VersionDocument doc = documents::parseVersionDocument(answer, notes);
  logNotes(kLogFunction, notes);
  if (!doc.isObject) {
    LOGF_AT(495, L"error parse");
    if (job.reportFailed) job.reportFailed();
    ready_.store(true);
    return;
  }
  ConfigImp* config = ConfigImp::instance();
  const std::wstring language = job.uiLanguage ? job.uiLanguage() : std::wstring();
  std::optional<std::wstring> home;
  documents::VersionFields f;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // applyVersionDocument changes snapshot_.fields in place under the lock. A copy is kept for
    // the log line outside the lock, and a returned home address becomes the config's jump URL.
    home = documents::applyVersionDocument(doc, config->packageKind(), language, snapshot_.fields);
    f = snapshot_.fields;
  }
  if (home) config->setJumpUrl(*home);
  ready_.store(true);
  LOGF_AT(560, L"version:%s url:%s spare url:%s", f.version.c_str(), f.url.c_str(), f.spareUrl.c_str());
  // With the version known, the chosen folder may already hold it.
  if (job.parsed) job.parsed();
}

void VersionQuery::packageDocument(const Job& job, std::vector<GamePackage>& list) {
  LOG_FUNCTION("DownloaderModel::_getPackageByOpenID");
  utility::CancelToken& cancel = worker_.cancelToken();
  // An openid shorter than five characters skips the request; the "package is" line is logged
  // either way.
  if (job.openid.size() >= 5) {
    LOGF_AT(575, L"start get package.");
    const std::wstring url = ConfigImp::instance()->getGamePackageListAddress(job.openid);
    // A fresh downloader is made for each call, while the version and customer requests reuse
    // member downloaders.
    utility::CHttpDownloader downloader;  // this call's own
    net::FallbackResult r =
        fetchDocument(downloader, url, [] { LOGF_AT(583, L"get package data by qxcurl "); }, &cancel);
    if (r.cancelled || cancel.cancelled()) return;
    // The launch settings are copied out, changed outside the lock, and written back whole.
    documents::LaunchSettings settings = snapshot().launch;
    documents::Notes notes;
    documents::applyPackageDocument(r.body, settings, list, notes);
    logNotes(kLogFunction, notes);
    std::lock_guard<std::mutex> guard(lock_);
    snapshot_.launch = settings;
  }
  LOGF_AT(640, L"package is %s", job.package.c_str());
}

void VersionQuery::channelQuery(const Job& job) {
  LOG_FUNCTION("DownloaderModel::_threadReqOpenid");
  utility::CancelToken& cancel = worker_.cancelToken();
  const std::wstring pcid = job.pcId ? job.pcId() : std::wstring();
  // The id is percent-encoded where needed, so that it stays one query value.
  const std::wstring url = ConfigImp::instance()->getChannelQueryAddress() + config::encodeAddressPart(pcid);
  LOGF_AT(652, L"%s ", url.c_str());
  utility::CHttpDownloader downloader;
  net::FallbackResult r = fetchDocument(downloader, url, [] { LOGF_AT(658, L"error 1111"); }, &cancel);
  if (r.cancelled || cancel.cancelled()) return;
  std::wstring channel;
  switch (documents::parseChannelAnswer(r.body, channel)) {
    case documents::ChannelAnswer::NotJson:
      LOGF_AT(666, L"it is not json");
      return;
    case documents::ChannelAnswer::CodeNotRight:
      LOGF_AT(678, L"code not right");
      return;
    case documents::ChannelAnswer::Ok:
      // An Ok answer with an empty channel leaves any earlier channelOpenid in place.
      if (!channel.empty()) {
        std::lock_guard<std::mutex> guard(lock_);
        snapshot_.channelOpenid = channel;
      }
      return;
  }
}

void VersionQuery::customerInfo(const Job& job) {
  LOG_FUNCTION("DownloaderModel::_threadCustomerInfo");
  utility::CancelToken& cancel = worker_.cancelToken();
  LOGF_AT(690, L"start get curstomer info");
  const std::wstring url = ConfigImp::instance()->getCustomerInfoAddress();
  net::FallbackResult r = fetchDocument(customerDownloader_, url, [] { LOGF_AT(696, L"error 1111"); }, &cancel);
  if (r.cancelled || cancel.cancelled()) return;
  std::wstring error, link;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The current texts are copied out so that applyCustomerDocument can change them outside the
    // lock. They are written back, and the notes logged, only when the document parsed.
    error = snapshot_.installError;
    link = snapshot_.customerLink;
  }
  documents::Notes notes;
  if (!documents::applyCustomerDocument(r.body, job.customerKey, error, link, notes)) {
    LOGF_AT(703, L"customer usrl is not json");
    return;
  }
  logNotes(kLogFunction, notes);
  std::lock_guard<std::mutex> guard(lock_);
  snapshot_.installError = error;
  snapshot_.customerLink = link;
}
