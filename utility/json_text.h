// The one way into JSON text that comes from outside the program (server answers, the emulator's
// configuration, local files): at most kMaxJsonBytes, no NUL character, parsed iteratively so that
// no input can exhaust the stack. A caller that walks the result recursively afterwards (a writer)
// also limits the nesting (kMaxJsonDepth). Callers still test the type of every value before they
// read it.
#pragma once
#include <cstddef>
#include <string>

#include <rapidjson/document.h>

namespace utility {

constexpr size_t kMaxJsonBytes = 16u * 1024u * 1024u;
constexpr unsigned kMaxJsonDepth = 512;
constexpr unsigned kAnyJsonDepth = 0;

enum class JsonProblem { none, tooLarge, nulCharacter, tooDeep, notJson };

// Parses `text` into `doc` within the limits above and at most `maxDepth` levels deep (kAnyJsonDepth:
// no limit); `doc` is left null unless the result is none.
JsonProblem parseJson(const std::string& text, rapidjson::Document& doc, unsigned maxDepth = kAnyJsonDepth);

// The words a log line uses for a problem ("larger than 16777216 bytes", ...).
const wchar_t* jsonProblemText(JsonProblem problem);

// parseJson, and on a problem logs "<what> not usable: <problem>" under `function`.
bool parseJsonLogged(const std::string& text, rapidjson::Document& doc, const char* function, int line,
                     const wchar_t* what, unsigned maxDepth = kAnyJsonDepth);

// True when `text` parses within the limits to a JSON object (no log line).
bool isJsonObjectText(const std::string& text);

}  // namespace utility
