/*
 * Keeps a four-line text record next to a partial download, holding the address, total size,
 * validator and checksum that started it, and decides from it whether that file may be continued.
 * formatResumeRecord and parseResumeRecord turn the record into CRLF-ended key=value lines and
 * back, and the read, write and remove helpers act on the file beside the partial.
 * dropUnmatchedPartial deletes a partial file whose record is missing or does not match the
 * current download, with partialMatches giving the reason. answerContinues accepts a 206 answer
 * only when it starts exactly at the file's length and carries the recorded total.
 */
#include "model/resume_record.h"

#include <windows.h>

#include "model/package_checksum.h"
#include "utility/codec.h"
#include "utility/file_io.h"
#include "utility/log.h"

namespace package {

namespace {

// Size limit passed to readAll when a record is loaded.
constexpr size_t kMaxRecordBytes = 16384;

bool sameChecksumText(const std::string& a, const std::string& b) {
  // Two empty texts match, and an empty text never matches a non-empty one; the MD5 comparison is
  // used only when both are present. For example, a record with "md5=" matches a download that has
  // no checksum.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return checksum::sameMd5(a, b);
}

// True when the text holds neither CR nor LF, so a value cannot split a record line or a header.
bool singleLine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::wstring resumeRecordPath(const std::wstring& partial) { return partial + L".resume"; }

std::string formatResumeRecord(const ResumeRecord& r) {
  // Example for an answer without size, validator or checksum:
  // "url=<address>\r\ntotal=-1\r\nvalidator=\r\nmd5=\r\n". Every line, the last included, ends
  // with CRLF, which parseResumeRecord requires.
  return "url=" + utility::toUtf8(r.url) + "\r\ntotal=" + std::to_string(r.total) + "\r\nvalidator=" + r.validator +
         "\r\nmd5=" + r.md5 + "\r\n";
}

bool parseResumeRecord(const std::string& text, ResumeRecord& out) {
  ResumeRecord r;
  // One bit per key: url 1, total 2, validator 4, md5 8. A whole record sets all four, giving 15.
  // A repeated key overwrites the earlier value.
  int seen = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return false;  // a record always ends with its line break
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "url") {
      r.url = utility::utf8ToWide(value);
      seen |= 1;
    } else if (key == "total") {
      // "-1" is taken literally as "no size"; any other text must parse through parseContentLength
      // to a non-negative length.
      if (value == "-1") {
        r.total = -1;
      } else {
        r.total = utility::parseContentLength(std::wstring(value.begin(), value.end()));
        if (r.total < 0) return false;
      }
      seen |= 2;
    } else if (key == "validator") {
      if (!singleLine(value)) return false;  // it goes into a request header
      r.validator = value;
      seen |= 4;
    } else if (key == "md5") {
      r.md5 = value;
      seen |= 8;
    } else {
      // An unknown key rejects the whole text, just as a line without '=' does.
      return false;
    }
  }
  // An empty url value still sets its bit, so it is rejected here. Fields are gathered in a local
  // record, which leaves `out` untouched on every failure.
  if (seen != 15 || r.url.empty()) return false;
  out = r;
  return true;
}

std::string validatorOf(const utility::HttpAnswerFacts& facts) {
  // If-Range takes only a strong validator: a weak ETag ("W/...") cannot be used.
  if (!facts.etag.empty() && facts.etag.compare(0, 2, "W/") != 0 && singleLine(facts.etag)) return facts.etag;
  if (!facts.lastModified.empty() && singleLine(facts.lastModified)) return facts.lastModified;
  return std::string();
}

bool partialMatches(const ResumeRecord* record, const std::wstring& url, const std::wstring& spareUrl,
                    const std::string& md5, std::wstring& why) {
  if (!record) {
    why = L"no resume record";
    return false;
  }
  // Accepting either address lets a download that moved to the spare address keep a file it began
  // from the main one.
  if (record->url != url && record->url != spareUrl) {
    why = L"started from another address";
    return false;
  }
  if (!sameChecksumText(record->md5, md5)) {
    why = L"started for another checksum";
    return false;
  }
  return true;
}

bool answerContinues(const utility::HttpAnswerFacts& facts, int64_t offset, const ResumeRecord& record,
                     std::wstring& why) {
  // Any other status, including a 200 that resends the whole file, means the range was not
  // honoured.
  if (facts.status != 206) {
    why = L"status " + utility::decimalText(facts.status) + L" to a resumed request";
    return false;
  }
  int64_t start = 0, end = 0, total = 0;
  if (!utility::parseContentRange(facts.contentRange, start, end, total)) {
    why = L"206 without a usable Content-Range";
    return false;
  }
  if (start != offset) {
    why = L"Content-Range starts at " + utility::decimalText(start) + L", not at " + utility::decimalText(offset);
    return false;
  }
  // The answer must state a total, and that total must equal the recorded one unless the record
  // holds -1. Example: a recorded total of 5000 with offset 3000 accepts "bytes 3000-4999/5000"
  // and refuses ".../6000".
  if (total < 0 || (record.total >= 0 && total != record.total)) {
    why = L"Content-Range total " + utility::decimalText(total) + L" is not the recorded " + utility::decimalText(record.total);
    return false;
  }
  return true;
}

bool readResumeRecord(const std::wstring& partial, ResumeRecord& record) {
  LOG_FUNCTION("package::readResumeRecord");
  std::string text;
  if (!utility::fileio::readAll(resumeRecordPath(partial), text, kMaxRecordBytes)) return false;
  // A file that exists but does not parse is logged; a missing or unreadable one returns false
  // silently.
  if (parseResumeRecord(text, record)) return true;
  LOGF(L"resume record of %s is not a record", partial.c_str());
  return false;
}

bool writeResumeRecord(const std::wstring& partial, const ResumeRecord& record) {
  return utility::fileio::replaceContents(resumeRecordPath(partial), formatResumeRecord(record));
}

void removeResumeRecord(const std::wstring& partial) { DeleteFileW(resumeRecordPath(partial).c_str()); }

void dropUnmatchedPartial(const std::wstring& partial, const std::wstring& url, const std::wstring& spareUrl,
                          const std::string& md5) {
  LOG_FUNCTION("package::dropUnmatchedPartial");
  // With no partial file, only a leftover record is removed.
  if (GetFileAttributesW(partial.c_str()) == INVALID_FILE_ATTRIBUTES) {
    removeResumeRecord(partial);
    return;
  }
  ResumeRecord record;
  const bool have = readResumeRecord(partial, record);
  std::wstring why;
  // A missing or unparsable record counts as a mismatch ("no resume record"), so the partial file
  // is deleted.
  if (partialMatches(have ? &record : nullptr, url, spareUrl, md5, why)) return;
  const bool removed = DeleteFileW(partial.c_str()) != FALSE;
  // The record is removed even when deleting the partial failed, so a later call finds no record
  // and drops that file again instead of continuing it.
  removeResumeRecord(partial);
  LOGF(L"partial package %s %s: %s", partial.c_str(),
       removed ? L"removed" : L"not removed", why.c_str());
}

}  // namespace package
