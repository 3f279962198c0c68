/*
 * Parses JSON text from outside the program into a rapidjson document: a size check, then a NUL
 * check, then rapidjson's iterative reader, whose events pass through a depth-counting handler
 * before they reach the document. parseJson does the work. parseJsonLogged adds a log line worded
 * by jsonProblemText. isJsonObjectText parses into a throwaway document and tests for an object.
 * On any problem the document ends up null, so callers never see a half-built tree.
 */
#include "utility/json_text.h"

#include <cstring>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "utility/log.h"

namespace utility {

namespace {

// Forwards the reader's events to the document and refuses to nest deeper than the limit, so that
// neither the document's later users (writers, copies) nor anything else recurses without bound.
class DepthLimit {
 public:
  DepthLimit(rapidjson::Document& doc, unsigned maxDepth) : doc_(doc), maxDepth_(maxDepth) {}

  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned i) { return doc_.Uint(i); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t i) { return doc_.Uint64(i); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc_.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc_.String(s, n, copy); }
  bool StartObject() { return enter() && doc_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc_.Key(s, n, copy); }
  // No check is needed before the decrement: a refused Start ends the parse, so the reader only
  // calls End after a Start that enter accepted.
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return doc_.EndObject(members);
  }
  bool StartArray() { return enter() && doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return doc_.EndArray(elements);
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  // Counts each object or array as it opens. With a limit of 2, the third nested Start brings
  // depth to 3, sets tooDeep_ and returns false, which stops the reader. kAnyJsonDepth (0)
  // switches the test off, since 1 > 0 would otherwise reject every container.
  bool enter() {
    if (++depth_ > maxDepth_ && maxDepth_ != kAnyJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }

  rapidjson::Document& doc_;
  const unsigned maxDepth_;
  unsigned depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

JsonProblem parseJson(const std::string& text, rapidjson::Document& doc, unsigned maxDepth) {
  // Cleared first, so that the early returns for size or NUL also leave the document null.
  doc.SetNull();
  if (text.size() > kMaxJsonBytes) return JsonProblem::tooLarge;
  // The reader takes a NUL as the end of the text, so "{}\0anything" would pass as "{}".
  if (std::memchr(text.data(), 0, text.size())) return JsonProblem::nulCharacter;
  JsonProblem problem = JsonProblem::none;
  auto generator = [&](rapidjson::Document& target) {
    DepthLimit limit(target, maxDepth);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    // The iterative flag keeps the nesting off the call stack, and the DepthLimit handler is what
    // caps it.
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, limit);
    if (result) return true;
    // A refused StartObject or StartArray also shows up as a failed parse; tooDeep tells that case
    // apart from malformed text.
    problem = limit.tooDeep() ? JsonProblem::tooDeep : JsonProblem::notJson;
    return false;
  };
  doc.Populate(generator);
  // The document is null after every problem, whatever Populate left behind.
  if (problem != JsonProblem::none) doc.SetNull();
  return problem;
}

const wchar_t* jsonProblemText(JsonProblem problem) {
  switch (problem) {
    case JsonProblem::none: return L"none";
    case JsonProblem::tooLarge: return L"larger than 16777216 bytes";
    case JsonProblem::nulCharacter: return L"contains a NUL character";
    case JsonProblem::tooDeep: return L"nested deeper than 512 levels";
    case JsonProblem::notJson: return L"not JSON";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return L"not JSON";
}

bool parseJsonLogged(const std::string& text, rapidjson::Document& doc, const char* function, int line,
                     const wchar_t* what, unsigned maxDepth) {
  const JsonProblem problem = parseJson(text, doc, maxDepth);
  if (problem == JsonProblem::none) return true;
  common::logFormat(function, line, L"%s not usable: %s", what, jsonProblemText(problem));
  return false;
}

bool isJsonObjectText(const std::string& text) {
  rapidjson::Document doc;
  // No maxDepth is passed, so nesting is unlimited here; the iterative reader still keeps deep
  // input off the stack.
  return parseJson(text, doc) == JsonProblem::none && doc.IsObject();
}

}  // namespace utility
