// The package transfer's guard around a fetcher: the MD5 is computed while the bytes arrive (the
// resumed prefix first), so that no second pass over the file follows the download; the body is
// capped; a transfer slower than the minimum rate ends as a time-out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/package_checksum.h"
#include "model/result_kinds.h"
#include "net/fetcher.h"
#include "net/http_downloader.h"

namespace package {

constexpr int64_t kDefaultCap = int64_t(8) << 30;  // 8 GiB, when nothing gives a size
constexpr uint32_t kMinRateBytesPerSecond = 1024;
constexpr uint32_t kRateWindowMs = 60000;
// Result pairs of an attempt the guard ended (kind; the detail is 0).
constexpr int kKindTooLarge = kindOf(FailKind::tooLarge);
constexpr int kKindTooSlow = kindOf(FailKind::tooSlow);
constexpr int kKindCannotContinue = kindOf(FailKind::cannotContinue);

struct Limits {
  int64_t cap = kDefaultCap;                               // bytes in the file, the resumed prefix included
  uint32_t minRateBytesPerSecond = kMinRateBytesPerSecond;  // 0: no minimum
  uint32_t rateWindowMs = kRateWindowMs;
  std::function<uint32_t()> clock;                          // milliseconds; GetTickCount when empty
};

constexpr int64_t kSmallFileCap = 16u * 1024u * 1024u;  // icons and launch images

// The package transfer's limits. A development build (the local profile of the demo and the tests)
// takes the cap from the environment variable ORVANE_DEV_PACKAGE_CAP (bytes, at least 1 MiB), so that
// a test can show a body above the cap without serving gigabytes; a release build ignores it (logged).
Limits packageLimits();

// The minimum-rate rule: over each window of `rateWindowMs`, at least `minRateBytesPerSecond` on
// average; checked as bytes arrive.
class RateRule {
 public:
  explicit RateRule(const Limits& limits);
  // False once the window that just ended carried too few bytes.
  bool onBytes(int64_t bytes);

 private:
  uint32_t now() const;
  const Limits& limits_;
  uint32_t windowStart_;
  int64_t windowBytes_ = 0;
};

// For small files fetched straight through the WinINet downloader (icons, launch images): the cap
// (kSmallFileCap unless given) and the minimum rate; a refused block ends the transfer.
class LimitSink : public utility::CHttpDownloader::IHttpDownloadSink {
 public:
  explicit LimitSink(Limits limits);
  bool onDownloadProgress(const char* data, size_t length, int64_t received, int64_t total) override;
  bool tooLarge() const { return tooLarge_; }
  bool tooSlow() const { return tooSlow_; }

 private:
  Limits limits_;
  RateRule rate_;
  bool tooLarge_ = false;
  bool tooSlow_ = false;
};

// The same limits around a fetcher, for small files fetched through a chain: each file fetch gets
// a fresh LimitSink that sees every block (with the bytes received so far); a refused block ends
// the transfer with the transport's pair.
class LimitFetcher : public net::Fetcher {
 public:
  LimitFetcher(net::Fetcher& inner, Limits limits) : inner_(inner), limits_(std::move(limits)) {}
  net::FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) override {
    return inner_.fetchToMemory(url, body, cancel);
  }
  net::FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                               const net::ProgressFunction& progress, utility::CancelToken* cancel) override;

 private:
  net::Fetcher& inner_;
  Limits limits_;
};

// The MD5 of the file's first `length` bytes added to `md5`, read in blocks; false when the file
// is shorter, cannot be read, or `cancel` is cancelled between two blocks.
bool hashPrefix(const std::wstring& path, int64_t length, checksum::Md5Stream& md5,
                const utility::CancelToken* cancel);

class GuardedFetcher : public net::Fetcher {
 public:
  GuardedFetcher(net::Fetcher& inner, Limits limits);

  net::FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken* cancel) override;
  net::FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                               const net::ProgressFunction& progress, utility::CancelToken* cancel) override;

  // The version entry's checksum text, kept in the resume record of each file this guard starts.
  void setExpectedMd5(std::string md5) { expectedMd5_ = std::move(md5); }

  // The MD5 of the file the last file fetch left, when each of its `fileSize` bytes went through
  // the stream in order; false when it is not known (then the file has to be read).
  bool streamedMd5(int64_t fileSize, std::string& hex);

 private:
  bool onBlock(int64_t offset, const char* data, size_t length);

  net::Fetcher& inner_;
  Limits limits_;
  std::unique_ptr<checksum::Md5Stream> md5_;
  int64_t hashed_ = 0;
  bool hashValid_ = false;
  std::string digest_;
  enum class Stop { none, tooLarge, tooSlow } stop_ = Stop::none;
  std::unique_ptr<RateRule> rate_;
  std::string expectedMd5_;
};

}  // namespace package
