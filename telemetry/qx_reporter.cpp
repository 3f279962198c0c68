/*
 * Queues report events under a critical section and uploads them in signed batches from one worker
 * thread. init starts the worker, whose cycle waits up to kCycleMs for a wake and then sends
 * everything queued. After a stop, sendRemaining sends what arrived in the meantime. configure
 * belongs before init, because sendBatch reads the address, salt and transport without a lock.
 */
#include "telemetry/qx_reporter.h"

#include <ctime>

#include "utility/codec.h"
#include "utility/cs_lock.h"
#include "utility/log.h"

QXReporter& QXReporter::instance() {
  static QXReporter* reporter = new QXReporter();  // never destroyed: threads may still add events at exit
  return *reporter;
}

QXReporter::QXReporter() { InitializeCriticalSection(&lock_); }

QXReporter::~QXReporter() {
  stop(kStopLimitMs);
  DeleteCriticalSection(&lock_);
}

void QXReporter::configure(std::string uploadAddress, std::string salt, telemetry::HttpPost post) {
  uploadAddress_ = std::move(uploadAddress);
  salt_ = std::move(salt);
  post_ = std::move(post);
}

void QXReporter::setDropCheck(std::function<bool()> dropAll) { dropAll_ = std::move(dropAll); }

void QXReporter::init(const std::wstring& openid, const std::wstring& pcid, const std::wstring& language) {
  LOG_FUNCTION("QXReporter::init");
  openid_ = openid;
  pcid_ = pcid;
  language_ = language;
  // Refused while the thread of an earlier init still runs: that one goes on reporting.
  if (!worker_.start([this] { _threadReport(); }, [this] { sendRemaining(); }))
    LOGF(L"reporter thread not started");
}

void QXReporter::addEvent(const std::wstring& name, telemetry::PropertyFiller filler) {
  LOG_FUNCTION("QXReporter::addEvent");
  // The drop check runs for every event before it is queued; an event dropped here never reaches a
  // batch.
  if (dropAll_ && dropAll_()) {
    LOGF(L"player 4 32. not report!");
    return;
  }
  telemetry::ReportBatch::value_type event;
  event.name = name;
  event.timestamp = telemetry::eventTimestamp(static_cast<int64_t>(time(nullptr)));
  event.filler = std::move(filler);
  utility::CsLock lock(&lock_);
  queue_.push_back(std::move(event));
}

void QXReporter::wake() { worker_.wake(); }

void QXReporter::stop(unsigned limitMs) {
  // The last batch gets most of the time; then a transfer still running is aborted, and only a
  // thread that does not return after that is ended forcibly.
  const unsigned abortMargin = limitMs > 2000 ? 1000 : limitMs / 2;
  worker_.stop(limitMs - abortMargin, abortMargin);
}

void QXReporter::_threadReport() {
  LOG_FUNCTION("QXReporter::_threadReport");
  LOGF(L"waitfor event");
  worker_.waitForWake(kCycleMs);
  LOGF(L"event comming");
  sendBatch();
}

void QXReporter::sendRemaining() {
  bool more;
  {
    utility::CsLock lock(&lock_);
    more = !queue_.empty();
  }
  if (more) sendBatch();
}

void QXReporter::sendBatch() {
  LOG_FUNCTION("QXReporter::_threadReport");
  telemetry::ReportBatch batch;
  std::string body;
  {
    utility::CsLock lock(&lock_);
    // The queue is moved out and cleared under the same lock, so an event added meanwhile either
    // joins this batch or waits for the next one, and is never lost between the copy and the
    // clear.
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    body = telemetry::buildReportBody(batch, {openid_, pcid_, language_}, &utility::newGuidText);
    queue_.clear();
  }
  // A body under six bytes is not sent, and the queue is already cleared at this point.
  if (body.size() < 6) {
    LOGF(L"no body");
    return;
  }
  int64_t t = telemetry::headerTimestamp(static_cast<int64_t>(time(nullptr)), GetTickCount());
  // The signature is computed from the salt, this header timestamp and the batch's event count, so
  // it matches only these headers and this batch.
  std::string sig = telemetry::signature(salt_, t, batch.size());
  if (sig.empty()) {
    LOGF(L"md5 calc error!!");
    return;
  }
  std::vector<std::string> headers = {"timestamp: " + std::to_string(t), "signature: " + sig};
  LOGF(L"post report quest");
  std::string response;
  if (post_) {
    // A failed post is retried once, after 100 ms, with the same body and headers; the result of
    // the second attempt is not checked.
    if (!post_(uploadAddress_, body, headers, response)) {
      Sleep(100);
      response.clear();
      post_(uploadAddress_, body, headers, response);
    }
  }
  LOGF(L"report ret:%s", utility::utf8ToWide(response).c_str());
}
