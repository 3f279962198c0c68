// The core of the local maker server: a small HTTP/1.1 server on 127.0.0.1 with per-path handlers,
// a record of every request (request line, headers in arrival order and exactly as sent, body), and
// canned answers that can serve a body with or without Content-Length, honour or ignore Range,
// stall, corrupt a byte, or close or reset the connection mid-body. Tests host it in-process on
// free ports; orvane_maker_server.exe hosts it on the ports of the deployment profile.
//
//   maker::LoopbackServer server;
//   server.on("/file", maker::serveBody(maker::makeStringBody("abc")));
//   ASSERT_TRUE(server.start());
//   std::string url = server.url("/file");   // http://127.0.0.1:<port>/file
//   ... server.requests() ...
//
// Each connection carries one request and is closed after the answer ("Connection: close").
// Tests add ${MAKER_SERVER_CORE} (tests/CMakeLists.txt) to their SOURCES and include
// "support/loopback_server.h", which names these testsupport::*.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace maker {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string requestLine;  // "GET /x?y HTTP/1.1"
  std::string method;
  std::string target;       // as sent: path and query
  std::string path;         // target without the query
  std::string version;
  HeaderLines headers;      // in arrival order, names and values as sent (value trimmed)
  std::vector<std::string> rawHeaderLines;  // each header line exactly as received, without CRLF
  std::string body;

  // Value of the first header called `name` (any case); empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

// Writes the answer of one connection.
class HttpResponse {
 public:
  // Status line and headers, then "Connection: close"; `headers` are written in the given order.
  bool sendHead(int status, const HeaderLines& headers);
  // Body bytes after sendHead.
  bool write(const char* data, size_t size);
  bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
  // A complete answer with Content-Length.
  bool send(int status, const std::string& body, const std::string& contentType = "text/html");
  // Ends the answer here: the connection is closed in order (FIN) after what was written so far,
  // whatever length was announced. The handler returns after it.
  void endNow();
  // Ends the connection with a reset instead. The handler returns after it.
  void drop();
  // Blocks until the server's stalls are released or it stops, at most limitMs; true when released.
  bool stall(unsigned limitMs);
  bool dropped() const { return dropped_; }

 private:
  friend class LoopbackServer;
  HttpResponse(SOCKET s, HANDLE release, HANDLE stopping, std::atomic<int>* stalled)
      : socket_(s), release_(release), stopping_(stopping), stalled_(stalled) {}
  SOCKET socket_;
  HANDLE release_;
  HANDLE stopping_;
  std::atomic<int>* stalled_;
  bool dropped_ = false;
  bool ended_ = false;
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Handler for an exact path (query ignored); other paths go to the fallback handler, or get a 404
  // without one. May be called while running.
  void on(const std::string& path, Handler handler);
  void onOther(Handler handler);
  // Called with each request as it arrives, before its handler (any thread).
  void setObserver(std::function<void(const HttpRequest&)> observer);
  // Listens on 127.0.0.1 with a free port, or on `port` when it is not 0.
  bool start(int port = 0);
  // Closes the listener and every open connection, releases stalls and joins the threads.
  void stop();
  int port() const { return port_; }
  std::string url(const std::string& pathAndQuery) const;
  std::wstring wurl(const std::string& pathAndQuery) const;

  std::vector<HttpRequest> requests() const;
  // Requests for `path`, in arrival order.
  std::vector<HttpRequest> requestsFor(const std::string& path) const;
  void clearRequests();

  // Lets every stalled answer (HttpResponse::stall) continue, now and later, until resetStalls().
  void releaseStalls();
  void resetStalls();
  // Number of answers currently waiting in stall().
  int stalledCount() const { return stalled_.load(); }

 private:
  void acceptLoop();
  void serve(SOCKET s);

  mutable std::mutex lock_;
  std::map<std::string, Handler> handlers_;
  Handler other_;
  std::function<void(const HttpRequest&)> observer_;
  std::vector<HttpRequest> requests_;
  std::vector<SOCKET> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  bool wsa_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> stalled_{0};
  HANDLE release_ = nullptr;   // manual reset: stalls continue
  HANDLE stopEvent_ = nullptr; // manual reset: the server is stopping
};

// ---- bodies and canned answers -----------------------------------------------------

class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual int64_t size() const = 0;
  virtual void read(int64_t offset, char* out, size_t n) const = 0;
};

std::shared_ptr<BodySource> makeStringBody(std::string bytes);
// `size` bytes of a fixed pseudo-random pattern; patternByte(i) is byte i of it.
std::shared_ptr<BodySource> makePatternBody(int64_t size);
char patternByte(int64_t offset);
std::string patternBytes(int64_t offset, size_t n);

struct ServeOptions {
  bool sendLength = true;     // without it the body has no Content-Length and ends with the connection
  bool chunked = false;       // ... or, with this, is sent with chunked transfer coding
  bool honourRange = true;    // "Range: bytes=N-" gets 206 with Content-Range; otherwise 200 and all
  int64_t contentRangeShift = 0;  // the 206's Content-Range is off by this many bytes (a lying server)
  int64_t dropAfter = -1;     // absolute body offset at which the connection is closed (short body)
  bool dropWithReset = false; // ... with a reset (RST) instead of an orderly close
  int64_t stallAfter = -1;    // absolute body offset at which the answer waits for releaseStalls()
  unsigned stallLimitMs = 60000;
  int64_t corruptAt = -1;     // absolute body offset of one byte sent with its bits inverted
  unsigned blockDelayMs = 0;  // pause before each block of up to `blockBytes` (a slow body)
  size_t blockBytes = 64 * 1024;
  std::string contentType = "application/octet-stream";
};

// Answers GET with the body of `source` under the given options.
Handler serveBody(std::shared_ptr<BodySource> source, ServeOptions options = ServeOptions());
// Answers anything with `status` and `body` (with Content-Length).
Handler respondWith(int status, std::string body, std::string contentType = "text/html");

// An address on 127.0.0.1 that accepts no connection within a connect time-out: a listener
// whose accept queue is kept full, so further connection attempts are not answered.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  bool start();
  int port() const { return port_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  std::vector<SOCKET> fillers_;
  int port_ = 0;
  bool wsa_ = false;
};

}  // namespace maker
