/*
 * Drives one WinINet GET at a time and feeds the answer to a sink that either writes a file or
 * fills a string. CHttpConnection keeps the session, connection and request handles under a mutex.
 * open makes the session handle and parses the address; run connects, sends, reads the status and
 * headers, hands them to the sink, and reads blocks until the body ends. Another thread can abort
 * at any moment by taking the handles away under the lock, and run checks before each blocking
 * step that its request is still there. CHttpDownloader wraps each download in beginTransfer,
 * open, run, close, detaching the sink and endTransfer, in that order. The file sink handles
 * resumed ranges and file errors; the memory sink enforces a size cap.
 */
#include "net/http_downloader.h"

#include <new>
#include <vector>

#include "net/partial_file.h"
#include "net/redirect_rules.h"
#include "net/url_redact.h"
#include "utility/dll_search.h"
#include "utility/log.h"

namespace utility {

namespace {

// Returns false with length -1 when the header is missing; the size leaves room for a terminator
// in the zeroed buffer, and the parsed value is clamped.
bool queryContentLength(HINTERNET request, int64_t& length) {
  wchar_t text[64] = {0};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD index = 0;
  length = -1;
  if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, &index)) return false;
  length = clampContentLength(parseContentLength(text));
  return true;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::string queryText(HINTERNET request, DWORD what) {
  wchar_t text[512] = {0};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD index = 0;
  if (!HttpQueryInfoW(request, what, text, &size, &index)) return std::string();
  std::string out;
  // ASCII is kept as is and every other character becomes '?', so the facts hold plain narrow
  // text; a missing header gives an empty string.
  for (const wchar_t* p = text; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

}  // namespace

// ---- CHttpConnection -------------------------------------------------------------

CHttpConnection::~CHttpConnection() { close(); }

void CHttpConnection::setHeader(const std::wstring& name, const std::wstring& value) {
  std::lock_guard<std::mutex> guard(lock_);
  headers_[name] = value;
}

void CHttpConnection::removeHeader(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(lock_);
  headers_.erase(name);
}

HttpHeaderMap CHttpConnection::headers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return headers_;
}

void CHttpConnection::close() { closeHandles(false); }

void CHttpConnection::abort() { closeHandles(true); }

// The handles are taken and nulled under the lock, so concurrent run, close or abort calls close
// each handle at most once; the closing itself happens outside the lock.
void CHttpConnection::closeHandles(bool abortTransfer) {
  HINTERNET request, connection, internet;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An abort outside a transfer only closes handles; it does not mark a later transfer as
    // aborted.
    if (abortTransfer && transferActive_) aborted_ = true;
    request = request_;
    connection = connection_;
    internet = internet_;
    request_ = connection_ = internet_ = nullptr;
  }
  // Children first: each handle is closed by this call alone, none implicitly with its parent.
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  if (internet) InternetCloseHandle(internet);
}

// Unlike close, this keeps the session handle, which belongs to open rather than to a single run.
void CHttpConnection::closeRunHandles() {
  HINTERNET request, connection;
  {
    std::lock_guard<std::mutex> guard(lock_);
    request = request_;
    connection = connection_;
    request_ = connection_ = nullptr;
  }
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
}

void CHttpConnection::setCancelToken(const CancelToken* token) {
  std::lock_guard<std::mutex> guard(lock_);
  cancelToken_ = token;
}

const CancelToken* CHttpConnection::cancelToken() const {
  std::lock_guard<std::mutex> guard(lock_);
  return cancelToken_;
}

void CHttpConnection::beginTransfer() {
  std::lock_guard<std::mutex> guard(lock_);
  transferActive_ = true;
  // Read under the lock: an owner that cancels its token before calling abort() is seen either
  // here or by that abort().
  aborted_ = cancelToken_ && cancelToken_->cancelled();
}

void CHttpConnection::endTransfer() {
  std::lock_guard<std::mutex> guard(lock_);
  transferActive_ = false;
  // Cleared so the next transfer does not start out aborted.
  aborted_ = false;
}

bool CHttpConnection::requestTakenAway(const char* label) const {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A null request means close or abort took it away during the run.
    if (!aborted_ && request_) return false;
  }
  LOGF_AS(label, __LINE__, L"transfer cancelled");
  return true;
}

bool CHttpConnection::open(const std::wstring& url, CHttpClient::IHttpClientSink* sink) {
  LOG_FUNCTION("CHttpConnection::open");
  // Drops the handles of any earlier run before new ones are made.
  close();
  sink_ = sink;
  (void)utility::dll::ensureLateSystemDlls();
  HINTERNET h = InternetOpenW(L"", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!h) {
    if (sink_) sink_->onHttpError(CHttpClient::kErrorOpen, static_cast<int>(GetLastError()));
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An abort between beginTransfer and here has already set aborted_, so the new handle is not
    // published.
    if (!aborted_) {
      internet_ = h;
      h = nullptr;
    }
  }
  if (h) {
    // Cancelled while starting: the handle was never shared, so it is closed here.
    InternetCloseHandle(h);
    LOGF(L"transfer cancelled");
    return false;
  }
  HttpAddress address;
  // After a bad address the session handle stays open until the next close.
  if (!parseHttpAddress(url, address)) {
    if (sink_) sink_->onHttpError(CHttpClient::kErrorAddress, static_cast<int>(ERROR_INTERNET_INVALID_URL));
    return false;
  }
  host_ = address.host;
  port_ = address.port;
  object_ = address.object;
  secure_ = address.secure;
  return true;
}

bool CHttpConnection::run() {
  const char* label = "CHttpConnection::run";
  CHttpClient::IHttpClientSink* sink = sink_;
  if (!sink) return false;
  // The connection and request of this run close when it ends, unless close() or abort() took them.
  struct RunHandles {
    CHttpConnection* owner;
    ~RunHandles() { owner->closeRunHandles(); }
  } runHandles{this};

  // Neither InternetConnectW (HTTP) nor HttpOpenRequestW touches the network, so each is made
  // while the lock keeps its parent from being closed, and is stored before the lock is left.
  DWORD error = 0;
  bool cancelled = false;
  HINTERNET connection = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A null session handle means it was closed before this run, which is treated as a cancel.
    if (aborted_ || !internet_) {
      cancelled = true;
    } else {
      connection_ = InternetConnectW(internet_, host_.c_str(), static_cast<INTERNET_PORT>(port_), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 1);
      connection = connection_;
      // The error is read under the lock right after the failing call, before any other call can
      // change it.
      if (!connection) error = GetLastError();
    }
  }
  if (cancelled) {
    LOGF_AS(label, __LINE__, L"transfer cancelled");
    return false;
  }
  if (!connection) {
    sink->onHttpError(CHttpClient::kErrorConnect, static_cast<int>(error));
    return false;
  }

  // Certificates are checked: neither of the "ignore invalid certificate" flags is set.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  if (secure_) flags |= INTERNET_FLAG_SECURE;
  const wchar_t* acceptTypes[] = {L"*/*", nullptr};
  DWORD timeout = kReceiveTimeoutMs;
  std::wstring headerText;
  HINTERNET request = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    headerText = buildRequestHeaderText(headers_);
    if (aborted_ || !connection_) {
      cancelled = true;
    } else {
      request_ = HttpOpenRequestW(connection_, L"GET", object_.c_str(), L"HTTP/1.1", nullptr, acceptTypes, flags, 1);
      request = request_;
      if (!request) error = GetLastError();
      // Also set before sending: some WinINet implementations (Wine's) take the receive time-out
      // of a request only when they start reading its answer.
      if (request) InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
    }
  }
  if (cancelled) {
    LOGF_AS(label, __LINE__, L"transfer cancelled");
    return false;
  }
  if (!request) {
    sink->onHttpError(CHttpClient::kErrorRequest, static_cast<int>(error));
    return false;
  }
  // The blocking calls below run without the lock; a cancel closes the request under them, and
  // each later call first checks that the request still belongs to this run.
  if (requestTakenAway(label)) return false;
  if (!HttpSendRequestW(request, headerText.c_str(), static_cast<DWORD>(headerText.size()), nullptr, 0)) {
    sink->onHttpError(CHttpClient::kErrorRequest, static_cast<int>(GetLastError()));
    return false;
  }
  // WinINet itself refuses a redirect from https to http (INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP is
  // never set); an implementation that follows one anyway (Wine's) is caught here, before the
  // answer is used, with the error Windows gives.
  if (secure_) {
    wchar_t finalUrl[2048] = {0};
    DWORD length = sizeof(finalUrl);
    // Compares the URL actually reached after redirects; an https-to-http change ends the run with
    // WinINet's redirect error.
    if (InternetQueryOptionW(request, INTERNET_OPTION_URL, finalUrl, &length) && net::isDowngrade(true, finalUrl)) {
      LOGF_AS(label, __LINE__, L"redirect from https to http refused: %s",
           net::redactUrl(std::wstring(finalUrl)).c_str());
      sink->onHttpError(CHttpClient::kErrorRequest, ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
      return false;
    }
  }

  if (requestTakenAway(label)) return false;
  DWORD status = 0;
  DWORD size = sizeof(status);
  DWORD index = 0;
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index)) {
    sink->onHttpError(CHttpClient::kErrorStatus, static_cast<int>(GetLastError()));
    return false;
  }
  int64_t contentLength = -1;
  // The result is ignored: without the header contentLength stays -1, meaning unknown, which turns
  // off the short-body check below.
  queryContentLength(request, contentLength);
  // The sink can refuse the answer here, as both sinks do for a status outside 2xx; run then ends
  // without reading the body.
  if (!sink->onHttpRecvHeader(contentLength, static_cast<int>(status))) return false;
  HttpAnswerFacts facts;
  facts.status = static_cast<int>(status);
  facts.contentLength = contentLength;
  facts.etag = queryText(request, HTTP_QUERY_ETAG);
  facts.lastModified = queryText(request, HTTP_QUERY_LAST_MODIFIED);
  facts.contentRange = queryText(request, HTTP_QUERY_CONTENT_RANGE);
  if (!sink->onHttpRecvFacts(facts)) return false;

  if (requestTakenAway(label)) return false;
  // Set again before reading, so a read that waits longer than kReceiveTimeoutMs for data fails.
  InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
  std::vector<char> block;
  // If the block cannot be allocated, the run ends without telling the sink.
  try {
    block.resize(kBlockBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int64_t bodyBytes = 0;
  for (;;) {
    // Checked before each read, so a cancel between blocks ends the run at the next block.
    if (requestTakenAway(label)) return false;
    DWORD read = 0;
    // A failed read, including one whose request a cancel closed, ends the run without
    // onHttpError, so the sink keeps the pair it had.
    if (!InternetReadFile(request, block.data(), kBlockBytes, &read)) return false;
    if (read == 0) {
      // A connection that ends before the announced length is a broken transfer, not the end.
      if (contentLength >= 0 && bodyBytes < contentLength) {
        // Example: 1000 bytes announced and the connection ends after 600, so the run fails and
        // onHttpComplete is not called.
        LOGF_AS(label, __LINE__, L"body ended after %I64d of %I64d bytes", bodyBytes, contentLength);
        return false;
      }
      sink->onHttpComplete();
      return true;
    }
    bodyBytes += read;
    // The sink can stop the transfer after any block, for example on cancel, a full disk or the
    // memory cap.
    if (!sink->onHttpRecvData(block.data(), read)) return false;
  }
}

// ---- CHttpDownloader -------------------------------------------------------------

CHttpDownloader::~CHttpDownloader() { close(); }

// This overload passes resetCancel true, clearing the cancel control before the transfer; the
// overload with a result pair leaves the control as it is.
bool CHttpDownloader::download2file(const std::wstring& url, const std::wstring& path, IHttpDownloadSink* sink,
                                    bool resume) {
  return downloadToFile(url, path, sink, resume, true, nullptr, nullptr);
}

bool CHttpDownloader::download2file(const std::wstring& url, const std::wstring& path, IHttpDownloadSink* sink,
                                    bool resume, int& kind, int& detail) {
  return downloadToFile(url, path, sink, resume, false, &kind, &detail);
}

bool CHttpDownloader::downloadToFile(const std::wstring& url, const std::wstring& path, IHttpDownloadSink* sink,
                                     bool resume, bool resetCancel, int* kind, int* detail) {
  LOG_FUNCTION("CHttpDownloader::download2file");
  // From here on a cancel stops this transfer, even before its handles exist.
  beginTransfer();
  close();
  // Range and If-Range left by an earlier transfer are dropped first, so a fresh download never
  // sends them.
  removeHeader(L"Range");
  removeHeader(L"If-Range");
  resumeOffset_ = 0;
  if (resume) {
    const int64_t size = net::partialFileLength(path);
    // Only a positive clamped length resumes: a 4096-byte partial file sends a Range from offset
    // 4096, while a missing or empty file gives offset 0 and no Range header.
    resumeOffset_ = clampContentLength(size) > 0 ? clampContentLength(size) : 0;
    LOGF(L"start size %I64d", size);
    if (resumeOffset_ > 0) setHeader(L"Range", rangeHeaderValue(resumeOffset_));
    // If-Range is sent only together with a Range, because without a Range it has no meaning.
    if (resumeOffset_ > 0 && !resumeValidator_.empty()) setHeader(L"If-Range", resumeValidator_);
  }
  if (resetCancel) {
    std::lock_guard<std::mutex> guard(cancelLock_);
    cancelControl_.reset();
  }

  bool ok;
  {
    // The sink lives only in this block: the handles are closed and the sink detached before it is
    // destroyed, and its pair is read before it goes out of scope.
    CHttpDownload2FileSink fileSink(path, &cancelControl_, sink, resumeOffset_);
    ok = open(url, &fileSink) && run();
    close();
    detachSink();
    fileSink.closeFile();
    if (kind) *kind = fileSink.resultKind();
    if (detail) *detail = fileSink.resultDetail();
  }
  // The range belongs to this transfer only; a later request on this object must not inherit it.
  removeHeader(L"Range");
  removeHeader(L"If-Range");
  endTransfer();
  return ok;
}

bool CHttpDownloader::download2mem(std::string& out, const std::wstring& url) {
  return downloadToMemory(out, url, nullptr, nullptr);
}

bool CHttpDownloader::download2mem(std::string& out, const std::wstring& url, int& kind, int& detail) {
  return downloadToMemory(out, url, &kind, &detail);
}

bool CHttpDownloader::downloadToMemory(std::string& out, const std::wstring& url, int* kind, int* detail) {
  beginTransfer();
  close();
  // Shares the same cancel control as the file sink; nothing here resets it before the transfer.
  CHttpDownload2MemSink memSink(out, &cancelControl_);
  bool ok = open(url, &memSink) && run();
  close();
  detachSink();
  endTransfer();
  // The pair is read after endTransfer and comes from the sink, not from the connection.
  if (kind) *kind = memSink.resultKind();
  if (detail) *detail = memSink.resultDetail();
  return ok;
}

// Marks the control cancelled so a sink that checks it refuses its block, closes the handles of
// any running transfer, then resets the control, all under one lock.
void CHttpDownloader::cancel() {
  std::lock_guard<std::mutex> guard(cancelLock_);
  cancelControl_.cancel();
  abort();
  cancelControl_.reset();
}

// ---- CHttpDownload2FileSink -------------------------------------------------------

CHttpDownload2FileSink::CHttpDownload2FileSink(const std::wstring& path, const CancelToken* cancelControl,
                                               CHttpDownloader::IHttpDownloadSink* progress, int64_t resumeOffset)
    : path_(path), cancel_(cancelControl), progress_(progress), resumeOffset_(resumeOffset) {}

CHttpDownload2FileSink::~CHttpDownload2FileSink() { closeFile(); }

void CHttpDownload2FileSink::closeFile() {
  file_.reset();
}

void CHttpDownload2FileSink::onHttpError(int kind, int detail) {
  LOG_FUNCTION("CHttpDownload2FileSink::onHttpError");
  // Closes the file first, so a failed transfer leaves no handle open on it.
  closeFile();
  LOGF(L"onHttpErro %d, %d", kind, detail);
  resultKind_ = kind;
  resultDetail_ = detail;
}

bool CHttpDownload2FileSink::onHttpRecvHeader(int64_t contentLength, int status) {
  const char* label = "CHttpDownload2FileSink::onHttpRecvHeader";
  if (!isSuccess(status)) {
    LOGF_AS(label, __LINE__, L"onHttpErro status = %d", status);
    // An earlier pair is kept, so only the first failure is reported.
    if (resultDetail_ == 0) {
      resultKind_ = kResultStatus;
      resultDetail_ = status;
    }
    return false;
  }
  // A missing or zero length makes progress use kUnknownTotal.
  total_ = contentLength > 0 ? clampContentLength(contentLength) : kUnknownTotal;
  received_ = 0;

  int64_t offset = clampContentLength(resumeOffset_);
  // Example: a request resumed from 4096 but answered with 200 carries the whole file, so writing
  // starts again at 0 and the file is recreated.
  if (offset > 0 && status != 206) {
    // Asked for the rest but given the whole file: appending it would corrupt the file.
    LOGF_AS(label, __LINE__, L"range not honoured (status %d), downloading from 0", status);
    offset = 0;
  }
  writeOffset_ = offset > 0 ? offset : 0;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // CREATE_ALWAYS truncates any existing file, so a fresh start never keeps old bytes.
  if (offset <= 0) {
    file_.reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
      DWORD error = GetLastError();
      LOGF_AS(label, __LINE__, L"create file error; filename %s lasterror:%d", path_.c_str(), static_cast<int>(error));
      resultKind_ = kResultFile;
      resultDetail_ = static_cast<int>(error);
      return false;
    }
    return true;
  }

  // Resumed bytes count as received: offset 4096 with 6000 bytes announced gives received 4096 and
  // total 10096, so progress covers the whole file.
  received_ = offset;
  total_ += offset;
  // OPEN_ALWAYS keeps the partial file, and the pointer moves to its end, so new blocks are
  // appended after what is already there.
  file_.reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER zero = {};
  if (!file_ || !SetFilePointerEx(file_.get(), zero, nullptr, FILE_END)) {
    DWORD error = GetLastError();
    closeFile();
    LOGF_AS(label, __LINE__, L"onHttpErro create file error  %d", static_cast<int>(error));
    resultKind_ = kResultFile;
    resultDetail_ = static_cast<int>(error);
    return false;
  }
  return true;
}

bool CHttpDownload2FileSink::onHttpRecvFacts(const HttpAnswerFacts& facts) {
  LOG_FUNCTION("CHttpDownload2FileSink::onHttpRecvFacts");
  // The owner sees writeOffset_, which is 0 when the file starts over, and can refuse the answer
  // before any byte is written.
  if (!progress_ || progress_->onDownloadAnswer(facts, writeOffset_)) return true;
  LOGF(L"answer refused by the download's owner");
  return false;
}

bool CHttpDownload2FileSink::onHttpRecvData(const char* data, size_t length) {
  LOG_FUNCTION("CHttpDownload2FileSink::onHttpRecvData");
  if (cancel_ && cancel_->cancelled()) return false;
  // received_ includes this block before the progress call, which ProgressBridge relies on to find
  // the block's start.
  received_ += static_cast<int64_t>(length);
  if (progress_ && !progress_->onDownloadProgress(data, length, received_, total_)) return false;
  // WriteFile takes a DWORD length, so a larger block is refused rather than truncated.
  if (!file_ || length > MAXDWORD) return false;
  // Cleared so that a short write which sets no error can be told apart below.
  SetLastError(ERROR_SUCCESS);
  if (writeBlock(file_.get(), data, static_cast<DWORD>(length))) return true;
  // Disk full or an I/O error: the file-error pair with the system's error, never the initial pair.
  DWORD error = GetLastError();
  if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;  // a short write without an error
  LOGF(L"write file error; filename %s lasterror:%d",
       path_.c_str(), static_cast<int>(error));
  resultKind_ = kResultFile;
  resultDetail_ = static_cast<int>(error);
  return false;
}

bool CHttpDownload2FileSink::writeBlock(HANDLE file, const char* data, DWORD length) {
  DWORD written = 0;
  return WriteFile(file, data, length, &written, nullptr) && written == length;
}

void CHttpDownload2FileSink::onHttpComplete() { closeFile(); }

// ---- CHttpDownload2MemSink --------------------------------------------------------

void CHttpDownload2MemSink::onHttpError(int kind, int detail) {
  resultKind_ = kind;
  resultDetail_ = detail;
}

bool CHttpDownload2MemSink::onHttpRecvHeader(int64_t contentLength, int status) {
  // Same status rule as the file sink, but nothing is opened on success.
  if (isSuccess(status)) return true;
  if (resultDetail_ == 0) {
    resultKind_ = CHttpDownload2FileSink::kResultStatus;
    resultDetail_ = status;
  }
  return false;
}

bool CHttpDownload2MemSink::onHttpRecvData(const char* data, size_t length) {
  LOG_FUNCTION("CHttpDownload2MemSink::onHttpRecvData");
  if (cancel_ && cancel_->cancelled()) return false;
  // Overflow-safe cap test: length is checked against kMaxBytes first, so kMaxBytes minus length
  // cannot wrap, and the sum of size and length is never formed.
  if (length > kMaxBytes || out_.size() > kMaxBytes - length) {
    LOGF(L"answer exceeds %u bytes, transfer stopped",
         static_cast<unsigned>(kMaxBytes));
    return false;
  }
  // A failed allocation stops the transfer instead of throwing through run's read loop.
  try {
    out_.append(data, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace utility
