/*
 * Tests the logging layer: the fixed-layout line prefix, printf-style formatting handed to a
 * replaceable sink, the macros that stamp a function name and line, the file writer that appends
 * to, restarts and cuts back the log file, and the process-wide log driven end to end. SinkScope
 * swaps in captureSink, which records each line into g_captured, and puts the earlier sink back
 * when it ends, so a test reads captures only while it holds one. LogWriter tests call start()
 * before lines drain and flush() before reading the file.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support.h"
#include "utility/log.h"

using namespace common;
using testsupport::TempDir;

namespace {

// One record per call to the sink, with the name, line and text it was given.
struct Captured {
  std::string function;
  int line = 0;
  std::wstring text;
};
// Shared by every test in the process; SinkScope empties it, so counts only mean something inside
// a scope.
std::vector<Captured> g_captured;
// Converting into std::string and std::wstring gives the record its own copies of both texts.
void captureSink(const char* function, int line, const wchar_t* text) {
  g_captured.push_back({function, line, text});
}

class SinkScope {
 public:
  // The previous sink is read before captureSink is installed; in the other order the destructor
  // would restore captureSink itself. Clearing drops records left by earlier tests.
  SinkScope() : previous_(logSink()) {
    g_captured.clear();
    setLogSink(&captureSink);
  }
  // Also runs when an ASSERT leaves the test early, so a failed test still restores the sink.
  ~SinkScope() { setLogSink(previous_); }

 private:
  LogSink previous_;
};

}  // namespace

// Layout: month-day, time with milliseconds, the id padded to at least four digits (42 gives 0042,
// 123456 stays whole), the function, then the line in parentheses and a colon, all tab-separated.
// The returned count is the prefix length, so the string is built from it.
TEST(LogPrefix, MatchesTheLineLayoutByteForByte) {
  SYSTEMTIME t = {};
  t.wMonth = 3;
  t.wDay = 7;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 3;
  t.wMilliseconds = 7;
  char buf[256];
  size_t n = formatLinePrefix(buf, sizeof(buf), t, 42, "DownloaderModel::init", 112);
  EXPECT_EQ(std::string(buf, n), "03-07\t09:05:03.007\t0042\tDownloaderModel::init\t(112):");
  // Only month, day, hour and milliseconds change; minute 5 and second 3 carry over from the first
  // call.
  t.wMonth = 12;
  t.wDay = 31;
  t.wHour = 23;
  t.wMilliseconds = 999;
  n = formatLinePrefix(buf, sizeof(buf), t, 123456, "f", -1);
  EXPECT_EQ(std::string(buf, n), "12-31\t23:05:03.999\t123456\tf\t(-1):");
}

// 4294967296 is 2^32, so a value cut to 32 bits would print 0 and fail the check on the text.
TEST(LogFormat, PercentSTakesAWideStringAsOnWindows) {
  SinkScope scope;
  logFormat("utility::process::execute", 77, L"shell filename = [%s], code = %d, big = %I64d", L"C:\\x\\setup.exe", -3,
            4294967296LL);
  ASSERT_EQ(g_captured.size(), 1u);
  EXPECT_EQ(g_captured[0].function, "utility::process::execute");
  EXPECT_EQ(g_captured[0].line, 77);
  EXPECT_EQ(g_captured[0].text, L"shell filename = [C:\\x\\setup.exe], code = -3, big = 4294967296");
}

namespace {
// Logs the way product functions do: one with a declared log name (also from a lambda inside it),
// one without, which carries the compiler's name of the function.
int logUnderDeclaredName() {
  // Declares the name that every later LOGF in this scope reports, including the one inside the
  // lambda below.
  LOG_FUNCTION("DownloaderModel::_threadInsPlayer");
  // Takes the line of the LOGF that follows, so the test compares lines without fixing a number.
  const int line = __LINE__ + 1;
  LOGF(L"setup %d", 1);
  // Overrides only the line; the declared name is kept.
  LOGF_AT(1733, L"fixed %s", L"line");
  [] { LOGF(L"from a lambda"); }();
  return line;
}
int logWithoutDeclaredName() {
  const int line = __LINE__ + 1;
  LOGF(L"plain");
  // Supplies both the name and the line, ignoring the surrounding function.
  LOGF_AS("worker::name", 9, L"%d", 2);
  return line;
}
}  // namespace

TEST(LogFormat, LinesCarryTheDeclaredNameElseTheFunctionsAndTheirLineElseTheFixedOne) {
  SinkScope scope;
  const int declaredLine = logUnderDeclaredName();
  const int plainLine = logWithoutDeclaredName();
  // Three records from the first function and two from the second, in call order.
  ASSERT_EQ(g_captured.size(), 5u);
  EXPECT_EQ(g_captured[0].function, "DownloaderModel::_threadInsPlayer");
  EXPECT_EQ(g_captured[0].line, declaredLine);
  EXPECT_EQ(g_captured[0].text, L"setup 1");
  EXPECT_EQ(g_captured[1].function, "DownloaderModel::_threadInsPlayer");
  EXPECT_EQ(g_captured[1].line, 1733);
  EXPECT_EQ(g_captured[1].text, L"fixed line");
  EXPECT_EQ(g_captured[2].function, "DownloaderModel::_threadInsPlayer");
  EXPECT_EQ(g_captured[2].text, L"from a lambda");
  EXPECT_EQ(g_captured[3].function, "logWithoutDeclaredName");
  EXPECT_EQ(g_captured[3].line, plainLine);
  EXPECT_EQ(g_captured[4].function, "worker::name");
  EXPECT_EQ(g_captured[4].line, 9);
  EXPECT_EQ(g_captured[4].text, L"2");
}

TEST(LogFormat, NothingHappensWithoutASink) {
  // The capturing sink is installed first and then removed: a line that still reached it (a sink kept
  // from before, a removal that did not take) shows up here.
  SinkScope scope;
  logFormat("f", 1, L"%s", L"before");
  ASSERT_EQ(g_captured.size(), 1u);
  // A null sink is accepted and means that lines go nowhere.
  setLogSink(nullptr);
  logFormat("f", 2, L"%s", L"x");  // must not crash or reach any sink
  EXPECT_EQ(g_captured.size(), 1u);
}

// Each test gets a fresh TempDir, so the same file name never carries content over.
class LogWriterTest : public testing::Test {
 protected:
  std::wstring path() const { return dir_.file(L"downloader.log"); }
  std::string content() const { return testsupport::readFile(path()); }
  TempDir dir_;
};

TEST_F(LogWriterTest, AppendsToAnExistingUtf8Log) {
  // The writer keeps this content and writes after it.
  ASSERT_TRUE(testsupport::writeFile(path(), "old line\r\n"));
  LogWriter writer(path());
  writer.start();
  writer.append("new line\r\n", 10);
  ASSERT_TRUE(writer.flush(10000));
  EXPECT_EQ(content(), "old line\r\nnew line\r\n");
}

TEST_F(LogWriterTest, RestartsAUtf16Log) {
  // The length is given explicitly because the literal holds zero bytes that would end a plain C
  // string.
  ASSERT_TRUE(testsupport::writeFile(path(), std::string("\xFF\xFEo\0l\0d\0", 8)));
  LogWriter writer(path());
  writer.start();
  writer.append("fresh\r\n", 7);
  ASSERT_TRUE(writer.flush(10000));
  // The old content is replaced, not appended to.
  EXPECT_EQ(content(), "fresh\r\n");
}

// 50 × 1048576 = 52428800 and 2 × 1048576 = 2097152.
TEST(LogLimits, AreFiftyAndTwoMegabytes) {
  EXPECT_EQ(kCutBackAt, 52428800u);
  EXPECT_EQ(kKeepAfterCutBack, 2097152u);
}

TEST_F(LogWriterTest, AFileExactlyAtTheLimitIsCutBack) {
  const std::string line = "exactly at the limit\r\n";
  // big plus the line comes to exactly 52428800 bytes: reaching the limit, not passing it, is
  // enough to cut back.
  std::string big(static_cast<size_t>(52428800) - line.size(), 'q');
  ASSERT_TRUE(testsupport::writeFile(path(), big));
  LogWriter writer(path());
  writer.start();
  writer.append(line.data(), line.size());
  ASSERT_TRUE(writer.flush(60000));
  std::string got = content();
  ASSERT_EQ(got.size(), 2097152u);
  // What remains is the last 2097152 bytes of the combined content, so the new line ends the file.
  EXPECT_TRUE(got == (big + line).substr(52428800 - 2097152));
}

TEST_F(LogWriterTest, AFileJustBelowTheLimitIsKept) {
  const std::string line = "one byte short\r\n";
  // Here the total is 52428799, one below the limit, and the file is left whole.
  std::string big(static_cast<size_t>(52428800) - line.size() - 1, 'q');
  ASSERT_TRUE(testsupport::writeFile(path(), big));
  LogWriter writer(path());
  writer.start();
  writer.append(line.data(), line.size());
  ASSERT_TRUE(writer.flush(60000));
  EXPECT_EQ(content().size(), 52428799u);
}

TEST_F(LogWriterTest, CutsBackToExactlyTheLastTwoMegabytes) {
  // Just below the limit; the next cycle crosses it.
  std::string big(static_cast<size_t>(kCutBackAt) - 10, '\0');
  // A repeating pattern means a cut at the wrong offset gives different bytes; with one fill
  // character any offset would match.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
  ASSERT_TRUE(testsupport::writeFile(path(), big));
  const std::string line = "0123456789abcdefghij\r\n";
  LogWriter writer(path());
  writer.start();
  writer.append(line.data(), line.size());
  ASSERT_TRUE(writer.flush(60000));
  // The total is kCutBackAt - 10 + 22 = kCutBackAt + 12 bytes; the expected text starts 2097152
  // bytes before its end.
  std::string expected = (big + line).substr(big.size() + line.size() - kKeepAfterCutBack);
  std::string got = content();
  ASSERT_EQ(got.size(), kKeepAfterCutBack);
  EXPECT_TRUE(got == expected);
  // Later lines go to the end of the cut-back file.
  writer.append("next\r\n", 6);
  ASSERT_TRUE(writer.flush(10000));
  EXPECT_EQ(content(), expected + "next\r\n");
}

TEST_F(LogWriterTest, ABurstOverThePendingLimitLosesTheLaterLines) {
  // Without start() all twenty appends stay pending, so the pending limit alone decides which
  // survive.
  LogWriter writer(path());  // not started yet: nothing drains the pending text
  std::string line(1000, 'x');
  line += "\r\n";
  for (int i = 0; i < 20; ++i) {
    std::string l = std::to_string(i) + ":" + line;
    writer.append(l.data(), l.size());
  }
  writer.start();
  ASSERT_TRUE(writer.flush(10000));
  std::string got = content();
  // Lines are accepted while at most 10240 bytes are pending: 11 of them (the 11th crosses the limit).
  EXPECT_NE(got.find("0:x"), std::string::npos);
  EXPECT_NE(got.find("10:x"), std::string::npos);
  EXPECT_EQ(got.find("11:x"), std::string::npos);
  EXPECT_EQ(got.find("19:x"), std::string::npos);
}

// The program's own writer: one per process, so this test drives it from start to end.
TEST(ProcessLog, LinesReachTheFileWithTheRealPrefix) {
  TempDir dir;
  std::wstring file = dir.file(L"downloader.log");
  // With logLine as the sink, lines go to the process log; the one logged before startLog never
  // reaches the file.
  setLogSink(&logLine);
  logFormat("Before::start", 1, L"never written");
  startLog(file);
  // other.log is checked to be empty further down.
  startLog(dir.file(L"other.log"));  // a second start does nothing
  // The text starts with two line breaks, so this prefix is followed directly by blank lines in
  // the file.
  logFormat("wWinMain", 38, L"\r\n\r\n start run");
  logFormat("Utf8::text", 2, L"%s", L"\x00E9\xD55C");
  std::wstring huge(10300, L'y');
  // 10300 characters exceed the 8191-character buffer, and the whole line, prefix included, is
  // missing from the file.
  logFormat("Too::long", 3, L"%s", huge.c_str());
  std::wstring wideChars(4000, L'\xD55C');  // 4000 characters, 12000 bytes of UTF-8
  // These fit the format buffer, yet the line is still missing from the file, as the check on
  // Too::long shows.
  logFormat("Too::long", 5, L"%s", wideChars.c_str());
  std::wstring fits(8191, L'f');  // the format buffer holds 8191 characters and the terminator
  logFormat("Fits::exactly", 6, L"%s", fits.c_str());
  std::wstring overflows(8192, L'o');
  // One character past the capacity, and dropped.
  logFormat("Over::by::one", 7, L"%s", overflows.c_str());
  logFormat("After::long", 4, L"still here");
  ASSERT_TRUE(flushLog(10000));
  std::string got = testsupport::readFile(file);

  EXPECT_EQ(got.find("never written"), std::string::npos);
  EXPECT_EQ(got.find("yyyy"), std::string::npos);
  EXPECT_EQ(got.find("Too::long"), std::string::npos);
  EXPECT_EQ(got.find("Over::by::one"), std::string::npos);
  size_t fitsAt = got.find("Fits::exactly\t(6):");
  ASSERT_NE(fitsAt, std::string::npos);
  // The 8191 characters start right after "(6):", which is four characters long.
  EXPECT_EQ(got.find(std::string(8191, 'f') + "\r\n", fitsAt), got.find("(6):", fitsAt) + 4);
  // The rest of the check reads the other lines only.
  size_t lineStart = got.rfind("\n", fitsAt) + 1;
  got.erase(lineStart, got.find("\r\n", fitsAt) + 2 - lineStart);
  EXPECT_FALSE(testsupport::readFile(dir.file(L"other.log")).size());

  char tid[32];
  // The same %04lu padding as the prefix; every line here is logged from this thread.
  snprintf(tid, sizeof(tid), "%04lu", GetCurrentThreadId());
  // Matches any date and time but only this thread's id.
  const std::string p = R"(\d\d-\d\d\t\d\d:\d\d:\d\d\.\d\d\d\t)" + std::string(tid) + R"(\t)";
  // Anchored at both ends: exactly these three lines in this order, so no dropped or early line
  // can slip in.
  std::regex expected("^" + p + R"(wWinMain\t\(38\):\r\n\r\n start run\r\n)" + p +
                      "Utf8::text\\t\\(2\\):\xC3\xA9\xED\x95\x9C\\r\\n" + p + R"(After::long\t\(4\):still here\r\n$)");
  EXPECT_TRUE(std::regex_match(got, expected)) << got;
  // Later tests in the process must not write through the process log.
  setLogSink(nullptr);
}
