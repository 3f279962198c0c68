/*
 * Serves a local fixture tree over loopback HTTP, one listener per server name, each routing every
 * request into handle. handle takes the first matching fault, answers with its status if it has
 * one, records collection and analytics posts, and otherwise serves <root>\<server>\<path> either
 * as stored bytes or as a generated body from a .gen file, with the fault's options. The fault
 * list, hit counts, request lines, posts and MD5 cache are shared by the listeners' threads and
 * guarded by lock_. parseFaults turns JSON into Fault values for addFault.
 */
#include "tools/maker_server/maker_site.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "model/package_checksum.h"
#include "telemetry/report_format.h"

namespace maker {

namespace {

constexpr char kCollectionPath[] = "/collection/biz/upload";
constexpr char kAnalyticsPath[] = "/mp/collect";
constexpr size_t kMaxFixtureBytes = 64u * 1024u * 1024u;  // a stored fixture is read whole

// Each char becomes one wchar_t with the same value, so only ASCII text keeps its meaning.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool readWhole(const std::wstring& path, std::string& out) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && out.size() <= kMaxFixtureBytes) out.append(buf, n);
  std::fclose(f);
  return out.size() <= kMaxFixtureBytes;
}

// A request path as a relative fixture path; false for anything that could leave the server's folder.
bool safeRelative(const std::string& path, std::string& out) {
  // "/" alone and anything not starting with "/" are refused; "/a/b" gives "a/b".
  if (path.size() < 2 || path[0] != '/') return false;
  out = path.substr(1);
  if (out.find('\\') != std::string::npos || out.find(':') != std::string::npos) return false;
  size_t pos = 0;
  // Every "/"-separated part must be non-empty and not "." or "..", so "a//b" and a trailing "a/"
  // (an empty last part) are both refused.
  while (pos <= out.size()) {
    size_t end = out.find('/', pos);
    if (end == std::string::npos) end = out.size();
    std::string part = out.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    pos = end + 1;
  }
  return true;
}

// Stored bytes followed by the pattern up to `size`.
class PaddedBody : public BodySource {
 public:
  PaddedBody(std::string prefix, int64_t size) : prefix_(std::move(prefix)), size_(size) {}
  int64_t size() const override { return size_; }
  void read(int64_t offset, char* out, size_t n) const override {
    // Bytes past the prefix come from patternByte at their absolute offset, e.g. a 4-byte read at
    // offset 10 over a 12-byte prefix gives prefix[10], prefix[11], patternByte(12),
    // patternByte(13).
    for (size_t i = 0; i < n; ++i) {
      int64_t at = offset + static_cast<int64_t>(i);
      out[i] = at < static_cast<int64_t>(prefix_.size()) ? prefix_[static_cast<size_t>(at)] : patternByte(at);
    }
  }

 private:
  std::string prefix_;
  int64_t size_;
};

// A missing member or one that is not an int64, such as 1.5 or "5", gives the fallback.
int64_t intMember(const rapidjson::Value& o, const char* name, int64_t fallback) {
  auto it = o.FindMember(name);
  return it != o.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : fallback;
}
bool boolMember(const rapidjson::Value& o, const char* name) {
  auto it = o.FindMember(name);
  return it != o.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}
// Copies with the stored length, so embedded NUL characters are kept; a missing or non-string
// member gives "".
std::string stringMember(const rapidjson::Value& o, const char* name) {
  auto it = o.FindMember(name);
  return it != o.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                      : std::string();
}

}  // namespace

bool parseFaults(const std::string& json, std::vector<Fault>& out, std::string& error) {
  rapidjson::Document doc;
  // Iterative parsing keeps deeply nested input from growing the call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    error = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError());
    return false;
  }
  if (!doc.IsArray()) {
    error = "not an array of faults";
    return false;
  }
  // Faults are appended to out; on an error, the faults already parsed stay in it.
  for (const auto& v : doc.GetArray()) {
    if (!v.IsObject()) {
      error = "a fault is not an object";
      return false;
    }
    Fault f;
    f.server = stringMember(v, "server");
    f.path = stringMember(v, "path");
    if (f.path.empty()) {
      error = "a fault without \"path\"";
      return false;
    }
    f.userAgent = stringMember(v, "user_agent");
    // The fallbacks equal Fault's initializers, so an absent member leaves a field as a default
    // Fault has it.
    f.firstRequests = static_cast<int>(intMember(v, "first", 0));
    f.status = static_cast<int>(intMember(v, "status", 0));
    f.body = stringMember(v, "body");
    f.noLength = boolMember(v, "no_length");
    f.chunked = boolMember(v, "chunked");
    f.ignoreRange = boolMember(v, "ignore_range");
    f.rangeShift = intMember(v, "range_shift", 0);
    f.stallAfter = intMember(v, "stall_after", -1);
    f.stallMs = static_cast<unsigned>(intMember(v, "stall_ms", 60000));
    f.closeAfter = intMember(v, "close_after", -1);
    f.resetAfter = intMember(v, "reset_after", -1);
    f.corruptAt = intMember(v, "corrupt_at", -1);
    f.delayMs = static_cast<unsigned>(intMember(v, "delay_ms", 0));
    f.blockDelayMs = static_cast<unsigned>(intMember(v, "block_delay_ms", 0));
    f.blockBytes = static_cast<unsigned>(intMember(v, "block_bytes", 64 * 1024));
    out.push_back(f);
  }
  return true;
}

MakerServer::MakerServer(std::wstring fixtureRoot) : root_(std::move(fixtureRoot)) {
  // A trailing separator lets bodyFor join root_ and a relative path directly; an empty root stays
  // empty, so paths are relative to the working directory.
  if (!root_.empty() && root_.back() != L'\\' && root_.back() != L'/') root_ += L'\\';
}

MakerServer::~MakerServer() { stop(); }

bool MakerServer::start(const std::vector<std::pair<std::string, int>>& servers) {
  for (const auto& s : servers) {
    auto listener = std::make_unique<LoopbackServer>();
    const std::string name = s.first;
    // name is captured by value, so each listener's requests carry their own server name into
    // handle.
    listener->onOther([this, name](const HttpRequest& req, HttpResponse& res) { handle(name, req, res); });
    // The line is stored under the lock but printed outside it, so a slow printer does not hold up
    // the other listeners.
    listener->setObserver([this, name](const HttpRequest& req) {
      std::string line = "[" + name + "] " + mask(req.requestLine);
      {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
      }
      print(line + "  (User-Agent: " + req.header("User-Agent") + ")");
    });
    // Listeners started before the failing one stay in servers_.
    if (!listener->start(s.second)) {
      print("[" + name + "] cannot listen on port " + std::to_string(s.second));
      return false;
    }
    servers_[name] = std::move(listener);
  }
  return true;
}

void MakerServer::stop() {
  for (auto& s : servers_) s.second->stop();
}

std::string MakerServer::origin(const std::string& server) const {
  auto it = servers_.find(server);
  return it == servers_.end() ? std::string() : it->second->url("");
}

std::wstring MakerServer::worigin(const std::string& server) const { return widen(origin(server)); }

LoopbackServer* MakerServer::server(const std::string& name) const {
  auto it = servers_.find(name);
  return it == servers_.end() ? nullptr : it->second.get();
}

std::vector<std::string> MakerServer::serverNames() const {
  std::vector<std::string> names;
  for (const auto& s : servers_) names.push_back(s.first);
  return names;
}

void MakerServer::addFault(const Fault& fault) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_.push_back(fault);
}

void MakerServer::clearFaults() {
  std::lock_guard<std::mutex> guard(lock_);
  faults_.clear();
  faultHits_.clear();
}

std::vector<std::string> MakerServer::requestLines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_;
}

std::vector<RecordedPost> MakerServer::posts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return posts_;
}

void MakerServer::releaseStalls() {
  for (auto& s : servers_) s.second->releaseStalls();
}

void MakerServer::print(const std::string& line) {
  if (printer_) printer_(line);
}

std::string MakerServer::mask(const std::string& line) const {
  std::string out = line;
  for (const std::string& secret : secrets_) {
    if (secret.empty()) continue;
    // Every occurrence is replaced, with the search resuming at the replacement's position.
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at))
      out.replace(at, secret.size(), "***");
  }
  // Whatever the profile, an api_secret in a query is never shown.
  size_t key = out.find("api_secret=");
  // 11 is the length of "api_secret="; only the first one is masked, up to the next "&" or space,
  // e.g. "GET /mp/collect?api_secret=abc&x=1 HTTP/1.1" becomes "...api_secret=***&x=1 ...".
  if (key != std::string::npos) {
    size_t from = key + 11;
    size_t end = out.find_first_of("& ", from);
    if (end == std::string::npos) end = out.size();
    out.replace(from, end - from, "***");
  }
  return out;
}

const Fault* MakerServer::matchFault(const std::string& server, const HttpRequest& req) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::string agent = req.header("User-Agent");
  for (size_t i = 0; i < faults_.size(); ++i) {
    const Fault& f = faults_[i];
    if (!f.server.empty() && f.server != server) continue;
    if (f.path != req.path) continue;
    // A prefix match: "Orvane" catches "Orvane/9.0" but not a shorter agent "Orv".
    if (!f.userAgent.empty() && agent.compare(0, f.userAgent.size(), f.userAgent) != 0) continue;
    // The hit is counted before the limit check, so with first = 2 the third match passes on to
    // later faults in the list.
    int hits = ++faultHits_[i];
    if (f.firstRequests > 0 && hits > f.firstRequests) continue;
    return &f;
  }
  return nullptr;
}

std::string MakerServer::substitute(const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    // A "{{" with no later "}}" ends the scan and the rest is copied as is.
    size_t open = text.find("{{", pos);
    size_t close = open == std::string::npos ? std::string::npos : text.find("}}", open);
    if (close == std::string::npos) break;
    out.append(text, pos, open - pos);
    std::string token = text.substr(open + 2, close - open - 2);
    if (token.compare(0, 7, "origin:") == 0) {
      out += origin(token.substr(7));
    } else if (token.compare(0, 4, "md5:") == 0) {
      // The MD5 is of the file's stored bytes without substitution, which is also why md5Of's
      // bodyFor call cannot recurse back into substitute.
      out += md5Of(token.substr(4));
    } else {
      // An unknown token such as "{{x}}" is kept verbatim, braces included.
      out.append(text, open, close + 2 - open);
    }
    pos = close + 2;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::shared_ptr<BodySource> MakerServer::bodyFor(const std::string& relative, bool substituteText) {
  std::wstring path = root_ + widen(relative);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  std::string bytes;
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) && readWhole(path, bytes))
    return makeStringBody(substituteText ? substitute(bytes) : bytes);
  if (!readWhole(path + L".gen", bytes)) return nullptr;
  char* end = nullptr;
  // The .gen text is a decimal size then an optional file name, e.g. "1048576 head.bin"; no number
  // or a negative one gives no body.
  long long size = std::strtoll(bytes.c_str(), &end, 10);
  if (end == bytes.c_str() || size < 0) return nullptr;
  std::string name(end);
  name.erase(0, name.find_first_not_of(" \t\r\n"));
  name.erase(name.find_last_not_of(" \t\r\n") + 1);
  std::string prefix;
  if (!name.empty()) {
    std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    // The name must be a plain file in the .gen file's own folder; separators, drive colons and
    // ".." are refused.
    if (name.find_first_of("/\\:") != std::string::npos || name == ".." || !readWhole(folder + widen(name), prefix))
      return nullptr;
    // The prefix never makes the body longer than the stated size; size 0 gives an empty body.
    if (static_cast<long long>(prefix.size()) > size) prefix.resize(static_cast<size_t>(size));
  }
  return std::make_shared<PaddedBody>(prefix, size);
}

std::string MakerServer::md5Of(const std::string& file) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Looked up under the lock, but hashed without it, so two threads may both hash the same file
    // and store the same result.
    auto it = md5Cache_.find(file);
    if (it != md5Cache_.end()) return it->second;
  }
  std::string relative;
  // The leading "/" lets safeRelative check the file name with the same rules as a request path.
  if (!safeRelative("/" + file, relative)) return std::string();
  std::shared_ptr<BodySource> body = bodyFor(relative, false);
  if (!body) return std::string();
  checksum::Md5Stream md5;
  std::string block;
  // Hashing in blocks of at most 1 MiB keeps memory bounded for large generated bodies.
  for (int64_t pos = 0; pos < body->size();) {
    size_t n = static_cast<size_t>(std::min<int64_t>(body->size() - pos, 1 << 20));
    block.resize(n);
    body->read(pos, &block[0], n);
    md5.update(block.data(), n);
    pos += static_cast<int64_t>(n);
  }
  std::string hex = md5.finish();
  std::lock_guard<std::mutex> guard(lock_);
  md5Cache_[file] = hex;
  return hex;
}

bool MakerServer::recordPost(const std::string& server, const HttpRequest& req, HttpResponse& res) {
  // Matched by method and path only, on whichever server receives it.
  const bool collection = req.path == kCollectionPath;
  if (req.method != "POST" || (!collection && req.path != kAnalyticsPath)) return false;
  RecordedPost post;
  post.server = server;
  post.requestLine = mask(req.requestLine);
  post.body = req.body;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(req.body.data(), req.body.size());
  const rapidjson::Value* events = nullptr;
  if (!doc.HasParseError()) {
    // A report body must be a JSON array of events; an analytics body must be an object with an
    // "events" array; anything else records no events.
    if (collection && doc.IsArray()) {
      events = &doc;
    } else if (!collection && doc.IsObject()) {
      auto it = doc.FindMember("events");
      if (it != doc.MemberEnd() && it->value.IsArray()) events = &it->value;
    }
  }
  size_t count = 0;
  if (events) {
    for (const auto& e : events->GetArray()) {
      ++count;
      // A non-object event is listed as "?", an object without the key as "".
      post.eventKeys.push_back(e.IsObject() ? stringMember(e, collection ? "eventKey" : "name") : std::string("?"));
    }
  }
  std::string summary = "[" + server + "] " + (collection ? "report" : "analytics") + " events:";
  for (const auto& k : post.eventKeys) summary += " " + k;
  if (collection) {
    const std::string timestamp = req.header("timestamp"), signature = req.header("signature");
    // The check needs both headers; a non-numeric timestamp parses as 0, and the signature covers
    // salt, timestamp and event count.
    post.signatureChecked = !timestamp.empty() && !signature.empty();
    if (post.signatureChecked) {
      long long t = std::strtoll(timestamp.c_str(), nullptr, 10);
      post.signatureOk = signature == telemetry::signature(salt_, t, count);
    }
    summary += post.signatureOk ? "  (signature ok)" : post.signatureChecked ? "  (signature WRONG)" : "  (unsigned)";
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    posts_.push_back(post);
  }
  print(summary);
  // Reports get a JSON success body; analytics posts get an empty 204.
  if (collection)
    res.send(200, "{\"code\":200,\"msg\":\"success\"}", "application/json");
  else
    res.sendHead(204, {});
  return true;
}

void MakerServer::handle(const std::string& server, const HttpRequest& req, HttpResponse& res) {
  // The fault is copied at once and a request without one uses a default Fault, whose options
  // serve the file normally.
  const Fault* fault = matchFault(server, req);
  Fault f = fault ? *fault : Fault();
  if (f.delayMs > 0) Sleep(f.delayMs);
  // A status fault answers before posts are recorded, so a fault on a post path keeps that post
  // out of posts_.
  if (f.status != 0) {
    if (f.noLength) {
      res.sendHead(f.status, {{"Content-Type", "text/html"}});
      res.write(f.body);
    } else {
      res.send(f.status, f.body);
    }
    return;
  }
  if (recordPost(server, req, res)) return;
  std::string relative;
  std::shared_ptr<BodySource> body;
  // Files are looked up under the receiving server's own folder, with substitution of "{{...}}"
  // tokens.
  if (safeRelative(req.path, relative)) body = bodyFor(server + "/" + relative, true);
  if (!body) {
    res.send(404, "<html><body>not found</body></html>");
    return;
  }
  ServeOptions options;
  options.sendLength = !f.noLength;
  options.chunked = f.chunked;
  options.honourRange = !f.ignoreRange;
  options.contentRangeShift = f.rangeShift;
  options.stallAfter = f.stallAfter;
  options.stallLimitMs = f.stallMs;
  options.corruptAt = f.corruptAt;
  options.blockDelayMs = f.blockDelayMs;
  options.blockBytes = f.blockBytes;
  // When both are set, a reset takes precedence over an orderly close.
  if (f.resetAfter >= 0) {
    options.dropAfter = f.resetAfter;
    options.dropWithReset = true;
  } else {
    options.dropAfter = f.closeAfter;
  }
  const std::string& name = req.path;
  // Only paths ending in ".exe" are sent as octet-stream; every other body is labelled JSON.
  options.contentType = name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0
                            ? "application/octet-stream"
                            : "application/json";
  serveBody(body, options)(req, res);
}

}  // namespace maker
