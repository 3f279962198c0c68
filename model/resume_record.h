// The small record kept beside a partial package file ("<partial>.resume"): the address, the total
// size and the validator (ETag or Last-Modified) of the answer that started the file, and the
// checksum of the version entry. A partial file is continued only while its record matches, and
// a resumed answer is written only when its Content-Range continues the file exactly.
#pragma once
#include <cstdint>
#include <string>

#include "net/http_request_text.h"

namespace package {

struct ResumeRecord {
  std::wstring url;
  int64_t total = -1;     // -1: the answer gave no size
  std::string validator;  // strong ETag, else Last-Modified; empty: none
  std::string md5;        // the version entry's checksum text ("" when none)
};

std::wstring resumeRecordPath(const std::wstring& partial);
std::string formatResumeRecord(const ResumeRecord& record);
// False for text that is not a whole record.
bool parseResumeRecord(const std::string& text, ResumeRecord& record);

// The validator an answer offers for If-Range: a strong ETag, else Last-Modified, else none.
std::string validatorOf(const utility::HttpAnswerFacts& facts);

// Whether a partial file may be continued by a download of `url` or `spareUrl` with checksum
// `md5`; `why` names the mismatch when not.
bool partialMatches(const ResumeRecord* record, const std::wstring& url, const std::wstring& spareUrl,
                    const std::string& md5, std::wstring& why);

// Whether an answer written from `offset` > 0 continues the partial file: a 206 whose Content-Range
// starts at the offset and whose total equals the recorded one. `why` names the fault when not.
bool answerContinues(const utility::HttpAnswerFacts& facts, int64_t offset, const ResumeRecord& record,
                     std::wstring& why);

// The record's file: read (false when missing or not a record), written in one move, removed.
bool readResumeRecord(const std::wstring& partial, ResumeRecord& record);
bool writeResumeRecord(const std::wstring& partial, const ResumeRecord& record);
void removeResumeRecord(const std::wstring& partial);

// Drops a partial file (and its record) that may not be continued by this download; logged.
void dropUnmatchedPartial(const std::wstring& partial, const std::wstring& url, const std::wstring& spareUrl,
                          const std::string& md5);

}  // namespace package
