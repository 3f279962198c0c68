#include "net_test_util.h"

#include <gtest/gtest.h>

#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include "utility/codec.h"

namespace nettest {

namespace {

std::mutex g_lock;
std::vector<LogLine> g_lines;
common::LogSink g_previous = nullptr;

void captureSink(const char* function, int line, const wchar_t* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back({function, line, text});
}

// The program initialises libcurl at start-up; the tests do it once per process.
class CurlEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};

testing::Environment* const g_curl = testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace

LogCapture::LogCapture() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
  g_previous = common::logSink();
  common::setLogSink(&captureSink);
}

LogCapture::~LogCapture() {
  common::setLogSink(g_previous);
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_lines;
}

std::vector<std::wstring> LogCapture::texts() const {
  std::vector<std::wstring> out;
  for (const LogLine& l : lines()) out.push_back(l.text);
  return out;
}

bool LogCapture::has(const std::string& function, const std::wstring& text) const {
  for (const LogLine& l : lines()) {
    if (l.function == function && l.text == text) return true;
  }
  return false;
}

bool LogCapture::contains(const std::wstring& part) const {
  for (const LogLine& l : lines()) {
    if (l.text.find(part) != std::wstring::npos) return true;
  }
  return false;
}

std::wstring LogCapture::dump() const {
  std::wstring out;
  for (const LogLine& l : lines()) out += utility::toWide(l.function) + L"(" + std::to_wstring(l.line) + L"): " + l.text + L"\n";
  return out;
}

testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                     << ", first difference at offset " << i;
}

std::string ansi(const std::wstring& path) { return utility::toNarrow(path); }

}  // namespace nettest
