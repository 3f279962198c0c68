#include "net/qx_curl_downloader.h"

// libcurl's winsock2.h must come before windows.h pulls in anything socket related.
#define CURL_DISABLE_DEPRECATION  // the classic double-based progress callback is used on purpose
#include <curl/curl.h>

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <new>

#include "net/curl_progress.h"
#include "net/partial_file.h"
#include "utility/unique_resource.h"
#include "net/redirect_rules.h"
#include "net/tls_peer_check.h"
#include "net/url_redact.h"
#include "utility/codec.h"
#include "utility/dll_search.h"
#include "utility/log.h"

namespace {

constexpr long kConnectTimeoutMs = 4000;
constexpr long kMemoryTimeoutMs = 8000;
constexpr long kFileTimeoutMs = 1800000;  // 30 minutes
constexpr long kFileMaxRedirects = 5;

// ---- handles -------------------------------------------------------------------

class EasyHandle {
 public:
  // curl_easy_init may run libcurl's set-up: the late system DLLs come first (utility/dll_search.h).
  EasyHandle() : h_((utility::dll::ensureLateSystemDlls(), curl_easy_init())) {}
  ~EasyHandle() {
    if (h_) curl_easy_cleanup(h_);
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  CURL* get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  CURL* h_;
};

class HeaderList {
 public:
  explicit HeaderList(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      curl_slist* next = curl_slist_append(list_, line.c_str());
      if (!next) break;
      list_ = next;
    }
  }
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

std::wstring wideUrl(const std::string& url) { return utility::toWide(net::redactUrl(url)); }

void logTransferError(const char* label, CURLcode rc, const std::string& url) {
  LOGF_AS(label, __LINE__, L"curl download error %s %s", utility::toWide(curl_easy_strerror(rc)).c_str(),
       wideUrl(url).c_str());
}

// ---- in-memory answers -----------------------------------------------------------

struct MemoryBuffer {
  std::string bytes;
};

size_t appendAnswer(const char* label, const char* data, size_t size, size_t count, MemoryBuffer* buffer) {
  if (count != 0 && size > std::numeric_limits<size_t>::max() / count) {
    LOGF_AS(label, __LINE__, L"not enough memory error %d", static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
    return 0;
  }
  const size_t n = size * count;
  if (n > QXCurlDownloader::kMaxMemoryAnswer - buffer->bytes.size() ||
      buffer->bytes.size() > QXCurlDownloader::kMaxMemoryAnswer) {
    LOGF_AS(label, __LINE__, L"answer exceeds %u bytes, transfer stopped",
         static_cast<unsigned>(QXCurlDownloader::kMaxMemoryAnswer));
    return 0;
  }
  try {
    buffer->bytes.append(data, n);
  } catch (const std::bad_alloc&) {
    LOGF_AS(label, __LINE__, L"not enough memory error %d", static_cast<int>(GetLastError()));
    return 0;
  }
  return n;
}

size_t WriteMemoryCallback(char* data, size_t size, size_t count, void* user) {
  return appendAnswer("WriteMemoryCallback", data, size, count, static_cast<MemoryBuffer*>(user));
}

size_t WriteMemoryCallbackPost(char* data, size_t size, size_t count, void* user) {
  return appendAnswer("WriteMemoryCallbackPost", data, size, count, static_cast<MemoryBuffer*>(user));
}

// ---- server certificate -------------------------------------------------------------

// Schannel is asked to validate the server (CURLOPT_SSL_VERIFYPEER / VERIFYHOST); this check
// repeats the validation against the system's trust store once the connection stands and before
// the request goes out, so a TLS provider that skips it cannot let an untrusted server through.
int verifyPeerBeforeRequestBody(void* clientp) {
  LOG_FUNCTION("QXCurlDownloader::verifyPeer");
  CURL* handle = static_cast<CURL*>(clientp);
  char* current = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current)
    return CURL_PREREQFUNC_ABORT;

  std::string scheme, host;
  if (CURLU* u = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, current, 0) == CURLUE_OK) {
      if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = part;
        curl_free(part);
      }
      if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
      }
    }
    curl_url_cleanup(u);
  }
  if (scheme.empty()) return CURL_PREREQFUNC_ABORT;
  if (scheme != "https") return CURL_PREREQFUNC_OK;  // nothing to check on a plain connection
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  curl_tlssessioninfo* info = nullptr;
  PCCERT_CONTEXT cert = nullptr;
  SECURITY_STATUS status = SEC_E_INVALID_HANDLE;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
      info->backend == CURLSSLBACKEND_SCHANNEL && info->internals) {
    status = QueryContextAttributesW(static_cast<CtxtHandle*>(info->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                     &cert);
  }
  if (status != SEC_E_OK || !cert) {
    LOGF(L"no server certificate for %s status 0x%08X",
         utility::toWide(host).c_str(), static_cast<unsigned>(status));
    return CURL_PREREQFUNC_ABORT;
  }
  net::PeerCheckResult result = net::checkServerCertificate(cert, cert->hCertStore, utility::toWide(host));
  CertFreeCertificateContext(cert);
  if (result.ok()) return CURL_PREREQFUNC_OK;
  LOGF(L"server certificate of %s rejected chain 0x%08X policy 0x%08X error %d",
       utility::toWide(host).c_str(), static_cast<unsigned>(result.chainStatus),
       static_cast<unsigned>(result.policyError), static_cast<int>(result.apiError));
  return CURL_PREREQFUNC_ABORT;
}

// As the file callbacks below: nothing may unwind through libcurl; a failure refuses the request.
int verifyPeerBeforeRequest(void* clientp, char*, char*, int, int) {
  try {
    return verifyPeerBeforeRequestBody(clientp);
  } catch (...) {
    return CURL_PREREQFUNC_ABORT;
  }
}

// Options every request shares.
void setCommonOptions(CURL* h, const std::string& url, const HeaderList& headers, long timeoutMs) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, net::redirectProtocols(url));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &verifyPeerBeforeRequest);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, h);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
}

// ---- owner's cancel token -----------------------------------------------------------

bool abortRequested(const utility::CancelToken* token) { return token && token->cancelled(); }

// libcurl calls it about once a second even while it connects or nothing arrives; non-zero ends
// the transfer with CURLE_ABORTED_BY_CALLBACK.
int abortCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return abortRequested(static_cast<const utility::CancelToken*>(user)) ? 1 : 0;
}

// The in-memory requests have no progress callback of their own; with a token they get this one.
void setAbortCheck(CURL* h, const utility::CancelToken* token) {
  if (!token) return;
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abortCallback);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<utility::CancelToken*>(token));
}

// ---- file download ------------------------------------------------------------------

struct ProgressRecord {
  net::CurlProgressGate gate;
  QXCurlDownloader::ProgressFunction report;
  const utility::CancelToken* abort;
};

int progressCallback(void* user, double total, double received, double, double) {
  ProgressRecord* record = static_cast<ProgressRecord*>(user);
  if (abortRequested(record->abort)) return 1;  // the owner ends the transfer
  if (!record->report) return 0;
  int percent = record->gate.onProgress(total, received, GetTickCount());
  if (percent >= 0) {
    try {
      record->report(percent);
    } catch (...) {
      // A caller's failure must not unwind through libcurl.
    }
  }
  return 0;
}

// HTTP status of the handle's last answer; 0 when none arrived.
int responseStatus(CURL* h) {
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return static_cast<int>(status);
}

}  // namespace

struct QXCurlDownloader::OpenFile {
  utility::UniqueFileHandle file;
  int64_t position = 0;  // where the next block goes
  const BlockObserver* observer = nullptr;
  const AnswerObserver* answerObserver = nullptr;
  utility::HttpAnswerFacts facts;  // of the answer whose headers arrived last
  bool answerSeen = false;         // its first block has been written
};

namespace {

// Collects the validators and range of each answer; a status line starts a new answer.
size_t fileHeaderBody(char* data, size_t size, size_t count, void* user) {
  auto* file = static_cast<QXCurlDownloader::OpenFile*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    file->facts = utility::HttpAnswerFacts();
    file->answerSeen = false;
    const size_t space = line.find(' ');
    if (space != std::string::npos) file->facts.status = std::atoi(line.c_str() + space + 1);
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string value = line.substr(colon + 1);
  const size_t b = value.find_first_not_of(" \t");
  value = b == std::string::npos ? std::string() : value.substr(b);
  if (name == "etag") file->facts.etag = value;
  else if (name == "last-modified") file->facts.lastModified = value;
  else if (name == "content-range") file->facts.contentRange = value;
  else if (name == "content-length")
    file->facts.contentLength = utility::clampContentLength(utility::parseContentLength(utility::toWide(value)));
  return n;
}

size_t writeFileBody(char* data, size_t size, size_t count, void* user) {
  LOG_FUNCTION("QXCurlDownloader::downloadFile");
  auto* file = static_cast<QXCurlDownloader::OpenFile*>(user);
  if (count != 0 && size > std::numeric_limits<DWORD>::max() / count) return 0;
  const DWORD n = static_cast<DWORD>(size * count);
  if (!file->answerSeen) {
    file->answerSeen = true;
    if (file->answerObserver && *file->answerObserver && !(*file->answerObserver)(file->facts, file->position)) {
      LOGF(L"answer refused by the download's owner");
      return 0;
    }
  }
  if (file->observer && *file->observer && !(*file->observer)(file->position, data, n)) return 0;
  DWORD written = 0;
  if (!WriteFile(file->file.get(), data, n, &written, nullptr) || written != n) return 0;
  file->position += n;
  return n;
}

// libcurl is C built without unwind tables, so no C++ exception may pass through it: the callbacks
// that run C++ which can throw (an allocation, an owner's function) catch here, and the transfer ends
// as a failure.
size_t fileHeaderCallback(char* data, size_t size, size_t count, void* user) {
  try {
    return fileHeaderBody(data, size, count, user);
  } catch (...) {
    return 0;
  }
}

size_t writeFileCallback(char* data, size_t size, size_t count, void* user) {
  try {
    return writeFileBody(data, size, count, user);
  } catch (...) {
    return 0;
  }
}

}  // namespace

QXCurlDownloader::QXCurlDownloader() = default;
QXCurlDownloader::~QXCurlDownloader() = default;

std::vector<std::string> QXCurlDownloader::memoryHeaders() {
  return {"Content-Type: application/x-www-form-urlencoded", "User-Agent: Mozilla/5.0"};
}

std::vector<std::string> QXCurlDownloader::postHeaders(const std::vector<std::string>& extraHeaders) {
  std::vector<std::string> lines = {"Content-Type:application/json;charset=UTF-8", "User-Agent: Mozilla/5.0"};
  lines.insert(lines.end(), extraHeaders.begin(), extraHeaders.end());
  return lines;
}

std::vector<std::string> QXCurlDownloader::fileHeaders() { return memoryHeaders(); }

bool QXCurlDownloader::downloadMemory(const std::string& url, std::string& out) {
  const char* label = "QXCurlDownloader::downloadMemory";
  LOGF_AS(label, __LINE__, L"QXCurlDownloader::downloadMemory start");
  EasyHandle h;
  if (!h) {
    LOGF_AS(label, __LINE__, L"curl init error");
    setLast(CURLE_FAILED_INIT, 0);
    return false;
  }
  HeaderList headers(memoryHeaders());
  MemoryBuffer buffer;
  setCommonOptions(h.get(), url, headers, kMemoryTimeoutMs);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &WriteMemoryCallback);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &buffer);
  setAbortCheck(h.get(), cancelToken_);
  LOGF_AS(label, __LINE__, L"1111111111111111111111");
  CURLcode rc = curl_easy_perform(h.get());
  setLast(rc, responseStatus(h.get()));
  if (rc != CURLE_OK) {
    logTransferError(label, rc, url);
    return false;
  }
  LOGF_AS(label, __LINE__, L"curl download sucess %d", static_cast<int>(buffer.bytes.size()));
  out.swap(buffer.bytes);
  return true;
}

bool QXCurlDownloader::postRequest(const std::string& body, std::string& out, const std::string& url,
                                   const std::vector<std::string>& extraHeaders) {
  const char* label = "QXCurlDownloader::postRequest";
  LOGF_AS(label, __LINE__, L"QXCurlDownloader::postRequest start %s", wideUrl(url).c_str());
  EasyHandle h;
  if (!h) {
    LOGF_AS(label, __LINE__, L"curl init error");
    setLast(CURLE_FAILED_INIT, 0);
    return false;
  }
  HeaderList headers(postHeaders(extraHeaders));
  const std::string utf8 = body.empty() ? std::string() : utility::ansiToUtf8(body);
  MemoryBuffer buffer;
  setCommonOptions(h.get(), url, headers, kMemoryTimeoutMs);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &WriteMemoryCallbackPost);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &buffer);
  setAbortCheck(h.get(), cancelToken_);
  curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, utf8.c_str());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(utf8.size()));
  CURLcode rc = curl_easy_perform(h.get());
  setLast(rc, responseStatus(h.get()));
  if (rc != CURLE_OK) {
    logTransferError(label, rc, url);
    return false;
  }
  out.swap(buffer.bytes);
  return true;
}

bool QXCurlDownloader::downloadFile(const std::string& fileName, const std::string& url, ProgressFunction progress) {
  const char* label = "QXCurlDownloader::downloadFile";
  LOGF_AS(label, __LINE__, L"QXCurlDownloader::downloadfile start");
  file_.reset(new OpenFile);
  struct Release {
    std::unique_ptr<OpenFile>& file;
    ~Release() { file.reset(); }
  } release{file_};

  const std::wstring path = utility::toWide(fileName);
  const int64_t length = net::partialFileLength(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD openError = 0;
  if (length > 0) {
    file_->file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER zero = {};
    if (!file_->file) {
      openError = GetLastError();
    } else if (!SetFilePointerEx(file_->file.get(), zero, nullptr, FILE_END)) {
      openError = GetLastError();  // before the close, which may set its own
      file_->file.reset();
    }
  } else {
    file_->file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_->file) openError = GetLastError();
  }
  if (!file_->file) {
    LOGF_AS(label, __LINE__, L"open file error  error:%d %s", static_cast<int>(openError), path.c_str());
    setLast(kFileError, static_cast<int>(openError));
    return false;
  }

  ProgressRecord record{net::CurlProgressGate(length), std::move(progress), cancelToken_};
  EasyHandle h;
  if (!h) {
    LOGF_AS(label, __LINE__, L"curl init error");
    setLast(CURLE_FAILED_INIT, 0);
    return false;
  }
  std::vector<std::string> lines = fileHeaders();
  if (length > 0 && !resumeValidator_.empty()) lines.push_back("If-Range: " + resumeValidator_);
  HeaderList headers(lines);
  setCommonOptions(h.get(), url, headers, kFileTimeoutMs);
  curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, kFileMaxRedirects);
  curl_easy_setopt(h.get(), CURLOPT_BUFFERSIZE, kFileBufferBytes);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &writeFileCallback);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, file_.get());
  file_->position = length > 0 ? length : 0;
  file_->observer = &blockObserver_;
  file_->answerObserver = &answerObserver_;
  curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, &fileHeaderCallback);
  curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, file_.get());
  if (minRateBytes_ > 0) {
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, minRateBytes_);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, minRateSeconds_);
  }
  curl_easy_setopt(h.get(), CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(kMaxRecvSpeed));
  if (length > 0) curl_easy_setopt(h.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(length));
  curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h.get(), CURLOPT_PROGRESSFUNCTION, &progressCallback);
  curl_easy_setopt(h.get(), CURLOPT_PROGRESSDATA, &record);

  CURLcode rc = curl_easy_perform(h.get());
  long status = 0;
  if (rc == CURLE_RANGE_ERROR && length > 0 &&
      curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200) {
    // The server ignored the range and answered with the whole file; libcurl refused to append
    // it. Start the file over and take the whole answer, counting progress from zero.
    LOGF_AS(label, __LINE__, L"range not honoured by the server, downloading from 0");
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file_->file.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file_->file.get())) {
      const DWORD error = GetLastError();
      LOGF_AS(label, __LINE__, L"truncate file error  error:%d %s", static_cast<int>(error), path.c_str());
      setLast(kFileError, static_cast<int>(error));
      return false;
    }
    record.gate.setResumeOffset(0);
    file_->position = 0;
    curl_easy_setopt(h.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    rc = curl_easy_perform(h.get());
  }
  setLast(rc, responseStatus(h.get()));
  if (rc != CURLE_OK) {
    logTransferError(label, rc, url);
    return false;
  }
  LOGF_AS(label, __LINE__, L"curl download  file sucess");
  return true;
}
