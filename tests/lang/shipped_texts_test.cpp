// The texts the installer ships: the language table and the string bundles as packed into the skin
// archive (resource 129), checked for every id of config/text_ids.h in every language.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config_imp.h"
#include "config/deployment.h"
#include "config/language_resources.h"
#include "config/language_tables.h"
#include "config/text_ids.h"
#include "model/downloader_model.h"
#include "support.h"
#include "utility/archive.h"
#include "utility/codec.h"
#include "utility/xml.h"

namespace {

std::string narrow(const std::wstring& w) { return utility::toUtf8(w); }

std::wstring hostPath(const char* unixPath) {
  std::wstring p = L"Z:";
  for (const char* c = unixPath; *c; ++c) p += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return p;
}

const std::vector<std::wstring>& textIds() {
  static const std::vector<std::wstring> ids(std::begin(config::kTextIds), std::end(config::kTextIds));
  return ids;
}

const std::vector<std::wstring>& locales() {
  static const std::vector<std::wstring> l(std::begin(config::kTableLocales), std::end(config::kTableLocales));
  return l;
}

// The skin archive embedded in this test program, opened once.
const utility::SevenZipArchive& skin() {
  static utility::SevenZipArchive* archive = [] {
    auto* a = new utility::SevenZipArchive();
    const void* data = nullptr;
    size_t size = 0;
    // A skin that does not open reads as empty, which the tests report.
    if (utility::loadResource(129, L"ZIPRES", data, size)) (void)a->open(data, size);
    return a;
  }();
  return *archive;
}

std::string entry(const std::wstring& name) {
  std::string bytes;
  config::readArchiveEntry(skin(), name, bytes);
  return bytes;
}

using Rows = std::vector<std::vector<std::wstring>>;

// Splits table bytes into lines (CR LF) and cells (TAB), independently of the program's loader.
Rows splitTable(const std::string& bytes) {
  Rows rows;
  std::wstring text = utility::utf8ToWide(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    std::vector<std::wstring> cells;
    std::wstring line = text.substr(start, end - start);
    size_t c = 0;
    for (;;) {
      size_t tab = line.find(L'\t', c);
      cells.push_back(line.substr(c, tab == std::wstring::npos ? std::wstring::npos : tab - c));
      if (tab == std::wstring::npos) break;
      c = tab + 1;
    }
    rows.push_back(cells);
    start = end + 2;
  }
  return rows;
}

// id -> texts (one per locale, in the table's order) of the packed table.
struct ShippedTable {
  Rows rows;
  std::map<std::wstring, std::vector<std::wstring>> texts;
  size_t column(const std::wstring& locale) const {
    auto it = std::find(locales().begin(), locales().end(), locale);
    return static_cast<size_t>(it - locales().begin());
  }
  const std::wstring& text(const std::wstring& id, const std::wstring& locale) const {
    return texts.at(id).at(column(locale));
  }
};

const ShippedTable& shipped() {
  static ShippedTable* t = [] {
    auto* s = new ShippedTable();
    s->rows = splitTable(entry(config::kLanguageTableFile));
    for (size_t i = 2; i < s->rows.size(); ++i)
      if (s->rows[i].size() > 2) s->texts[s->rows[i][1]].assign(s->rows[i].begin() + 2, s->rows[i].end());
    return s;
  }();
  return *t;
}

size_t countOf(const std::wstring& text, const std::wstring& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::wstring::npos; p = text.find(part, p + part.size())) ++n;
  return n;
}

// ---- scripts ----------------------------------------------------------------------------------

enum Script { Latin, Han, Kana, Hangul, Thai, Cyrillic, Arabic, Other, Neutral };

Script scriptOf(wchar_t c) {
  if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) return Latin;
  if ((c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF)) return Latin;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return Han;
  if (c >= 0x3040 && c <= 0x30FF && c != 0x30FB) return Kana;
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return Hangul;
  if (c >= 0x0E00 && c <= 0x0E7F) return Thai;
  if (c >= 0x0400 && c <= 0x04FF) return Cyrillic;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return Arabic;
  if (c >= 0x0370 && c <= 0x1FFF) return Other;  // letters of scripts no column uses
  return Neutral;                                // digits, blanks, punctuation, joiners
}

struct ScriptRule {
  Script required;               // at least one letter of it
  std::set<Script> allowed;      // letters of other scripts that may appear
  std::wstring forbidden;        // letters of a neighbouring language
  bool nonAsciiLetter = false;   // at least one accented Latin letter
};

// Latin may appear in every language (product and system names: "Orvane", "Windows", "SSD").
ScriptRule ruleFor(const std::wstring& locale) {
  if (locale == L"zh_CN" || locale == L"zh_TW") return {Han, {Latin}, L""};
  if (locale == L"ja_JP") return {Kana, {Latin, Han}, L""};
  if (locale == L"ko_KR") return {Hangul, {Latin}, L""};
  if (locale == L"th_TH") return {Thai, {Latin}, L""};
  // Russian has no і ї є ґ; Ukrainian has no ы э ъ ё.
  if (locale == L"ru_RU") return {Cyrillic, {Latin}, L"\u0456\u0457\u0454\u0491"};
  if (locale == L"uk_UA") return {Cyrillic, {Latin}, L"\u044B\u044D\u044A\u0451"};
  // Arabic has no پ چ ژ گ ی ک; Persian writes ی and ک, not ي and ك.
  if (locale == L"ar_IL") return {Arabic, {Latin}, L"\u067E\u0686\u0698\u06AF\u06CC\u06A9"};
  if (locale == L"fa_IR") return {Arabic, {Latin}, L"\u064A\u0643"};
  if (locale == L"vi_VN") return {Latin, {}, L"", true};
  return {Latin, {}, L""};
}

// Texts that are the same as English by nature: the product name, the deployment's address, and
// words that these languages spell as English does.
bool mayEqualEnglish(const std::wstring& id, const std::wstring& locale) {
  if (id == L"Title_wndTitle" || id == L"customerLink") return true;
  static const std::set<std::pair<std::wstring, std::wstring>> sameWord = {
      {L"MsgBox_error", L"es_ES"},  // "Error"
      {L"No", L"es_ES"},            // "No"
      {L"No", L"it_IT"},            // "No"
  };
  return sameWord.count({id, locale}) > 0;
}

}  // namespace

TEST(ShippedTexts, IdListHasNoDuplicates) {
  std::set<std::wstring> unique(textIds().begin(), textIds().end());
  EXPECT_EQ(unique.size(), textIds().size());
  EXPECT_EQ(unique.count(config::kLanguageNameId), 0u);
}

TEST(ShippedTexts, TableShape) {
  const std::string bytes = entry(config::kLanguageTableFile);
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // Every line ends with CR LF: no bare CR or LF.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
    }
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  EXPECT_EQ(utility::toUtf8(utility::utf8ToWide(bytes)), bytes) << "valid UTF-8 (BMP)";

  const Rows& rows = shipped().rows;
  ASSERT_GE(rows.size(), 2u);
  // Header: a word, "language_code", then the locales; every line as wide: id column pair + 19 locales.
  std::vector<std::wstring> header = {L"customerLink", L"language_code"};
  header.insert(header.end(), locales().begin(), locales().end());
  EXPECT_TRUE(rows[0] == header);
  const size_t width = 2 + locales().size();
  EXPECT_EQ(width, 21u);
  EXPECT_EQ(rows[1][0], L"Language");
  EXPECT_EQ(rows[1][1], config::kLanguageNameId);

  std::multiset<std::wstring> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), width) << "line " << i + 1;
    if (i >= 2 && rows[i].size() > 1) {
      EXPECT_TRUE(rows[i][0] == L"Label" || rows[i][0] == L"Message" || rows[i][0] == L"Button") << "line " << i + 1;
      ids.insert(rows[i][1]);
    }
  }
  for (const auto& id : ids) EXPECT_EQ(ids.count(id), 1u) << narrow(id) << " twice";
  // One row per listed id, and no other row.
  std::set<std::wstring> listed(textIds().begin(), textIds().end());
  EXPECT_TRUE(std::set<std::wstring>(ids.begin(), ids.end()) == listed);
  EXPECT_EQ(rows.size(), 2 + textIds().size());
}

TEST(ShippedTexts, LanguageNames) {
  const auto& names = shipped().rows.at(1);
  std::set<std::wstring> seen;
  for (size_t i = 2; i < names.size(); ++i) {
    EXPECT_FALSE(names[i].empty());
    EXPECT_LE(names[i].size(), 256u);
    EXPECT_TRUE(seen.insert(names[i]).second) << narrow(names[i]);
  }
  EXPECT_EQ(names.at(2 + shipped().column(L"en_US")), L"English");
  // The loader keeps them for a language list.
  config::LanguageTable t;
  std::string bytes = entry(config::kLanguageTableFile);
  ASSERT_TRUE(t.parse(bytes.data(), bytes.size(), L"en_US"));
  auto list = t.languageNames();
  ASSERT_EQ(list.size(), locales().size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].locale, locales()[i]);
    EXPECT_EQ(list[i].name, names[2 + i]);
  }
}

TEST(ShippedTexts, EveryTextInEveryLanguage) {
  const ShippedTable& t = shipped();
  for (const auto& id : textIds()) {
    ASSERT_TRUE(t.texts.count(id)) << narrow(id);
    const std::wstring& english = t.text(id, L"en_US");
    const size_t placeholders = countOf(english, L"%s");
    for (const auto& locale : locales()) {
      SCOPED_TRACE(narrow(id) + " / " + narrow(locale));
      const std::wstring& text = t.text(id, locale);
      EXPECT_FALSE(text.empty());
      EXPECT_LE(text.size(), 256u);
      // Only "%s" placeholders, as many as in English; no stray "%".
      EXPECT_EQ(countOf(text, L"%s"), placeholders) << narrow(text);
      EXPECT_EQ(countOf(text, L"%"), placeholders) << narrow(text);
      // Markup only where English has it.
      EXPECT_EQ(countOf(text, L"<"), countOf(english, L"<")) << narrow(text);
      EXPECT_EQ(text.find_first_of(L"\t\r\n"), std::wstring::npos);
      if (locale != L"en_US" && !mayEqualEnglish(id, locale)) {
        EXPECT_NE(text, english) << "English copy";
      }
      if (id == L"customerLink" || id == L"Title_wndTitle") continue;  // an address and the product name

      ScriptRule rule = ruleFor(locale);
      bool required = false, accented = false;
      for (wchar_t c : text) {
        Script s = scriptOf(c);
        if (s == rule.required) required = true;
        if (s == Latin && c >= 0xC0) accented = true;
        if (s != Neutral && s != rule.required) {
          EXPECT_TRUE(rule.allowed.count(s)) << "letter U+" << std::hex << static_cast<unsigned>(c) << " in "
                                             << narrow(text);
        }
        EXPECT_EQ(rule.forbidden.find(c), std::wstring::npos)
            << "U+" << std::hex << static_cast<unsigned>(c) << " belongs to a neighbouring language: " << narrow(text);
      }
      EXPECT_TRUE(required) << "not in the language's script: " << narrow(text);
      if (rule.nonAsciiLetter) {
        EXPECT_TRUE(accented) << narrow(text);
      }
    }
  }
}

TEST(ShippedTexts, NeighbouringLanguagesAreTranslatedOnTheirOwn) {
  // Related languages may share a single short word ("Tidak", "取消"), never a longer text.
  const std::pair<const wchar_t*, const wchar_t*> pairs[] = {
      {L"zh_CN", L"zh_TW"}, {L"in_ID", L"ms_MY"}, {L"ru_RU", L"uk_UA"}, {L"ar_IL", L"fa_IR"}};
  for (const auto& id : textIds()) {
    if (id == L"customerLink" || id == L"Title_wndTitle") continue;
    for (const auto& p : pairs) {
      const std::wstring& a = shipped().text(id, p.first);
      const std::wstring& b = shipped().text(id, p.second);
      if (a == b) {
        EXPECT_TRUE(a.size() <= 8 && a.find(L' ') == std::wstring::npos)
            << narrow(id) << ": " << narrow(p.first) << " and " << narrow(p.second) << " share " << narrow(a);
      }
    }
  }
}

TEST(ShippedTexts, CustomerLinkIsTheDeploymentsPage) {
  const std::wstring page = config::customerServicePage();
  ASSERT_FALSE(page.empty());
  for (const auto& locale : locales()) EXPECT_EQ(shipped().text(L"customerLink", locale), page) << narrow(locale);

  // The committed table holds the placeholder there; the packed one differs from it only in that row.
  std::string source = testsupport::readFile(hostPath(ORVANE_SOURCE_DIR "/ui/skin/multi_language.tsv"));
  ASSERT_FALSE(source.empty());
  Rows committed = splitTable(source);
  const std::wstring placeholder = utility::utf8ToWide(config::kCustomerServicePlaceholder);
  ASSERT_EQ(committed.size(), shipped().rows.size());
  for (size_t i = 0; i < committed.size(); ++i) {
    std::vector<std::wstring> expect = committed[i];
    if (expect.size() > 1 && expect[1] == L"customerLink") {
      for (size_t c = 2; c < expect.size(); ++c) {
        EXPECT_EQ(expect[c], placeholder);
        expect[c] = page;
      }
    }
    EXPECT_TRUE(expect == shipped().rows[i]) << "line " << i + 1;
  }
}

TEST(ShippedTexts, LookupsThroughTheLoaderForEveryLocale) {
  std::string bytes = entry(config::kLanguageTableFile);
  for (const auto& locale : locales()) {
    config::LanguageTable t;
    ASSERT_TRUE(t.parse(bytes.data(), bytes.size(), locale));
    EXPECT_EQ(t.size(), textIds().size());
    for (const auto& id : textIds()) {
      std::wstring text;
      ASSERT_TRUE(t.lookup(id, text)) << narrow(id);
      EXPECT_EQ(text, shipped().text(id, locale));
    }
  }
  // The two texts the path advice formats, filled with drive letters.
  config::LanguageTable en;
  ASSERT_TRUE(en.parse(bytes.data(), bytes.size(), L"en_US"));
  EXPECT_EQ(config::fillText(en.text(L"path_ssd"), {L"E", L"D"}),
            L"HDD (Disk E) may lead to game stuttering, please choose SSD (Disk D) for better performance, do you "
            L"want to change the path?");
  EXPECT_EQ(en.text(L"MsgBox_exit"), L"Do you want to stop the installation?");
}

TEST(ShippedBundles, EachBundleHoldsItsColumn) {
  const std::wstring decl = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  for (const wchar_t* code : config::kBundleCodes) {
    SCOPED_TRACE(narrow(code));
    ConfigImp cfg;
    cfg.setLanguage(code);
    const std::wstring name = cfg.getLanguageBundleName();
    EXPECT_EQ(name, std::wstring(L"language\\downloader_") + code + L".xml");
    std::wstring text;
    ASSERT_TRUE(config::readLanguageBundle(config::archiveEntryReader(skin()), name, text));
    EXPECT_EQ(text.compare(0, decl.size(), decl), 0);

    utility::XmlDocument doc;
    ASSERT_TRUE(doc.parse(text)) << narrow(doc.error());
    EXPECT_EQ(doc.root().name, L"StringBundle");
    ASSERT_NE(doc.root().attribute(L"ver"), nullptr);
    EXPECT_EQ(*doc.root().attribute(L"ver"), L"100");
    const std::wstring locale = config::localeFromShort(code);
    std::set<std::wstring> seen;
    for (const auto& s : doc.root().children) {
      EXPECT_EQ(s.name, L"String");
      const std::wstring* id = s.attribute(L"id");
      ASSERT_NE(id, nullptr);
      EXPECT_TRUE(seen.insert(*id).second) << narrow(*id) << " twice";
      ASSERT_TRUE(shipped().texts.count(*id)) << narrow(*id);
      EXPECT_EQ(s.text, shipped().text(*id, locale)) << narrow(*id);
    }
    EXPECT_TRUE(seen == std::set<std::wstring>(textIds().begin(), textIds().end()));

    // And the model takes the whole bundle.
    DownloaderModel model;
    ASSERT_TRUE(model.loadLanguage(text));
    EXPECT_EQ(model.languageStrings().size(), textIds().size());
    for (const auto& id : textIds()) EXPECT_EQ(model.languageStrings().at(id), shipped().text(id, locale));
  }
  // Sixteen bundles and nothing else in the folder.
  size_t bundles = 0;
  for (const auto& n : skin().names())
    if (n.rfind(L"language\\", 0) == 0) ++bundles;
  EXPECT_EQ(bundles, std::size(config::kBundleCodes));
}

namespace {

// Every "@id" text reference (an attribute value of more than one character that starts with "@") of
// one layout, with the element's name for the message.
void collectReferences(const utility::XmlElement& e, std::vector<std::pair<std::wstring, std::wstring>>& refs) {
  for (const auto& a : e.attributes)
    if (a.second.size() > 1 && a.second[0] == L'@') refs.push_back({e.name + L" " + a.first, a.second.substr(1)});
  for (const auto& c : e.children) collectReferences(c, refs);
}

}  // namespace

TEST(ShippedTexts, EverySkinReferenceHasATextInEveryLanguage) {
  size_t layouts = 0, references = 0;
  std::set<std::wstring> referenced;
  for (const auto& name : skin().names()) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, L".xml") != 0) continue;
    if (name.rfind(L"language\\", 0) == 0) continue;  // the string bundles
    SCOPED_TRACE(narrow(name));
    ++layouts;
    const std::wstring text = utility::utf8ToWide(entry(name));
    utility::XmlDocument doc;
    ASSERT_TRUE(doc.parse(text)) << narrow(doc.error());
    std::vector<std::pair<std::wstring, std::wstring>> refs;
    collectReferences(doc.root(), refs);
    for (const auto& [where, id] : refs) {
      ++references;
      referenced.insert(id);
      auto it = shipped().texts.find(id);
      ASSERT_NE(it, shipped().texts.end()) << narrow(where) << " uses \"@" << narrow(id) << "\", which has no row";
      ASSERT_EQ(it->second.size(), locales().size()) << narrow(id);
      for (size_t c = 0; c < locales().size(); ++c)
        EXPECT_FALSE(it->second[c].empty()) << narrow(id) << " has no " << narrow(locales()[c]) << " text";
      // And the loader resolves the reference for every locale.
      std::string bytes = entry(config::kLanguageTableFile);
      for (const auto& locale : {std::wstring(L"en_US"), std::wstring(L"ar_IL")}) {
        config::LanguageTable t;
        ASSERT_TRUE(t.parse(bytes.data(), bytes.size(), locale));
        EXPECT_EQ(t.resolve(L"@" + id), shipped().text(id, locale)) << narrow(id);
      }
    }
  }
  // The five windows' layouts, and the references the main window's pages are known to hold.
  EXPECT_GE(layouts, 5u);
  EXPECT_GT(references, 0u);
  for (const wchar_t* id : {L"Label_getversion_info", L"download_error_tip", L"install_error_tip"})
    EXPECT_EQ(referenced.count(id), 1u) << narrow(id);
}
