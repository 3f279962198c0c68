// The local maker server: one loopback listener per server name of the deployment profile, each
// serving its folder of a fixture tree byte for byte, with per-path faults, and a record of every
// request line and of the collection and analytics posts.
//
// Fixture tree: <root>\<server name>\<path>, e.g. content_delivery\player_files\en\brisko.
// - Served as stored, except that "{{origin:<server>}}" becomes that server's origin
//   ("http://127.0.0.1:<port>") and "{{md5:<file>}}" the MD5 of the served body of <file>
//   (a path below the root with "/" separators, e.g. download_primary/download/package/Orvane9.0.exe).
// - <file>.gen instead of <file>: a generated body. Its text is a size, optionally followed by a file
//   name in the same folder whose bytes open the body; the rest is a fixed pseudo-random pattern.
// - Every body answers "Range: bytes=N-" with 206, and with 416 past its end.
// - POST /collection/biz/upload (server "collection") and POST /mp/collect (server "analytics") are
//   recorded: their event keys, the report signature check, the request line with secrets masked.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/maker_server/loopback_server.h"

namespace maker {

// One fault: which requests it catches and how they are answered.
struct Fault {
  std::string server;     // server name; empty: every server
  std::string path;       // exact path (query ignored)
  std::string userAgent;  // empty: any; otherwise the User-Agent must begin with it
  int firstRequests = 0;  // > 0: only the first K matching requests
  int status = 0;         // non-zero: answer with this status and `body` instead of the file
  std::string body;
  bool noLength = false;     // no Content-Length; the body ends with the connection
  bool chunked = false;      // with noLength: chunked transfer coding
  bool ignoreRange = false;  // a Range request gets 200 and the whole body
  int64_t rangeShift = 0;    // a 206's Content-Range names bytes this far off (the body is the asked range)
  int64_t stallAfter = -1;   // body offset where the answer waits (releaseStalls, stop, or stallMs)
  unsigned stallMs = 60000;
  int64_t closeAfter = -1;  // body offset where the connection is closed in order
  int64_t resetAfter = -1;  // body offset where the connection is reset
  int64_t corruptAt = -1;   // body offset of one byte sent inverted
  unsigned delayMs = 0;     // wait before the answer's head
  unsigned blockDelayMs = 0;  // pause before each block of up to `blockBytes` (a slow body)
  unsigned blockBytes = 64 * 1024;
};

// Faults from JSON: an array of objects whose members are the fields above in snake case
// ("server", "path", "user_agent", "first", "status", "body", "no_length", "chunked",
// "ignore_range", "range_shift", "stall_after", "stall_ms", "close_after", "reset_after", "corrupt_at", "delay_ms", "block_delay_ms",
// "block_bytes").
bool parseFaults(const std::string& json, std::vector<Fault>& out, std::string& error);

struct RecordedPost {
  std::string server;                  // "collection" or "analytics"
  std::string requestLine;             // secrets masked
  std::vector<std::string> eventKeys;  // "eventKey" of each report event, "name" of each analytics event
  bool signatureChecked = false;       // collection: both headers present
  bool signatureOk = false;
  std::string body;
};

class MakerServer {
 public:
  explicit MakerServer(std::wstring fixtureRoot);
  ~MakerServer();
  MakerServer(const MakerServer&) = delete;
  MakerServer& operator=(const MakerServer&) = delete;

  // One listener per (name, port); port 0 takes a free port. False when one cannot listen.
  bool start(const std::vector<std::pair<std::string, int>>& servers);
  void stop();

  std::string origin(const std::string& server) const;  // "http://127.0.0.1:<port>"; empty when unknown
  std::wstring worigin(const std::string& server) const;
  LoopbackServer* server(const std::string& name) const;
  std::vector<std::string> serverNames() const;

  void addFault(const Fault& fault);
  void clearFaults();

  // Salt of the report signature check; secrets to mask in printed and recorded lines.
  void setSigningSalt(const std::string& salt) { salt_ = salt; }
  void addSecret(const std::string& secret) { secrets_.push_back(secret); }

  // Each line as it is recorded: "[server] <request line>" and one summary line per post.
  void setPrinter(std::function<void(const std::string&)> printer) { printer_ = std::move(printer); }

  // "[server] <request line>" of every request in arrival order, secrets masked.
  std::vector<std::string> requestLines() const;
  std::vector<RecordedPost> posts() const;
  void releaseStalls();

  // The MD5 of the body served for `file` (a path below the root, "/" separators); empty when none.
  std::string md5Of(const std::string& file);

 private:
  struct Listener;
  void handle(const std::string& server, const HttpRequest& req, HttpResponse& res);
  bool recordPost(const std::string& server, const HttpRequest& req, HttpResponse& res);
  const Fault* matchFault(const std::string& server, const HttpRequest& req);
  std::shared_ptr<BodySource> bodyFor(const std::string& relative, bool substitute);
  std::string substitute(const std::string& text);
  std::string mask(const std::string& line) const;
  void print(const std::string& line);

  std::wstring root_;
  std::map<std::string, std::unique_ptr<LoopbackServer>> servers_;
  mutable std::mutex lock_;
  std::vector<Fault> faults_;
  std::map<size_t, int> faultHits_;  // fault index -> matching requests so far
  std::vector<std::string> lines_;
  std::vector<RecordedPost> posts_;
  std::map<std::string, std::string> md5Cache_;
  std::string salt_;
  std::vector<std::string> secrets_;
  std::function<void(const std::string&)> printer_;
};

}  // namespace maker
