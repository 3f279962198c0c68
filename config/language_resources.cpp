#include "config/language_resources.h"

#include <windows.h>

#include <cstring>

#include "utility/archive.h"
#include "utility/codec.h"
#include "utility/log.h"

namespace config {
namespace {

enum class FileRead { NotOpened, Ignored, Read };

// Reads the whole table file when its size is acceptable. "Ignored": the file exists and could be
// opened, but is empty, too large or could not be read completely.
FileRead readTableFile(const std::wstring& path, std::string& bytes, long long& size) {
  size = 0;
  const utility::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return FileRead::NotOpened;
  const HANDLE h = file.get();
  LARGE_INTEGER li{};
  if (!GetFileSizeEx(h, &li)) return FileRead::Ignored;
  size = li.QuadPart;
  if (size < 1 || size > kMaxTableFileBytes) return FileRead::Ignored;
  bytes.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(h, &bytes[done], static_cast<DWORD>(bytes.size() - done), &got, nullptr) || got == 0) break;
    done += got;
  }
  if (done != bytes.size()) {
    bytes.clear();
    return FileRead::Ignored;
  }
  return FileRead::Read;
}

// One cell: UTF-8 to UTF-16; a cell that needs more than kMaxCellUnits becomes empty.
std::wstring cellText(const char* p, size_t n) {
  if (n == 0) return std::wstring();
  int units = MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), nullptr, 0);
  if (units <= 0 || static_cast<size_t>(units) > kMaxCellUnits) return std::wstring();
  return utility::utf8ToWide(p, static_cast<int>(n));
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Reads the next line as cells. TAB, CR and LF before the line are skipped (so a leading TAB is
// lost); the line ends at the next CR or LF; every TAB separates two cells. False at the end.
bool readLine(const char*& p, const char* end, std::vector<std::wstring>& cells) {
  cells.clear();
  while (p < end && (*p == '\t' || isLineBreak(*p))) ++p;
  if (p >= end) return false;
  const char* cell = p;
  for (;;) {
    if (p == end || isLineBreak(*p)) {
      cells.push_back(cellText(cell, static_cast<size_t>(p - cell)));
      return true;
    }
    if (*p == '\t') {
      cells.push_back(cellText(cell, static_cast<size_t>(p - cell)));
      cell = p + 1;
    }
    ++p;
  }
}

}  // namespace

EntryReader archiveEntryReader(const utility::SevenZipArchive& archive) {
  return [&archive](const std::wstring& name, std::string& bytes) { return readArchiveEntry(archive, name, bytes); };
}

bool readArchiveEntry(const utility::SevenZipArchive& archive, const std::wstring& name, std::string& bytes) {
  bytes.clear();
  if (!archive.isOpen()) return false;
  return archive.read(name, bytes);
}

bool readLanguageBundle(const EntryReader& read, const std::wstring& name, std::wstring& text) {
  text.clear();
  std::string bytes;
  if (!read || !read(name, bytes)) return false;
  text = utility::utf8ToWide(bytes);
  return true;
}

LanguageTable& LanguageTable::instance() {
  static LanguageTable* table = new LanguageTable();  // never destroyed: texts may be asked for until exit
  return *table;
}

TableSource LanguageTable::load(const std::wstring& folder, const EntryReader& readEntry,
                                const std::wstring& language) {
  LOG_FUNCTION("LanguageTable::load");
  std::string bytes;
  long long fileBytes = 0;
  switch (folder.empty() ? FileRead::NotOpened : readTableFile(folder + kLanguageTableFile, bytes, fileBytes)) {
    case FileRead::Read:
      if (!parse(bytes.data(), bytes.size(), language))
        LOGF(L"language table file has no header: %s", (folder + kLanguageTableFile).c_str());
      LOGF(L"language table from file, %s, %d texts", language.c_str(),
           static_cast<int>(size()));
      return TableSource::File;
    case FileRead::Ignored:
      LOGF(L"language table file ignored, size:%I64d", fileBytes);
      return TableSource::None;
    case FileRead::NotOpened:
      break;
  }
  if (!readEntry || !readEntry(kLanguageTableFile, bytes) || bytes.size() <= kMinArchiveTableBytes) {
    LOGF(L"language table missing in the skin archive");
    return TableSource::None;
  }
  if (!parse(bytes.data(), bytes.size(), language))
    LOGF(L"language table of the skin archive has no header");
  LOGF(L"language table from the skin archive, %s, %d texts", language.c_str(),
       static_cast<int>(size()));
  return TableSource::Archive;
}

bool LanguageTable::parse(const char* data, size_t size, const std::wstring& language) {
  if (!data) return false;
  // The data ends at its end or at the first NUL byte.
  const void* nul = std::memchr(data, '\0', size);
  const char* end = nul ? static_cast<const char*>(nul) : data + size;
  const char* p = data;

  std::vector<std::wstring> locales, names;
  readLine(p, end, locales);
  readLine(p, end, names);
  if (locales.size() < 2 || names.size() < 2 || names[1] != L"language_name") return false;

  size_t column = 2;  // the first locale column when no header cell names the language
  for (size_t i = 0; i < locales.size(); ++i) {
    if (locales[i] == language) {
      column = i;
      break;
    }
  }

  std::lock_guard<std::mutex> lock(mutex_);
  names_.clear();
  for (size_t i = 2; i < locales.size(); ++i)
    names_.push_back({locales[i], i < names.size() ? names[i] : std::wstring()});
  std::vector<std::wstring> cells;
  while (readLine(p, end, cells)) {
    // A line too short for the column (or without an id) is skipped.
    if (cells.size() > column && cells.size() >= 2) texts_[cells[1]] = cells[column];
  }
  return true;
}

bool LanguageTable::lookup(const std::wstring& id, std::wstring& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = texts_.find(id);
  if (it == texts_.end()) return false;
  text = it->second;
  return true;
}

std::wstring LanguageTable::text(const std::wstring& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = texts_.find(id);
  if (it == texts_.end()) it = texts_.emplace(id, id).first;
  return it->second;
}

std::wstring LanguageTable::resolve(const std::wstring& skinText) const {
  if (skinText.size() < 2 || skinText[0] != L'@') return skinText;
  std::wstring text;
  return lookup(skinText.substr(1), text) ? text : skinText;
}

std::vector<LanguageName> LanguageTable::languageNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

size_t LanguageTable::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.size();
}

void LanguageTable::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
  names_.clear();
}

std::wstring fillText(const std::wstring& text, const std::vector<std::wstring>& args) {
  std::wstring out;
  out.reserve(text.size());
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L's' && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace config
