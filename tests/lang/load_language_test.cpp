/*
 * Tests DownloaderModel::loadLanguage on XML string bundles. Each case first loads a one-string
 * bundle holding kept=old, then loads the case's text, and compares both the model's whole string
 * map and the log lines that second call writes. A failed load leaves the earlier strings
 * untouched, while a successful one adds to them instead of replacing them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/downloader_model.h"
#include "support.h"

namespace {

using Strings = std::map<std::wstring, std::wstring>;

// line is the source line the logger records, so moving the logging statements in loadLanguage
// means updating these cases.
struct LogExpect {
  int line;
  std::wstring text;  // whole text, or its start when `prefix`
  bool prefix;
};

struct BundleCase {
  const char* name;
  std::wstring text;
  bool result;
  Strings after;  // the string table afterwards (it starts with {"kept": "old"})
  std::vector<LogExpect> logs;
};

const std::wstring kDecl = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

std::wstring lengthLine(const std::wstring& text) { return L"load language length " + std::to_wstring(text.size()); }

}  // namespace

TEST(LoadLanguage, BundleCases) {
  // Only String elements, matched with exact case, that have a non-empty id and a non-empty text
  // are kept. Entities are decoded and a later duplicate id wins, which leaves three entries in
  // after.
  const std::wstring good = kDecl +
                            L"<StringBundle ver=\"100\">\r\n"
                            L"  <String id=\"sure\">Sure</String>\r\n"
                            L"  <String>no id</String>\r\n"
                            L"  <String id=\"\">empty id</String>\r\n"
                            L"  <String id=\"empty\"></String>\r\n"
                            L"  <Other id=\"other\">other</Other>\r\n"
                            L"  <string id=\"lower\">case counts</string>\r\n"
                            L"  <String id=\"kept\">new</String>\r\n"
                            L"  <String id=\"esc\">A &amp; B &lt;u&gt;</String>\r\n"
                            L"  <String id=\"sure\">Sure again</String>\r\n"
                            L"</StringBundle>\r\n";
  const std::wstring notXml = L"id=sure\tSure";
  const std::wstring unclosed = kDecl + L"<StringBundle ver=\"100\"><String id=\"a\">A</String>";
  const std::wstring noRoot = kDecl + L"<!-- nothing -->\r\n";
  const std::wstring otherRoot = L"<Other><String id=\"x\">X</String></Other>";
  // otherRoot shows that the root's name is not checked: its String children are stored all the
  // same.
  const BundleCase cases[] = {
      {"strings with an id and a text are stored, a later one replaces", good, true,
       {{L"kept", L"new"}, {L"sure", L"Sure again"}, {L"esc", L"A & B <u>"}},
       {{1733, lengthLine(good), false}}},
      {"not XML", notXml, false, {{L"kept", L"old"}},
       {{1733, lengthLine(notXml), false},
        {1736, L"language load from string error. length:" + std::to_wstring(notXml.size()) + L", error:", true}}},
      {"an unclosed root", unclosed, false, {{L"kept", L"old"}},
       {{1733, lengthLine(unclosed), false},
        {1736, L"language load from string error. length:" + std::to_wstring(unclosed.size()) + L", error:", true}}},
      {"an empty text", L"", false, {{L"kept", L"old"}},
       {{1733, L"load language length 0", false}, {1736, L"language load from string error. length:0, error:", true}}},
      {"no root element", noRoot, false, {{L"kept", L"old"}},
       {{1733, lengthLine(noRoot), false}, {1742, L"load language error. root is null", false}}},
      {"a root of another name still counts", otherRoot, true, {{L"kept", L"old"}, {L"x", L"X"}},
       {{1733, lengthLine(otherRoot), false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloaderModel model;
    ASSERT_TRUE(model.loadLanguage(L"<StringBundle ver=\"100\"><String id=\"kept\">old</String></StringBundle>"));
    // Capturing starts after the seeding load, so only the tested call's lines are counted.
    testsupport::LogCapture log;
    EXPECT_EQ(model.loadLanguage(c.text), c.result);
    EXPECT_TRUE(model.languageStrings() == c.after);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), c.logs.size()) << log.dump();
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].function, "DownloaderModel::loadLanguage");
      EXPECT_EQ(lines[i].line, c.logs[i].line);
      if (c.logs[i].prefix) {
        // rfind from position 0 is a starts-with test, and the remainder must be the parser's
        // error code: digits, with an optional minus sign.
        ASSERT_EQ(lines[i].text.rfind(c.logs[i].text, 0), 0u) << log.dump();
        // The error code follows as a number.
        std::wstring rest = lines[i].text.substr(c.logs[i].text.size());
        EXPECT_FALSE(rest.empty());
        EXPECT_EQ(rest.find_first_not_of(L"-0123456789"), std::wstring::npos) << log.dump();
      } else {
        EXPECT_EQ(lines[i].text, c.logs[i].text) << log.dump();
      }
    }
  }
}
