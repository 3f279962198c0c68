#include "utility/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>


namespace common {
namespace {

LogSink g_sink = nullptr;
LogWriter* g_writer = nullptr;
std::mutex g_startMutex;

HANDLE openForAppend(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opening "for writing only" empties the file; later writes still go to its end. `truncateError`
// receives the system's error when the file could not be emptied (0 when it was).
HANDLE openEmptied(const std::wstring& path, DWORD* truncateError = nullptr) {
  if (truncateError) *truncateError = 0;
  utility::UniqueFileHandle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    if (truncateError) *truncateError = GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  if (SetFilePointer(h.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h.get())) {
    if (truncateError) *truncateError = GetLastError();
  }
  h.reset();
  return openForAppend(path);
}

bool writeAll(HANDLE h, const char* data, size_t len) {
  while (len > 0) {
    DWORD chunk = len > 0x100000 ? 0x100000 : static_cast<DWORD>(len);
    DWORD done = 0;
    if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    len -= done;
  }
  return true;
}

uint64_t fileSize(HANDLE h) {
  LARGE_INTEGER sz;
  if (!GetFileSizeEx(h, &sz)) return 0;
  return static_cast<uint64_t>(sz.QuadPart);
}

}  // namespace

void setLogSink(LogSink sink) { g_sink = sink; }
LogSink logSink() { return g_sink; }

void installLogSink() {
  setLogSink(&logLine);
}

void logFormat(const char* function, int line, const wchar_t* format, ...) {
  LogSink sink = g_sink;
  if (!sink || !format) return;
  wchar_t text[kFormatBufferChars];
  va_list args;
  va_start(args, format);
  // The Microsoft CRT formatter: "%s" in a wide format takes a wide string.
  int n = _vsnwprintf(text, kFormatBufferChars - 1, format, args);
  va_end(args);
  // A message that does not fit the format buffer is over the line limit: drop it.
  if (n < 0) return;
  text[n] = L'\0';
  sink(function, line, text);
}

size_t formatLinePrefix(char* buf, size_t size, const SYSTEMTIME& now, unsigned long threadId,
                        const char* function, int line) {
  // The C runtime's own _snprintf (the formats are plain integers and a string): the C99 printf the
  // toolchain would put behind snprintf costs the executable some 20 KB for nothing here.
  int n = _snprintf(buf, size, "%02d-%02d\t%02d:%02d:%02d.%03d\t%04lu\t%s\t(%d):", now.wMonth, now.wDay,
                    now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, threadId,
                    function ? function : "", line);
  if (n < 0 || static_cast<size_t>(n) >= size) return 0;
  return static_cast<size_t>(n);
}

void logLine(const char* function, int line, const wchar_t* text) {
  LogStream stream(function, line);
  std::vector<char> scratch(kLineBufferBytes);
  int n = WideCharToMultiByte(CP_UTF8, 0, text ? text : L"", -1, scratch.data(),
                              static_cast<int>(scratch.size()), nullptr, nullptr);
  if (n <= 0) {
    // Over the scratch buffer: such a line exceeds the line limit in any case.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) stream.write(scratch.data(), kLineBufferBytes);
    return;
  }
  stream.write(scratch.data(), static_cast<size_t>(n - 1));
}

LogStream::LogStream(const char* function, int line) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  pos_ = formatLinePrefix(buf_, sizeof(buf_), now, GetCurrentThreadId(), function, line);
  if (pos_ == 0) failed_ = true;
}

LogStream& LogStream::write(const char* data, size_t len) {
  if (failed_) return *this;
  if (len > sizeof(buf_) - pos_) {
    failed_ = true;
    return *this;
  }
  memcpy(buf_ + pos_, data, len);
  pos_ += len;
  return *this;
}

LogStream& LogStream::operator<<(const char* text) { return write(text, strlen(text)); }

LogStream::~LogStream() {
  LogWriter* writer = g_writer;
  if (!writer) return;
  write("\r\n", 2);
  if (failed_) return;
  writer->append(buf_, pos_);
}

LogWriter::LogWriter(std::wstring path) : path_(std::move(path)) {}

LogWriter::~LogWriter() { worker_.stop(kStopLimitMs); }

void LogWriter::start() {
  if (worker_.isRunning()) return;
  // The last cycle after the stop request writes what is pending; the final write catches lines
  // appended while that cycle was writing.
  if (!worker_.start([this] { cycle(); },
                     [this] {
                       ensureOpen();
                       writeCycle();
                     }))
    return;  // nothing to report to: the log cannot report on itself
}

void LogWriter::append(const char* data, size_t len) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() > threshold_) return;
    pending_.append(data, len);
    ++appended_;
    wake = pending_.size() >= threshold_;
  }
  if (wake) worker_.wake();
}

bool LogWriter::flush(unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t target = appended_;
  worker_.wake();
  return written_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return flushed_ >= target; });
}

void LogWriter::openFile() {
  file_.reset(openForAppend(path_));
  if (!file_) return;
  unsigned char bom[2] = {0, 0};
  DWORD got = 0;
  SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN);
  if (ReadFile(file_.get(), bom, 2, &got, nullptr) && got == 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
    // A UTF-16 log left by an older version: start it afresh.
    file_.reset();
    file_.reset(openEmptied(path_));
  }
}

void LogWriter::writePending() {
  if (file_) {
    writeAll(file_.get(), pending_.data(), pending_.size());
    uint64_t size = fileSize(file_.get());
    if (size >= kCutBackAt) {
      std::unique_ptr<char[]> tail(new char[kKeepAfterCutBack]());
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(size - kKeepAfterCutBack);
      DWORD got = 0;
      if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) ||
          !ReadFile(file_.get(), tail.get(), static_cast<DWORD>(kKeepAfterCutBack), &got, nullptr)) {
        // Without its tail the log is not emptied: it stays whole, and the next cycle tries again.
        writeNote(__LINE__, "log cut-back: the tail could not be read, error = ", GetLastError());
      } else {
        DWORD truncateError = 0;
        file_.reset();
        file_.reset(openEmptied(path_, &truncateError));
        if (truncateError) writeNote(__LINE__, "log cut-back: the file could not be emptied, error = ", truncateError);
        // Only the bytes that were read go back.
        if (file_) writeAll(file_.get(), tail.get(), got);
      }
    }
  }
  pending_.clear();
}

void LogWriter::writeNote(int line, const char* text, unsigned long error) {
  if (!file_) return;
  char buf[512];
  SYSTEMTIME now;
  GetLocalTime(&now);
  size_t n = formatLinePrefix(buf, sizeof(buf), now, GetCurrentThreadId(), "common::LogWriter::writePending", line);
  const int more = _snprintf(buf + n, sizeof(buf) - n - 1, "%s%lu\r\n", text, error);
  if (more > 0) writeAll(file_.get(), buf, n + static_cast<size_t>(more));
}

void LogWriter::ensureOpen() {
  if (opened_) return;
  openFile();
  opened_ = true;
}

void LogWriter::cycle() {
  ensureOpen();
  worker_.waitForWake(kWriterCycleMs);
  writeCycle();
}

void LogWriter::writeCycle() {
  // Held while writing, flushing and cutting back: append calls made meanwhile wait.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_.empty()) writePending();
  flushed_ = appended_;
  written_.notify_all();
}

void startLog(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_startMutex);
  if (path.empty() || g_writer) return;
  LogWriter* writer = new LogWriter(path);  // lives until the process ends
  writer->start();
  g_writer = writer;
}

LogWriter* logWriter() { return g_writer; }

bool flushLog(unsigned timeoutMs) {
  LogWriter* writer = g_writer;
  return writer ? writer->flush(timeoutMs) : false;
}

}  // namespace common
