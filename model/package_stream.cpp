/*
 * Guards a package transfer. Limits come from the environment only in development builds, and a
 * minimum-rate rule is measured over time windows. LimitSink and LimitFetcher apply the cap and
 * the rate to small files. For one file fetch, GuardedFetcher hashes the resumed prefix and then
 * each block in offset order, writes a resume record before a fresh body, drops a partial file
 * that the answer cannot continue, and maps its own stops to result kinds. Afterwards, streamedMd5
 * yields a digest only when every byte of the file went through the stream in order.
 */
#include "model/package_stream.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "config/deployment.h"
#include "model/resume_record.h"
#include "utility/log.h"

namespace package {

bool hashPrefix(const std::wstring& path, int64_t length, checksum::Md5Stream& md5,
                const utility::CancelToken* cancel) {
  // A zero length hashes nothing and succeeds; a negative length fails.
  if (length <= 0) return length == 0;
  utility::UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  // The blocks are 1 MiB each, so a 3 MiB prefix takes three reads. The last read asks only for
  // what is left.
  std::vector<char> block(1 << 20);
  int64_t left = length;
  bool ok = true;
  while (left > 0) {
    if (cancel && cancel->cancelled()) {
      ok = false;
      break;
    }
    const DWORD want = static_cast<DWORD>(left < static_cast<int64_t>(block.size()) ? left : block.size());
    DWORD got = 0;
    // When got is 0, the file ended before `length` bytes.
    if (!ReadFile(file.get(), block.data(), want, &got, nullptr) || got == 0) {
      ok = false;
      break;
    }
    md5.update(block.data(), got);
    left -= got;
  }
  return ok;
}

Limits packageLimits() {
  LOG_FUNCTION("package::packageLimits");
  Limits limits;
  char value[24] = {0};
  const DWORD n = GetEnvironmentVariableA("ORVANE_DEV_PACKAGE_CAP", value, sizeof(value));
  // A result of 0 means the variable is unset or empty. A result of 24 or more means the value
  // does not fit the buffer. Either way, the default limits apply.
  if (n == 0 || n >= sizeof(value)) return limits;
  if (!config::isDevelopmentProfile()) {
    LOGF(L"ORVANE_DEV_PACKAGE_CAP ignored: not a development build");
    return limits;
  }
  char* end = nullptr;
  const long long cap = std::strtoll(value, &end, 10);
  // The whole value must be decimal digits within 1 MiB to kDefaultCap: "5000000" is taken, while
  // "5M" or "512" are ignored.
  if (end == value || *end != '\0' || cap < (1LL << 20) || cap > kDefaultCap) {
    LOGF(L"ORVANE_DEV_PACKAGE_CAP ignored: not a size from 1 MiB to 8 GiB");
    return limits;
  }
  limits.cap = cap;
  LOGF(L"development build: package cap %I64d bytes", limits.cap);
  return limits;
}

// limits_ is a reference, so the Limits must outlive the rule. LimitSink declares limits_ before
// rate_, so its own copy exists first.
RateRule::RateRule(const Limits& limits) : limits_(limits), windowStart_(now()) {}

// The clock seam, when set, replaces GetTickCount.
uint32_t RateRule::now() const { return limits_.clock ? limits_.clock() : GetTickCount(); }

bool RateRule::onBytes(int64_t bytes) {
  if (limits_.minRateBytesPerSecond == 0) return true;
  windowBytes_ += bytes;
  const uint32_t t = now();
  // The unsigned subtraction stays correct across a GetTickCount wrap.
  const uint32_t elapsed = t - windowStart_;
  if (elapsed < limits_.rateWindowMs) return true;
  // With the defaults, a 60000 ms window needs 61,440 bytes (1024 × 60). The rule is checked only
  // when a block arrives, never between blocks.
  if (windowBytes_ * 1000 < static_cast<int64_t>(limits_.minRateBytesPerSecond) * elapsed) return false;
  // A window that passed starts the next one at this block.
  windowStart_ = t;
  windowBytes_ = 0;
  return true;
}

LimitSink::LimitSink(Limits limits) : limits_(std::move(limits)), rate_(limits_) {
  // Only the default cap becomes the 16 MiB small-file cap; an explicit cap stays. rate_ reads the
  // same limits_.
  if (limits_.cap == kDefaultCap) limits_.cap = kSmallFileCap;
}

bool LimitSink::onDownloadProgress(const char*, size_t length, int64_t received, int64_t) {
  LOG_FUNCTION("package::LimitSink");
  // `received` counts all bytes so far. The message is logged on the first crossing only.
  if (received > limits_.cap) {
    if (!tooLarge_) LOGF(L"download larger than %I64d bytes: transfer ended", limits_.cap);
    tooLarge_ = true;
    return false;
  }
  if (!rate_.onBytes(static_cast<int64_t>(length))) {
    if (!tooSlow_)
      LOGF(L"download slower than %u bytes/s over %u ms: ended as a time-out",
           limits_.minRateBytesPerSecond, limits_.rateWindowMs);
    tooSlow_ = true;
    return false;
  }
  return true;
}

net::FetchResult LimitFetcher::fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                                           const net::ProgressFunction& progress, utility::CancelToken* cancel) {
  LimitSink sink(limits_);
  inner_.setBlockObserver([&sink](int64_t offset, const char* data, size_t length) {
    // The total is passed as -1, meaning unknown.
    return sink.onDownloadProgress(data, length, offset + static_cast<int64_t>(length), -1);
  });
  net::FetchResult r = inner_.fetchToFile(url, path, resume, progress, cancel);
  // Cleared so that the inner fetcher never calls into the sink after it is destroyed.
  inner_.setBlockObserver(nullptr);
  return r;
}

GuardedFetcher::GuardedFetcher(net::Fetcher& inner, Limits limits) : inner_(inner), limits_(std::move(limits)) {}

net::FetchResult GuardedFetcher::fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) {
  return inner_.fetchToMemory(url, body, cancel);
}

net::FetchResult GuardedFetcher::fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                                             const net::ProgressFunction& progress, utility::CancelToken* cancel) {
  LOG_FUNCTION("package::GuardedFetcher::fetchToFile");
  // Every stream, stop and rate state is reset for each file fetch.
  md5_.reset(new checksum::Md5Stream);
  digest_.clear();
  hashed_ = 0;
  hashValid_ = true;
  stop_ = Stop::none;
  rate_.reset(new RateRule(limits_));
  int64_t size = 0;
  if (resume) {
    // The partial file's bytes first, so that the stream continues where the transfer does.
    WIN32_FILE_ATTRIBUTE_DATA facts;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) {
      // A missing file leaves the size at 0, and hashing starts from the first byte.
      size = (static_cast<int64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    }
    if (size > 0) {
      if (hashPrefix(path, size, *md5_, cancel)) {
        hashed_ = size;
      } else {
        // Once hashValid_ is false, streamedMd5 returns false for this fetch.
        hashValid_ = false;  // the file is read again after the download
      }
    }
  }
  // The partial file continues only with the answer that started it (If-Range), and only where it ends.
  ResumeRecord record;
  // A resume record is looked for only when a partial file exists.
  const bool haveRecord = size > 0 && readResumeRecord(path, record);
  std::wstring refusal;
  inner_.setResumeValidator(haveRecord ? record.validator : std::string());
  inner_.setAnswerObserver([&](const utility::HttpAnswerFacts& facts, int64_t offset) {
    // An error page is never written into the file (curl would append it to the partial file).
    if (facts.status < 200 || facts.status > 299) return false;
    if (offset > 0) {
      if (!haveRecord) {
        refusal = L"no resume record";
        return false;
      }
      // answerContinues decides, and fills in `refusal` when it says no.
      return answerContinues(facts, offset, record, refusal);
    }
    // The file starts (over): its record goes first, so that a partial file never lacks one.
    ResumeRecord fresh;
    fresh.url = url;
    fresh.md5 = expectedMd5_;
    fresh.validator = validatorOf(facts);
    int64_t start = 0, end = 0, total = -1;
    // For a 206 with "bytes 0-99/1000", the total is 1000; otherwise it is the Content-Length.
    fresh.total = facts.status == 206 && utility::parseContentRange(facts.contentRange, start, end, total)
                      ? total
                      : facts.contentLength;
    // A failed write is only logged; the transfer still goes on.
    if (!writeResumeRecord(path, fresh))
      LOGF(L"resume record of %s not written: the file cannot be resumed", path.c_str());
    return true;
  });
  inner_.setBlockObserver([this](int64_t offset, const char* data, size_t length) { return onBlock(offset, data, length); });
  net::FetchResult result = inner_.fetchToFile(url, path, resume, progress, cancel);
  inner_.setBlockObserver(nullptr);
  inner_.setAnswerObserver(nullptr);
  inner_.setResumeValidator(std::string());
  // libcurl refuses a 206 whose range does not start at the offset itself (CURLE_RANGE_ERROR, 33).
  constexpr int kCurlRangeError = 33;
  if (refusal.empty() && !result.ok && haveRecord && result.kind == kCurlRangeError && result.detail == 206)
    refusal = L"206 that does not start at the offset";
  // A refusal takes precedence over a cap or rate stop and reports kKindCannotContinue.
  if (!refusal.empty()) {
    // Never spliced: the partial file goes, and the next attempt starts over.
    DeleteFileW(path.c_str());
    removeResumeRecord(path);
    LOGF(L"partial package dropped, the answer cannot continue it: %s", refusal.c_str());
    result.ok = false;
    result.kind = kKindCannotContinue;
    result.detail = 0;
    return result;
  }
  if (stop_ != Stop::none) {
    result.ok = false;
    result.kind = stop_ == Stop::tooLarge ? kKindTooLarge : kKindTooSlow;
    result.detail = 0;
    // A too-slow stop keeps the partial file and its record, so a later attempt can resume it.
    if (stop_ == Stop::tooLarge) {
      LOGF(L"package larger than %I64d bytes: transfer ended", limits_.cap);
      // A body above the cap is never taken, so its beginning is worth nothing to a later attempt
      // or run (it would end there at once): the partial file goes.
      DeleteFileW(path.c_str());
      removeResumeRecord(path);
      LOGF(L"partial package dropped: larger than the cap");
    } else
      LOGF(L"package transfer slower than %u bytes/s over %u ms: ended as a time-out",
           limits_.minRateBytesPerSecond, limits_.rateWindowMs);
  }
  return result;
}

bool GuardedFetcher::onBlock(int64_t offset, const char* data, size_t length) {
  const int64_t end = offset + static_cast<int64_t>(length);
  // The cap counts offset plus length, so the resumed prefix counts toward it.
  if (offset < 0 || end > limits_.cap) {
    stop_ = Stop::tooLarge;
    return false;
  }
  if (!rate_->onBytes(static_cast<int64_t>(length))) {
    stop_ = Stop::tooSlow;
    return false;
  }
  // A block at offset 0 after hashed bytes means the server sent the whole body again.
  if (offset == 0 && hashed_ != 0) {
    // The file starts over (a whole answer to a range): so does the stream.
    md5_.reset(new checksum::Md5Stream);
    hashed_ = 0;
    hashValid_ = true;
  }
  // With 1000 bytes hashed, a block at 1000 of length 500 brings hashed_ to 1500. A block at any
  // other offset invalidates the stream until the file starts over at 0.
  if (hashValid_ && offset == hashed_) {
    md5_->update(data, length);
    hashed_ = end;
  } else {
    hashValid_ = false;
  }
  return true;
}

bool GuardedFetcher::streamedMd5(int64_t fileSize, std::string& hex) {
  if (!hashValid_ || hashed_ != fileSize || !md5_) return false;
  // The digest is computed once and cached, so later calls reuse it.
  if (digest_.empty()) digest_ = md5_->finish();
  hex = digest_;
  return true;
}

}  // namespace package
