// Diagnostic log: one line per call, queued in memory and written to one
// UTF-8 file by a dedicated writer thread.
#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "utility/sequenced_worker.h"
#include "utility/unique_resource.h"

namespace common {

using LogSink = void (*)(const char* function, int line, const wchar_t* text);

constexpr size_t kLineBufferBytes = 10240;       // one line, prefix and CRLF included
constexpr size_t kFlushThreshold = 10240;        // pending bytes that wake the writer
constexpr size_t kFormatBufferChars = 8192;      // formatted message, terminator included
constexpr uint64_t kCutBackAt = 52428800;        // 50 MiB
constexpr uint64_t kKeepAfterCutBack = 2097152;  // 2 MiB
constexpr unsigned kWriterCycleMs = 500;

// Installs the line sink (the log writer's queue).
void installLogSink();
void setLogSink(LogSink sink);
LogSink logSink();

// Formats with the Windows wide printf rules (%s takes a wide string).
void logFormat(const char* function, int line, const wchar_t* format, ...);
// The line sink used by the program.
void logLine(const char* function, int line, const wchar_t* text);
// Starts the process-wide writer on `path`; empty path or a second call does nothing.
void startLog(const std::wstring& path);
// Wakes the writer and waits (bounded) until the lines queued so far are on disk.
[[nodiscard]] bool flushLog(unsigned timeoutMs);

// Writes the line prefix; returns the number of bytes written (0 if it did not fit).
size_t formatLinePrefix(char* buf, size_t size, const SYSTEMTIME& now, unsigned long threadId,
                        const char* function, int line);

// The writer of one log file. The program has one (startLog); tests make their own.
class LogWriter {
 public:
  static constexpr unsigned kStopLimitMs = 5000;

  explicit LogWriter(std::wstring path);
  ~LogWriter();  // the program's writer is never destroyed; tests stop theirs (what is pending is written)
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void start();
  // Queues one complete line; drops it when more than the threshold is pending.
  void append(const char* data, size_t len);
  // Wakes the writer and waits until everything appended before the call is written.
  [[nodiscard]] bool flush(unsigned timeoutMs);

 private:
  // One writer cycle: wait up to 500 ms (or until woken by a full buffer or a flush), then write.
  void cycle();
  void ensureOpen();
  void writeCycle();
  void openFile();
  void writePending();
  // Writes one line of the writer's own straight into the file (the queue is locked while it writes).
  void writeNote(int line, const char* text, unsigned long error);

  const size_t threshold_ = kFlushThreshold;
  std::string pending_;
  std::mutex mutex_;
  std::condition_variable written_;
  std::wstring path_;
  utility::UniqueFileHandle file_;
  bool opened_ = false;    // writer thread only
  uint64_t appended_ = 0;  // lines accepted so far
  uint64_t flushed_ = 0;   // lines written so far
  utility::SequencedWorker worker_{"common::LogWriter"};  // last: stopped before the rest goes
};

LogWriter* logWriter();

// One line under construction, over a fixed buffer; queued by the destructor.
class LogStream {
 public:
  LogStream(const char* function, int line);
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  LogStream& write(const char* data, size_t len);
  LogStream& operator<<(const char* text);
  bool failed() const { return failed_; }

 private:
  char buf_[kLineBufferBytes];
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace common

namespace common {
// The name a log line carries: the function's declared log name, else the compiler's name of it.
constexpr const char* logName(const char* declared, const char* compiled) { return declared ? declared : compiled; }
}  // namespace common

// No log name declared in this scope: LOGF falls back to __func__.
inline constexpr const char* kLogFunction = nullptr;

// Declares the calling function's log name, the qualified name its lines carry (fixed by the log
// format even where the C++ name differs). Lambdas in the function log under it too.
#define LOG_FUNCTION(name) [[maybe_unused]] static constexpr const char kLogFunction[] = name

// One line under the function's log name (LOG_FUNCTION, else __func__) and this source line.
#define LOGF(...) ::common::logFormat(::common::logName(kLogFunction, __func__), __LINE__, __VA_ARGS__)
// The same with a fixed line number, where the number is part of the log text.
#define LOGF_AT(line, ...) ::common::logFormat(::common::logName(kLogFunction, __func__), line, __VA_ARGS__)
// An explicit name and line: names chosen at run time (a worker's, a caller's label).
#define LOGF_AS(name, line, ...) ::common::logFormat(name, line, __VA_ARGS__)
