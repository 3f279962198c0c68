// Every reader of outside text (server documents, the answer rule of the fetch chains, the emulator's
// configuration, the XML reader of skins and string bundles) against the same hostile inputs: each
// answers "not usable" and logs why; none may crash, hang or take a prefix for the whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/documents.h"
#include "model/installer_steps.h"
#include "net/fetcher.h"
#include "support.h"
#include "utility/codec.h"
#include "utility/json_text.h"
#include "utility/xml.h"

namespace {

// A reader: true when it took the text as usable.
using Reader = std::function<bool(const std::string&)>;

// Pairs one reader with the log prefix it must write; the test loop at the bottom uses
// depthLimited to pick a text's limitedReason over its jsonReason.
struct ReaderCase {
  const char* name;
  Reader read;
  const wchar_t* logPrefix;  // the start of the line it logs for a refused text
  bool depthLimited = false;  // walks the result recursively afterwards, so it limits the nesting
};

// Each lambda builds fresh output objects on every call and reduces the reader's result to one
// bool. The channel answer counts anything but NotJson as read, and dezarad.config anything but
// kNotObject, so a parsable object with unexpected content still counts as usable here.
std::vector<ReaderCase> jsonReaders() {
  return {
      {"version document",
       [](const std::string& t) {
         documents::Notes notes;
         return documents::parseVersionDocument(t, notes).isObject;
       },
       L"server document not usable: "},
      {"package document",
       [](const std::string& t) {
         documents::LaunchSettings s;
         std::vector<GamePackage> games;
         documents::Notes notes;
         return documents::applyPackageDocument(t, s, games, notes);
       },
       L"server document not usable: "},
      {"channel answer",
       [](const std::string& t) {
         std::wstring openid;
         return documents::parseChannelAnswer(t, openid) != documents::ChannelAnswer::NotJson;
       },
       L"server document not usable: "},
      {"customer document",
       [](const std::string& t) {
         std::wstring error, link;
         documents::Notes notes;
         return documents::applyCustomerDocument(t, "en", error, link, notes);
       },
       L"server document not usable: "},
      {"answer rule of the fetch chains",
       [](const std::string& t) {
         // The outcome holds the text by pointer; t outlives the call because the rule is applied
         // before the lambda returns.
         net::FetchOutcome o;
         o.body = &t;
         return net::bodyIsJsonObject(-3)(o).accepted;
       },
       L"answer not usable: "},
      {"dezarad.config",
       [](const std::string& t) {
         std::string out;
         std::wstring old;
         return install::rewriteChannelOpenId(t, L"42", out, old) != install::ConfigRewrite::kNotObject;
       },
       L"dezarad.config not usable: ", true},
  };
}

// A hostile text with the reason each kind of reader must log. A null limitedReason means
// depth-limited readers expect jsonReason as well; a null jsonReason means plain readers must
// accept the text.
struct HostileText {
  const char* name;
  std::function<std::string()> make;
  const wchar_t* jsonReason;     // what the JSON entry point says; nullptr: the text is usable
  const wchar_t* limitedReason;  // the same for a depth-limited reader
};

// Reserving first avoids repeated reallocation on the million-unit texts, e.g. "{\"a\":" taken
// 1,000,000 times is 5,000,000 bytes.
std::string repeat(const std::string& unit, size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// The texts are built lazily through make, so each multi-megabyte string exists only while its own
// row runs. The lengths passed with embedded NULs count every byte: "{\"code\":200}" is 12, the
// NUL 1 and "{\"x\":1" 6, giving 19. "One level too deep" is 512 brackets inside the outer object,
// so 513 levels.
std::vector<HostileText> hostileJson() {
  const size_t kMillion = 1000000;
  return {
      {"40000 openings (the curl step's crash)", [] { return std::string(40000, '['); }, L"not JSON",
       L"nested deeper than 512 levels"},
      {"a million array openings", [=] { return std::string(kMillion, '['); }, L"not JSON",
       L"nested deeper than 512 levels"},
      {"a million object openings", [=] { return repeat("{\"a\":", kMillion); }, L"not JSON",
       L"nested deeper than 512 levels"},
      {"a million levels, closed, in an object",
       [=] { return "{\"code\":\"x\",\"a\":" + std::string(kMillion, '[') + std::string(kMillion, ']') + "}"; },
       nullptr, L"nested deeper than 512 levels"},
      {"one level too deep for a writer",
       [] { return "{\"channelOpenId\":\"1\",\"a\":" + std::string(512, '[') + std::string(512, ']') + "}"; },
       nullptr, L"nested deeper than 512 levels"},
      {"truncated", [] { return std::string("{\"code\": 200, \"data\": {\"vuz4\": {\"ver\": \"4.1\""); }, L"not JSON",
       nullptr},
      {"truncated in a string", [] { return std::string("{\"code\": \"20"); }, L"not JSON", nullptr},
      {"NUL after a whole object", [] { return std::string("{\"code\":200}\0{\"x\":1", 19); },
       L"contains a NUL character", nullptr},
      {"NUL inside a string", [] { return std::string("{\"code\":\"2\0\"}", 13); }, L"contains a NUL character",
       nullptr},
      {"17 MiB", [] { return "{\"x\":\"" + std::string(17u * 1024u * 1024u, 'a') + "\"}"; },
       L"larger than 16777216 bytes", nullptr},
      {"trailing text", [] { return std::string("{\"code\":200} trailing"); }, L"not JSON", nullptr},
      {"empty", [] { return std::string(); }, L"not JSON", nullptr},
  };
}

}  // namespace

TEST(HostileText, EveryJsonReaderRefusesEveryHostileTextAndLogsWhy) {
  for (const HostileText& h : hostileJson()) {
    const std::string text = h.make();
    for (const ReaderCase& r : jsonReaders()) {
      SCOPED_TRACE(std::string(r.name) + " / " + h.name);
      // Example: for "a million levels, closed", dezarad.config must report "nested deeper than
      // 512 levels", while the version document gets nullptr and must read the text.
      const wchar_t* reason = r.depthLimited && h.limitedReason ? h.limitedReason : h.jsonReason;
      // A new capture for each reader and text pair, so contains() sees only the lines of this one
      // call.
      testsupport::LogCapture log;
      if (!reason) {
        EXPECT_TRUE(r.read(text)) << log.dump();  // deep but whole: the iterative parser reads it
        EXPECT_FALSE(log.contains(L"not usable")) << log.dump();
        continue;
      }
      // The expected line is prefix plus reason, e.g. "server document not usable: not JSON".
      EXPECT_FALSE(r.read(text));
      EXPECT_TRUE(log.contains(std::wstring(r.logPrefix) + reason)) << log.dump();
    }
  }
}

TEST(HostileText, LimitsLeaveRoomForEveryUsableText) {
  // The boundaries from the usable side: exactly 512 levels and exactly 16 MiB are read.
  const std::string deepest =
      "{\"channelOpenId\":\"1\",\"a\":" + std::string(511, '[') + std::string(511, ']') + "}";
  // The base text is 27 bytes. Inserting at size() - 2 puts the 'a's between the two quotes of
  // "x", so the text stays valid JSON and grows to exactly kMaxJsonBytes.
  std::string largest = "{\"channelOpenId\":\"1\",\"x\":\"\"}";
  largest.insert(largest.size() - 2, std::string(utility::kMaxJsonBytes - largest.size(), 'a'));
  ASSERT_EQ(largest.size(), utility::kMaxJsonBytes);
  // deepest is 511 brackets inside the outer object, i.e. 512 levels. Together with largest, it
  // checks that both limits are inclusive.
  for (const std::string* text : std::vector<const std::string*>{&deepest, &largest}) {
    for (const ReaderCase& r : jsonReaders()) {
      SCOPED_TRACE(r.name);
      testsupport::LogCapture log;
      EXPECT_TRUE(r.read(*text)) << log.dump();
      EXPECT_FALSE(log.contains(L"not usable"));
    }
  }
}

TEST(HostileText, TheEntryPointNamesEachProblem) {
  // With an explicit depth limit, 600 levels give tooDeep and leave doc null. Called without that
  // argument, parseJson reads the same text. doc is also null after a notJson failure.
  rapidjson::Document doc;
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_EQ(utility::parseJson(deep, doc, utility::kMaxJsonDepth), utility::JsonProblem::tooDeep);
  EXPECT_TRUE(doc.IsNull());
  EXPECT_EQ(utility::parseJson(deep, doc), utility::JsonProblem::none);
  EXPECT_EQ(utility::parseJson(std::string("[1]\0", 4), doc), utility::JsonProblem::nulCharacter);
  EXPECT_EQ(utility::parseJson(std::string(utility::kMaxJsonBytes + 1, ' '), doc), utility::JsonProblem::tooLarge);
  EXPECT_EQ(utility::parseJson("[1,", doc), utility::JsonProblem::notJson);
  EXPECT_TRUE(doc.IsNull());
  ASSERT_EQ(utility::parseJson("[[1],{\"k\":\"v\"}]", doc), utility::JsonProblem::none);
  ASSERT_TRUE(doc.IsArray());
  EXPECT_EQ(doc[0][0].GetInt(), 1);
  EXPECT_STREQ(doc[1]["k"].GetString(), "v");
}

// errorFragment only has to occur somewhere in doc.error(), not match it whole.
struct HostileXml {
  const char* name;
  std::function<std::wstring()> make;
  const wchar_t* errorFragment;
};

TEST(HostileText, TheXmlReaderRefusesEveryHostileTextWithItsReason) {
  const size_t kMillion = 1000000;
  auto repeatW = [](const std::wstring& unit, size_t times) {
    std::wstring s;
    s.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
  };
  // The self-closing siblings keep the depth at one, so the failure comes from the root never
  // being closed. In the NUL case, "<a>x" is four characters, which puts the NUL at offset 4.
  const std::vector<HostileXml> cases = {
      {"a million openings", [&] { return repeatW(L"<a>", kMillion); }, L"nested too deeply"},
      {"a million levels, closed", [&] { return repeatW(L"<a>", kMillion) + repeatW(L"</a>", kMillion); },
       L"nested too deeply"},
      {"a million self-closing siblings are fine, but not unended",
       [&] { return L"<r>" + repeatW(L"<b/>", kMillion); }, L"not ended"},
      {"truncated", [] { return std::wstring(L"<Window><Button name=\"x\""); }, L"unterminated"},
      {"NUL character", [] { return std::wstring(L"<a>x\0y</a>", 10); }, L"NUL character at offset 4 not allowed"},
      {"17 MiB", [] { return L"<a>" + std::wstring(17u * 1024u * 1024u, L'x') + L"</a>"; },
       L"Document larger than 16777216 characters"},
  };
  for (const HostileXml& c : cases) {
    SCOPED_TRACE(c.name);
    utility::XmlDocument doc;
    EXPECT_FALSE(doc.parse(c.make()));
    EXPECT_NE(doc.error().find(c.errorFragment), std::wstring::npos) << utility::toNarrow(doc.error());
  }
  // The usable side of the depth limit.
  utility::XmlDocument doc;
  // Exactly kMaxDepth levels, opened and closed, must parse; only going deeper is refused.
  EXPECT_TRUE(doc.parse(repeatW(L"<a>", utility::XmlDocument::kMaxDepth) +
                        repeatW(L"</a>", utility::XmlDocument::kMaxDepth)))
      << utility::toNarrow(doc.error());
}
