// The language texts: the table "multi_language.tsv" (one column per locale) read once at start-up,
// lookups by id, "@id" references of the skin, filling "%s" into a text, and reading entries of the
// skin archive (the table and the "language\downloader_<code>.xml" string bundles).
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace utility {
class SevenZipArchive;
}

namespace config {

inline constexpr wchar_t kLanguageTableFile[] = L"multi_language.tsv";
// A table file beside the executable is read when its size lies in [1, kMaxTableFileBytes].
inline constexpr long long kMaxTableFileBytes = 0x400000;
// The archive's table is parsed only when it is longer than this.
inline constexpr size_t kMinArchiveTableBytes = 10;
// A cell longer than this (in UTF-16 units) is read as an empty cell.
inline constexpr size_t kMaxCellUnits = 512;

// Reads one entry of the skin archive by name; false when there is no such entry.
using EntryReader = std::function<bool(const std::wstring& name, std::string& bytes)>;

// Reads entries of an open archive (the archive must outlive the reader; one thread at a time).
EntryReader archiveEntryReader(const utility::SevenZipArchive& archive);
// One entry of the archive; false when the archive is not open or has no such entry.
bool readArchiveEntry(const utility::SevenZipArchive& archive, const std::wstring& name, std::string& bytes);
// A string bundle ("language\downloader_en.xml") as wide text, converted from UTF-8.
bool readLanguageBundle(const EntryReader& read, const std::wstring& name, std::wstring& text);

// Where the table came from.
enum class TableSource {
  File,     // multi_language.tsv beside the executable
  Archive,  // the skin archive's entry
  None,     // nothing usable: an empty or oversized file, or no file and no (long enough) entry
};

// One locale column of the table's first two lines.
struct LanguageName {
  std::wstring locale;  // "en_US"
  std::wstring name;    // "English"
};

// The id -> text map of one locale column. Ids compare exactly.
class LanguageTable {
 public:
  // The program's table, filled once at start-up; lives for the whole process.
  static LanguageTable& instance();

  LanguageTable() = default;
  LanguageTable(const LanguageTable&) = delete;
  LanguageTable& operator=(const LanguageTable&) = delete;

  // Looks for kLanguageTableFile in `folder` (with trailing backslash; empty: no file is looked
  // for); when no such file can be opened, asks `readEntry` (may be empty) for the archive's entry. Parses what it found for
  // `language` (a locale such as "ko_KR").
  TableSource load(const std::wstring& folder, const EntryReader& readEntry, const std::wstring& language);

  // Parses table text: line 1 the locales, line 2 "language_name", then one text per line.
  // Returns false (and adds nothing) when the first two lines are not a table header.
  bool parse(const char* data, size_t size, const std::wstring& language);

  // Exact lookup; false when the id has no text.
  bool lookup(const std::wstring& id, std::wstring& text) const;
  // The text to show: the lookup, or the id itself, which is then entered as its own text.
  std::wstring text(const std::wstring& id);
  // A skin text: "@id" (more than one character) becomes the id's text when there is one;
  // anything else, or a missing id, stays as written.
  std::wstring resolve(const std::wstring& skinText) const;

  // Each locale column of the header with its language's own name, in table order.
  std::vector<LanguageName> languageNames() const;
  size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::wstring, std::wstring> texts_;
  std::vector<LanguageName> names_;
};

// Fills the "%s" placeholders of a language text with `args`, in order. Texts are never handed to
// printf: any other "%" stays as written, and a placeholder without an argument stays "%s"
// (extra arguments are ignored), so a translation with a wrong placeholder count cannot crash.
std::wstring fillText(const std::wstring& text, const std::vector<std::wstring>& args);

}  // namespace config
