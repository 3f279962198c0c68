/*
 * Tests config::LanguageTable, which parses a tab-separated table whose first line lists locales
 * and whose second line names them, and keeps for each id the text from the chosen locale's
 * column. Table-driven cases check three things: the header result parse returns, the number of
 * texts it stores, and the lookups that follow. Further tests cover the language-name list, text()
 * registering missing ids, one-level '@' references in resolve, and config::fillText. The last
 * tests cover load, which picks between a file in a given folder and an entry read through an
 * EntryReader callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/language_resources.h"
#include "support.h"

using config::LanguageTable;
using config::TableSource;

namespace {

// A small table: the header, the names line, then text lines.
const std::string kHeader =
    "customerLink\tlanguage_code\tzh_CN\ten_US\tms_MY\r\n"
    "Language\tlanguage_name\t\xE7\xAE\x80\xE4\xBD\x93\tEnglish\tBahasa Melayu\r\n";

// Appends lines after kHeader, so every table() case has the locale columns zh_CN, en_US, ms_MY
// after the two id columns; table("") holds only the header and the names line.
std::string table(const std::string& lines) { return kHeader + lines; }

// When present is false the id must not be found, and text is not compared.
struct Expect {
  std::wstring id;
  std::wstring text;  // expected text
  bool present = true;
};

// header is what parse must return, and size is how many texts are stored afterwards.
struct ParseCase {
  const char* name;
  std::string data;
  std::wstring language;
  bool header;
  std::vector<Expect> expect;
  size_t size;
};

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(LanguageTableParse, Cases) {
  // 512 and 513 bracket the cell limit, and e300 is longer than 512 bytes but shorter than 512
  // units, so it must be kept.
  const std::string a512 = repeat("a", 512);
  const std::string a513 = repeat("a", 513);
  const std::string e300 = repeat("\xC3\xA9", 300);  // 600 bytes, 300 UTF-16 units
  const ParseCase cases[] = {
      {"the locale's column", table("Label\tok\tZH\tOK\tBaik\r\n"), L"ms_MY", true, {{L"ok", L"Baik"}}, 1},
      {"a locale without a column uses the first locale column", table("Label\tok\tZH\tOK\tBaik\r\n"), L"en_GB",
       true, {{L"ok", L"ZH"}}, 1},
      {"a leading TAB is lost: the id comes from the first language", table("\tok\tZH\tOK\tBaik\r\n"), L"en_US",
       true, {{L"ZH", L"Baik"}, {L"ok", L"", false}}, 1},
      {"bare CR, bare LF and blank lines end lines",
       "customerLink\tlanguage_code\tzh_CN\ten_US\rLanguage\tlanguage_name\tZ\tE\n\n"
       "Label\ta\tZa\tEa\r\r\nLabel\tb\tZb\tEb",
       L"en_US", true, {{L"a", L"Ea"}, {L"b", L"Eb"}}, 2},
      {"a line short of the column is skipped", table("Label\tshort\tZH\tOK\r\nLabel\tlong\tZH\tOK\tBaik\r\n"),
       L"ms_MY", true, {{L"short", L"", false}, {L"long", L"Baik"}}, 1},
      {"adjacent TABs make an empty text", table("Label\tempty\tZH\t\tBaik\r\n"), L"en_US", true,
       {{L"empty", L""}}, 1},
      {"512 units fit, 513 make the cell empty, units not bytes",
       table("Label\tfits\t" + a512 + "\tx\tx\r\nLabel\tlong\t" + a513 + "\tx\tx\r\nLabel\tutf\t" + e300 +
             "\tx\tx\r\n"),
       L"zh_CN", true,
       {{L"fits", std::wstring(512, L'a')}, {L"long", L""}, {L"utf", std::wstring(300, L'\u00E9')}}, 3},
      {"a NUL byte ends the data", table("Label\tbefore\tB\tB\tB\r\n") + std::string(1, '\0') + "Label\tafter\tA\tA\tA\r\n",
       L"en_US", true, {{L"before", L"B"}, {L"after", L"", false}}, 1},
      {"a later line replaces an earlier id", table("Label\tdup\t1\t1\t1\r\nLabel\tdup\t2\t2\t2\r\n"), L"en_US", true,
       {{L"dup", L"2"}}, 1},
      {"texts are stored as written", table("Label\traw\tx\tline\\r\\n%s &amp; <u>u</u>\tx\r\n"), L"en_US", true,
       {{L"raw", L"line\\r\\n%s &amp; <u>u</u>"}}, 1},
      {"the names line is not a text", table(""), L"en_US", true, {{L"language_name", L"", false}}, 0},
      {"second line without language_name", "customerLink\tlanguage_code\ten_US\r\nLanguage\tnames\tEnglish\r\nL\tok\tOK\r\n",
       L"en_US", false, {{L"ok", L"", false}}, 0},
      {"a header of one cell", "customerLink\r\nLanguage\tlanguage_name\tEnglish\r\nL\tok\tOK\r\n", L"en_US", false,
       {}, 0},
      {"a single line", "customerLink\tlanguage_code\ten_US\r\n", L"en_US", false, {}, 0},
      {"the header's first cells as a column: lines without an id are skipped",
       "L\tC\ten_US\r\nLanguage\tlanguage_name\tEnglish\r\nonly\r\nG\tid\tx\r\n", L"L", true, {{L"id", L"G"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageTable t;
    // The result reflects only whether the header and names line were recognized: a table with no
    // text lines still returns true, while a missing language_name or a one-line table returns
    // false.
    EXPECT_EQ(t.parse(c.data.data(), c.data.size(), c.language), c.header);
    EXPECT_EQ(t.size(), c.size);
    for (const auto& e : c.expect) {
      std::wstring text;
      // The id is narrowed char by char for the message, which reads right only for ASCII ids like
      // these.
      EXPECT_EQ(t.lookup(e.id, text), e.present) << std::string(e.id.begin(), e.id.end());
      if (e.present) {
        EXPECT_TRUE(text == e.text) << std::string(e.id.begin(), e.id.end());
      }
    }
  }
}

// languageNames keeps the header's column order and pairs each locale with the name in the same
// column of the second line, whichever locale was chosen for texts.
TEST(LanguageTableParse, KeepsEachLocaleWithItsOwnName) {
  LanguageTable t;
  std::string data = table("");
  ASSERT_TRUE(t.parse(data.data(), data.size(), L"en_US"));
  auto names = t.languageNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].locale, L"zh_CN");
  EXPECT_EQ(names[0].name, L"\u7B80\u4F53");
  EXPECT_EQ(names[1].locale, L"en_US");
  EXPECT_EQ(names[1].name, L"English");
  EXPECT_EQ(names[2].name, L"Bahasa Melayu");
}

// For an unknown id, text() returns the id itself and also stores it, so a lookup that failed
// before the call succeeds after it.
TEST(LanguageTableLookup, MissingIdShowsAsItselfAndStays) {
  LanguageTable t;
  std::string data = table("Label\tsure\tZ\tSure\tBaik\r\n");
  ASSERT_TRUE(t.parse(data.data(), data.size(), L"en_US"));
  EXPECT_EQ(t.text(L"sure"), L"Sure");
  std::wstring text;
  EXPECT_FALSE(t.lookup(L"no_such_id", text));
  EXPECT_EQ(t.text(L"no_such_id"), L"no_such_id");
  ASSERT_TRUE(t.lookup(L"no_such_id", text));
  EXPECT_EQ(text, L"no_such_id");
  // Ids compare exactly.
  EXPECT_FALSE(t.lookup(L"Sure", text));
}

// resolve only follows '@' plus at least one character. Anything else, a leading space included,
// comes back unchanged, as does an unknown reference, and a resolved text starting with '@' is not
// followed again.
TEST(LanguageTableLookup, SkinReferences) {
  LanguageTable t;
  std::string data = table("Label\tsure\tZ\tSure\tBaik\r\nLabel\tat\tZ\t@sure\tB\r\n");
  ASSERT_TRUE(t.parse(data.data(), data.size(), L"en_US"));
  struct {
    const wchar_t* skin;
    const wchar_t* shown;
  } cases[] = {
      {L"@sure", L"Sure"},        {L"@missing", L"@missing"}, {L"@", L"@"}, {L"sure", L"sure"},
      {L"", L""},                 {L"@at", L"@sure"},  // one level only
      {L" @sure", L" @sure"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.resolve(c.skin), c.shown) << std::string(c.skin, c.skin + wcslen(c.skin));
  std::wstring text;
  EXPECT_FALSE(t.lookup(L"missing", text)) << "a skin reference does not enter missing ids";
}

// Each '%s' takes the next argument in turn: a '%s' left without an argument stays as written, and
// other '%' sequences are kept. Inserted text is not scanned again, so filling "%s%s" with "%s"
// and "b" gives "%sb".
TEST(FillText, FillsPlaceholdersInOrderAndNothingElse) {
  const std::wstring longArg(600, L'x');
  struct {
    const wchar_t* text;
    std::vector<std::wstring> args;
    std::wstring expect;
  } cases[] = {
      {L"HDD (Disk %s), SSD (Disk %s)?", {L"E", L"D"}, L"HDD (Disk E), SSD (Disk D)?"},
      {L"Disk %s and %s", {L"E"}, L"Disk E and %s"},
      {L"no placeholder", {L"E", L"D"}, L"no placeholder"},
      {L"%d %x %n %% 100% %", {L"E"}, L"%d %x %n %% 100% %"},
      {L"%s%s", {L"%s", L"b"}, L"%sb"},
      {L"<u>%s</u>", {longArg}, L"<u>" + longArg + L"</u>"},
      {L"%s", {}, L"%s"},
      {L"", {L"a"}, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(config::fillText(c.text, c.args), c.expect);
}

// ---- loading from the executable's folder or the archive -----------------------------------------

namespace {

// Fake archive that answers only for multi_language.tsv while entry is non-empty, and counts every
// call so a test can tell whether load asked it.
struct Loader {
  testsupport::TempDir dir;
  std::string entry;  // what the archive holds; empty: no entry
  int asked = 0;
  // The callback captures this, so the Loader must outlive it.
  config::EntryReader reader() {
    return [this](const std::wstring& name, std::string& bytes) {
      ++asked;
      if (name != L"multi_language.tsv" || entry.empty()) return false;
      bytes = entry;
      return true;
    };
  }
};

}  // namespace

// A file in the folder stops the archive from being asked, even when the file is empty, too big or
// headerless. An empty or oversized file reports None, while a headerless file still reports File
// with no texts.
TEST(LanguageTableLoad, FileBesideTheExecutableOrArchiveEntry) {
  const std::string fileTable = table("Label\tsure\tZ\tFrom file\tB\r\n");
  const std::string archiveTable = table("Label\tsure\tZ\tFrom archive\tB\r\n");
  std::string padded = table("Label\tsure\tZ\tPadded\tB\r\n");
  // padded reaches exactly kMaxTableFileBytes and oversized one byte more; the subtraction needs
  // the table to be shorter than that limit.
  padded += std::string(static_cast<size_t>(config::kMaxTableFileBytes) - padded.size(), '\n');
  std::string oversized = padded + "\n";

  struct {
    const char* name;
    bool writeFile;
    std::string file;
    std::string entry;
    TableSource source;
    const wchar_t* sure;  // nullptr: no text
    bool archiveAsked;
  } cases[] = {
      {"the file wins over the archive", true, fileTable, archiveTable, TableSource::File, L"From file", false},
      {"an empty file empties the table", true, "", archiveTable, TableSource::None, nullptr, false},
      {"a file of exactly 4 MiB is read", true, padded, archiveTable, TableSource::File, L"Padded", false},
      {"a file over 4 MiB empties the table", true, oversized, archiveTable, TableSource::None, nullptr, false},
      {"a file without a header empties the table", true, "just text\r\n", archiveTable, TableSource::File, nullptr,
       false},
      {"no file: the archive's entry", false, "", archiveTable, TableSource::Archive, L"From archive", true},
      {"no file, an entry of 10 bytes", false, "", "0123456789", TableSource::None, nullptr, true},
      {"no file and no entry", false, "", "", TableSource::None, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loader l;
    l.entry = c.entry;
    if (c.writeFile) {
      ASSERT_TRUE(testsupport::writeFile(l.dir.file(L"multi_language.tsv"), c.file));
    }
    LanguageTable t;
    EXPECT_EQ(t.load(l.dir.path(), l.reader(), L"en_US"), c.source);
    std::wstring text;
    EXPECT_EQ(t.lookup(L"sure", text), c.sure != nullptr);
    if (c.sure) {
      EXPECT_EQ(text, c.sure);
    }
    // With no text expected, the table must be wholly empty.
    if (!c.sure) {
      EXPECT_EQ(t.size(), 0u);
    }
    EXPECT_EQ(l.asked > 0, c.archiveAsked);
  }
}

// A release build passes no folder: no file is looked for (not even in the current folder), the
// archive's entry is used.
TEST(LanguageTableLoad, WithoutAFolderOnlyTheArchiveCounts) {
  Loader l;
  l.entry = table("Label\tsure\tZ\tFrom archive\tB\r\n");
  ASSERT_TRUE(testsupport::writeFile(l.dir.file(L"multi_language.tsv"), table("Label\tsure\tZ\tFrom file\tB\r\n")));
  // Making the temporary folder current means a lookup by relative path would find the file and
  // report File instead of Archive.
  wchar_t previous[MAX_PATH] = {0};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(l.dir.path().c_str()));
  LanguageTable t;
  const TableSource source = t.load(L"", l.reader(), L"en_US");
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(source, TableSource::Archive);
  EXPECT_EQ(t.text(L"sure"), L"From archive");
  EXPECT_EQ(l.asked, 1);
}

TEST(LanguageTableLoad, NoArchiveReaderAtAll) {
  testsupport::TempDir dir;
  LanguageTable t;
  // With a null reader and no file, load reports None and text() falls back to the id.
  EXPECT_EQ(t.load(dir.path(), nullptr, L"en_US"), TableSource::None);
  EXPECT_EQ(t.text(L"MsgBox_exit"), L"MsgBox_exit");
}
