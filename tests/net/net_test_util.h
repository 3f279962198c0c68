// Shared pieces of the transport tests: libcurl's global set-up and a capture of log lines.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "utility/log.h"

namespace nettest {

struct LogLine {
  std::string function;
  int line = 0;
  std::wstring text;
};

// Collects every log line written while it exists (from any thread).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::wstring> texts() const;
  // True when some line of `function` has exactly `text`.
  bool has(const std::string& function, const std::wstring& text) const;
  // True when some line's text contains `part`.
  bool contains(const std::wstring& part) const;
  std::wstring dump() const;
};

// Compares two byte strings, describing only the sizes and the first difference on failure.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// Path of a file as an ANSI string (the curl client's file names are ANSI).
std::string ansi(const std::wstring& path);

}  // namespace nettest
