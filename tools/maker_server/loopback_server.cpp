#include "tools/maker_server/loopback_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace maker {

namespace {

// The head read stops at this size; a head whose blank line has not arrived by then is not parsed,
// so no handler runs.
constexpr size_t kMaxHead = 64 * 1024;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// send may take fewer bytes than offered, so this loops; each call is capped at 1 MiB to fit
// send's int length. A zero or failed send, including an SO_SNDTIMEO expiry, returns false.
bool sendAll(SOCKET s, const char* data, size_t size) {
  while (size > 0) {
    int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
    int n = ::send(s, data, chunk, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// On entry, port 0 asks for any free port; on success `port` holds the bound one, read back
// through getsockname (0 in, say 53012 out). On failure the socket is closed and left
// INVALID_SOCKET.
bool listenOnLoopback(SOCKET& s, int backlog, int& port) {
  s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  if (port != 0) {
    BOOL exclusive = TRUE;  // a fixed port that another program holds is a start failure, not a share
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  int len = sizeof(addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::closesocket(s);
    s = INVALID_SOCKET;
    return false;
  }
  port = ntohs(addr.sin_port);
  return true;
}

// Parses the head (request line and headers, without the blank line).
bool parseHead(const std::string& head, HttpRequest& req) {
  size_t eol = head.find("\r\n");
  req.requestLine = head.substr(0, eol);
  // The method ends at the first space and the version starts after the last, so a line with a
  // single space fails because both finds meet. "GET /a?b=1 HTTP/1.1" gives method GET, target
  // /a?b=1, path /a, version HTTP/1.1.
  size_t sp1 = req.requestLine.find(' ');
  size_t sp2 = req.requestLine.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  req.method = req.requestLine.substr(0, sp1);
  req.target = req.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  req.version = req.requestLine.substr(sp2 + 1);
  req.path = req.target.substr(0, req.target.find('?'));
  size_t pos = eol == std::string::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    req.rawHeaderLines.push_back(line);
    size_t colon = line.find(':');
    // Lines without a colon stay in rawHeaderLines only; names keep their case and duplicates are
    // all kept in arrival order.
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

// ---- HttpRequest ----------------------------------------------------------------------

std::string HttpRequest::header(const std::string& name) const {
  // The first match wins, so later repeats of a header are not seen here; a present header with an
  // empty value also yields empty, which hasHeader tells apart.
  std::string want = lower(name);
  for (const auto& h : headers) {
    if (lower(h.first) == want) return h.second;
  }
  return std::string();
}

bool HttpRequest::hasHeader(const std::string& name) const {
  std::string want = lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == want; });
}

// ---- HttpResponse ---------------------------------------------------------------------

bool HttpResponse::sendHead(int status, const HeaderLines& headers) {
  char line[64];
  std::snprintf(line, sizeof(line), "HTTP/1.1 %d %s\r\n", status, reason(status));
  std::string head = line;
  for (const auto& h : headers) head += h.first + ": " + h.second + "\r\n";
  head += "Connection: close\r\n\r\n";
  return write(head.data(), head.size());
}

bool HttpResponse::write(const char* data, size_t size) {
  return !dropped_ && !ended_ && sendAll(socket_, data, size);
}

void HttpResponse::endNow() {
  // SD_SEND ends the body with an orderly FIN after what was written, even if Content-Length
  // promised more.
  if (ended_ || dropped_) return;
  ended_ = true;
  ::shutdown(socket_, SD_SEND);
}

bool HttpResponse::send(int status, const std::string& body, const std::string& contentType) {
  // Content-Length is body.size(); the 404 page in serve() is 35 bytes, so it sends
  // Content-Length: 35.
  HeaderLines headers = {{"Content-Type", contentType}, {"Content-Length", std::to_string(body.size())}};
  return sendHead(status, headers) && write(body);
}

void HttpResponse::drop() {
  if (dropped_) return;
  linger l = {1, 0};  // close with a reset
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
  // Setting dropped_ makes serve() skip its lingering shutdown, so the closesocket there, with
  // zero linger, aborts the connection.
  dropped_ = true;
}

bool HttpResponse::stall(unsigned limitMs) {
  // release_ is index 0, so only a wake by releaseStalls() returns true; a stop or the limit
  // returns false. stalled_ counts the wait for stalledCount().
  HANDLE events[2] = {release_, stopping_};
  ++*stalled_;
  bool released = WaitForMultipleObjects(2, events, FALSE, limitMs) == WAIT_OBJECT_0;
  --*stalled_;
  return released;
}

// ---- LoopbackServer -------------------------------------------------------------------

LoopbackServer::LoopbackServer() {
  // Manual-reset events stay signalled for every waiter until reset, so one releaseStalls() frees
  // current and later stalls.
  release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

LoopbackServer::~LoopbackServer() {
  stop();
  CloseHandle(release_);
  CloseHandle(stopEvent_);
}

void LoopbackServer::on(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  // serve() copies the handler under the same lock before calling it, so replacing one does not
  // touch a request already dispatched.
  handlers_[path] = std::move(handler);
}

void LoopbackServer::onOther(Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  other_ = std::move(handler);
}

void LoopbackServer::setObserver(std::function<void(const HttpRequest&)> observer) {
  std::lock_guard<std::mutex> guard(lock_);
  observer_ = std::move(observer);
}

bool LoopbackServer::start(int port) {
  if (listener_ != INVALID_SOCKET) return true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  wsa_ = true;
  port_ = port;
  if (!listenOnLoopback(listener_, SOMAXCONN, port_)) return false;
  // Cleared before the accept thread starts, so a server started again after stop() does not see
  // the old stop signal.
  stopping_ = false;
  ResetEvent(stopEvent_);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void LoopbackServer::stop() {
  // The flag and event come first so that, once closing the listener makes accept fail, the accept
  // loop exits, and workers waiting in readable() or stall() return.
  stopping_ = true;
  SetEvent(stopEvent_);
  if (listener_ != INVALID_SOCKET) {
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Workers are taken out under lock_ and joined outside it, because each worker takes lock_ at
  // its end to remove its socket.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (SOCKET s : open_) ::shutdown(s, SD_BOTH);  // wakes blocked reads and writes
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (wsa_) {
    WSACleanup();
    wsa_ = false;
  }
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::wstring LoopbackServer::wurl(const std::string& pathAndQuery) const {
  std::string u = url(pathAndQuery);
  return std::wstring(u.begin(), u.end());
}

std::vector<HttpRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<HttpRequest> LoopbackServer::requestsFor(const std::string& path) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<HttpRequest> out;
  for (const HttpRequest& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void LoopbackServer::clearRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
}

void LoopbackServer::releaseStalls() { SetEvent(release_); }
void LoopbackServer::resetStalls() { ResetEvent(release_); }

void LoopbackServer::acceptLoop() {
  for (;;) {
    // Accept failures while running are retried every 10 ms; after stop() closed the listener, the
    // failure ends the loop.
    SOCKET s = ::accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      if (stopping_) return;
      Sleep(10);
      continue;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) {
      ::closesocket(s);
      return;
    }
    open_.push_back(s);
    workers_.emplace_back([this, s] { serve(s); });
  }
}

// Waits until `s` has something to read (data, or the peer's close) and returns true; false when
// `limitMs` passed or `stopping` was set first. Looks at `stopping` every 200 ms: under Wine the
// shutdown() of stop() does not wake a recv that is already blocked, and a client killed in the
// middle of a request (the fault matrix kills installers) may leave its connection silent.
static bool readable(SOCKET s, const std::atomic<bool>& stopping, DWORD limitMs) {
  const DWORD start = GetTickCount();
  while (!stopping) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval slice = {0, 200 * 1000};
    const int r = ::select(0, &set, nullptr, nullptr, &slice);
    if (r != 0) return r > 0;  // an error: the recv that follows reports it
    if (GetTickCount() - start >= limitMs) return false;
  }
  return false;
}

void LoopbackServer::serve(SOCKET s) {
  // Every read and write of a connection ends within a minute: a client that connects and stays
  // silent, or stops reading, keeps stop() waiting for this thread at most that long, even where the
  // shutdown() of stop() does not wake a blocked call. Reads wait in short slices and end at once
  // when the server stops.
  DWORD ioLimit = 60000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ioLimit), sizeof(ioLimit));
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ioLimit), sizeof(ioLimit));
  std::string data;
  size_t headEnd = std::string::npos;
  char buf[16384];
  while (headEnd == std::string::npos && data.size() < kMaxHead) {
    if (!readable(s, stopping_, ioLimit)) break;
    int n = ::recv(s, buf, sizeof(buf), 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    headEnd = data.find("\r\n\r\n");
  }
  HttpRequest req;
  // If this fails, the request is neither recorded nor answered; the connection only gets the
  // close below.
  bool ok = headEnd != std::string::npos && parseHead(data.substr(0, headEnd), req);
  if (ok) {
    req.body = data.substr(headEnd + 4);
    std::string length = req.header("Content-Length");
    // strtoull stops at the first non-digit, so "12abc" reads 12 and a missing or non-numeric
    // value reads 0. A short read (time-out, close, stop) leaves the handler a shorter body.
    size_t want = length.empty() ? 0 : static_cast<size_t>(std::strtoull(length.c_str(), nullptr, 10));
    while (req.body.size() < want) {
      if (!readable(s, stopping_, ioLimit)) break;
      int n = ::recv(s, buf, sizeof(buf), 0);
      if (n <= 0) break;
      req.body.append(buf, static_cast<size_t>(n));
    }
  }

  HttpResponse response(s, release_, stopEvent_, &stalled_);
  if (ok) {
    Handler handler;
    std::function<void(const HttpRequest&)> observer;
    {
      // Recording the request and copying the handler and observer happen under the lock, and the
      // calls happen outside it, so handlers may call locking members such as requests() or on().
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(req);
      auto it = handlers_.find(req.path);
      handler = it != handlers_.end() ? it->second : other_;
      observer = observer_;
    }
    if (observer) observer(req);
    if (handler)
      handler(req, response);
    else
      response.send(404, "<html><body>not found</body></html>");
  }

  if (!response.dropped()) {
    // Lingering close: end our side, then let the client read everything and close its side.
    ::shutdown(s, SD_SEND);
    DWORD timeout = 2000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    // Drains whatever the client still sends until it closes, errors, is quiet for 2 s, or the
    // server stops; closing with unread data can make TCP reset the connection and lose the
    // answer.
    while (readable(s, stopping_, timeout) && ::recv(s, buf, sizeof(buf), 0) > 0) {
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Leaving open_ before closesocket, under lock_, keeps stop() from shutting down a handle
  // already closed.
  open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
  ::closesocket(s);
}

// ---- bodies ---------------------------------------------------------------------------

namespace {

// read() relies on serveBody keeping offset + n within size() by clamping last to size() - 1.
class StringBody : public BodySource {
 public:
  explicit StringBody(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  void read(int64_t offset, char* out, size_t n) const override {
    std::copy_n(bytes_.data() + offset, n, out);
  }

 private:
  std::string bytes_;
};

// Bytes are computed from the offset, so any size costs no memory and any served range can be
// compared with patternBytes().
class PatternBody : public BodySource {
 public:
  explicit PatternBody(int64_t size) : size_(size) {}
  int64_t size() const override { return size_; }
  void read(int64_t offset, char* out, size_t n) const override {
    for (size_t i = 0; i < n; ++i) out[i] = patternByte(offset + static_cast<int64_t>(i));
  }

 private:
  int64_t size_;
};

// "bytes=N-" or "bytes=N-M"; false for anything else.
bool parseRange(const std::string& value, int64_t size, int64_t& first, int64_t& last) {
  // Only one range with an explicit start is taken: "bytes=-500" and "bytes=0-1,5-9" return false.
  if (value.compare(0, 6, "bytes=") != 0) return false;
  std::string bounds = value.substr(6);
  size_t dash = bounds.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  char* end = nullptr;
  first = std::strtoll(bounds.c_str(), &end, 10);
  if (end != bounds.c_str() + dash) return false;
  last = size - 1;
  if (dash + 1 < bounds.size()) {
    last = std::strtoll(bounds.c_str() + dash + 1, &end, 10);
    if (*end != '\0') return false;
    // For size 100, "bytes=10-" gives 10..99 and "bytes=10-500" is clamped to 10..99; a start past
    // the end is left for the caller's 416.
    last = std::min(last, size - 1);
  }
  return true;
}

}  // namespace

std::shared_ptr<BodySource> makeStringBody(std::string bytes) { return std::make_shared<StringBody>(std::move(bytes)); }
std::shared_ptr<BodySource> makePatternBody(int64_t size) { return std::make_shared<PatternBody>(size); }

char patternByte(int64_t offset) {
  // Adds one constant, multiplies by another modulo 2^64 and keeps the top 8 bits, so neighbouring
  // offsets give unrelated-looking bytes.
  uint64_t x = (static_cast<uint64_t>(offset) + 0x632BE5ABull) * 0x9E3779B97F4A7C15ull;
  return static_cast<char>(x >> 56);
}

std::string patternBytes(int64_t offset, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = patternByte(offset + static_cast<int64_t>(i));
  return out;
}

Handler respondWith(int status, std::string body, std::string contentType) {
  return [status, body, contentType](const HttpRequest&, HttpResponse& res) { res.send(status, body, contentType); };
}

Handler serveBody(std::shared_ptr<BodySource> source, ServeOptions options) {
  return [source, options](const HttpRequest& req, HttpResponse& res) {
    const int64_t size = source->size();
    // For an empty source last is -1, so the send loop writes nothing.
    int64_t first = 0, last = size - 1;
    int status = 200;
    HeaderLines headers = {{"Content-Type", options.contentType}};
    std::string range = req.header("Range");
    if (!range.empty() && options.honourRange && parseRange(range, size, first, last)) {
      // Size 100 with "bytes=100-" gives first 100 >= size, so 416 with an empty body.
      if (first >= size || first > last) {
        res.send(416, std::string(), "text/plain");
        return;
      }
      status = 206;
      // Only the advertised numbers move: with shift 5, "bytes=10-" on 100 bytes still sends bytes
      // 10..99 but labels them "bytes 15-104/100".
      const int64_t shift = options.contentRangeShift;
      headers.emplace_back("Content-Range", "bytes " + std::to_string(first + shift) + "-" +
                                                std::to_string(last + shift) + "/" + std::to_string(size));
    } else {
      // parseRange may have set first or last before failing, so both are reset.
      first = 0;
      last = size - 1;
    }
    // sendLength wins over chunked; with neither, only the close marks the end of the body.
    const bool chunked = !options.sendLength && options.chunked;
    if (options.sendLength) headers.emplace_back("Content-Length", std::to_string(last - first + 1));
    if (chunked) headers.emplace_back("Transfer-Encoding", "chunked");
    if (!res.sendHead(status, headers)) return;

    std::string block;
    int64_t pos = first;
    // Each block ends at the nearest of last+1, stallAfter and dropAfter ahead of pos, so both
    // trigger at their exact byte: stallAfter 1000 from 0 sends 1000 bytes, stalls, then carries
    // on from 1000 whether released or timed out. Offsets outside the range, or dropAfter at
    // last+1, never trigger.
    while (pos <= last) {
      if (pos == options.stallAfter) res.stall(options.stallLimitMs);
      if (pos == options.dropAfter) {
        if (options.dropWithReset) {
          res.drop();
        } else {
          res.endNow();
        }
        return;
      }
      int64_t stop = last + 1;
      if (options.stallAfter > pos) stop = std::min(stop, options.stallAfter);
      if (options.dropAfter > pos) stop = std::min(stop, options.dropAfter);
      const int64_t blockBytes = options.blockBytes > 0 ? static_cast<int64_t>(options.blockBytes) : 64 * 1024;
      size_t n = static_cast<size_t>(std::min<int64_t>(stop - pos, blockBytes));
      block.resize(n);
      source->read(pos, &block[0], n);
      if (options.corruptAt >= pos && options.corruptAt < pos + static_cast<int64_t>(n))
        block[static_cast<size_t>(options.corruptAt - pos)] ^= static_cast<char>(0xFF);
      if (chunked) {
        char len[32];
        // Hex size line, data, CRLF: a 1000-byte block gets "3e8\r\n" in front.
        std::snprintf(len, sizeof(len), "%zx\r\n", n);
        block.insert(0, len);
        block += "\r\n";
      }
      if (options.blockDelayMs > 0) Sleep(options.blockDelayMs);
      // A failed write ends the answer without the terminating chunk.
      if (!res.write(block)) return;
      pos += static_cast<int64_t>(n);
    }
    if (chunked) res.write("0\r\n\r\n", 5);
  };
}

// ---- UnansweredPort -----------------------------------------------------------------

UnansweredPort::UnansweredPort() = default;

UnansweredPort::~UnansweredPort() {
  for (SOCKET s : fillers_) ::closesocket(s);
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  if (wsa_) WSACleanup();
}

bool UnansweredPort::start() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  wsa_ = true;
  // Backlog 1 asks for a one-slot queue, and this listener never calls accept.
  if (!listenOnLoopback(listener_, 1, port_)) return false;
  // Connections that are never accepted fill the queue; once one attempt stays unanswered,
  // later ones are not answered either.
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port_));
  // Non-blocking fillers connect one at a time until one gets neither completion nor failure
  // within 1 s, showing the queue is full; all fillers stay open to keep it full. Returns false
  // after 64 answered attempts or a socket failure.
  for (int i = 0; i < 64; ++i) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    fillers_.push_back(s);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = {1, 0};
    if (::select(0, nullptr, &writable, &failed, &wait) == 0) return true;  // unanswered
  }
  return false;
}

}  // namespace maker
