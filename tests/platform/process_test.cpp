// Starting, waiting for, listing and ending processes, with the orvane_child fixture as the child.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "utility/codec.h"
#include "utility/process.h"
#include "utility/unelevated.h"

using testsupport::LogCapture;
using testsupport::TempDir;
namespace process = utility::process;

namespace {

// Function name that execute's own log lines carry; log.has uses it so that a matching text from
// another function does not count.
const char kExecute[] = "utility::process::execute";

// exeFolder ends in a backslash, so appending the file name gives a full path beside the test
// program.
std::wstring fixture() { return testsupport::exeFolder() + L"orvane_child.exe"; }

// A copy of the fixture under a name no other process has, so that it can be found and
// ended by name; `folder` may hold blanks to show that the file name is quoted.
std::wstring uniqueFixtureCopy(const std::wstring& folder) {
  // Static, so each call in one process gets a new number; with the process id and tick count, the
  // name also differs from other test runs and from earlier calls in the same millisecond.
  static unsigned counter = 0;
  wchar_t name[64];
  // _snwprintf leaves no terminator when it truncates, hence the explicit NUL in the last slot.
  _snwprintf(name, 64, L"orvchild_%lu_%u_%u.exe", GetCurrentProcessId(), GetTickCount(), ++counter);
  name[63] = 0;
  std::wstring copy = folder + name;
  // A failed copy is only recorded and the path is still returned, so the later start fails in
  // plain view.
  EXPECT_TRUE(CopyFileW(fixture().c_str(), copy.c_str(), FALSE)) << "copy to " << utility::toUtf8(copy);
  return copy;
}

// With no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole string comes back;
// "D:\\x\\a.exe" gives "a.exe".
std::wstring fileNameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Builds a fresh map on each call; the ProcessList test shows its keys are bare executable names
// and its values process ids.
bool isListed(const std::wstring& name, DWORD* pid = nullptr) {
  process::ProcessMap running;
  process::getProcessRunningMac(running);
  auto it = running.find(name);
  if (it == running.end()) return false;
  if (pid) *pid = it->second;
  return true;
}

// A zero-time wait reports WAIT_TIMEOUT only while the process still runs; a failed open also
// counts as not alive.
bool isAlive(DWORD pid) {
  utility::UniqueHandle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
  return h && WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

std::wstring inQuotes(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace

// ---- command line and shell decisions ------------------------------------------

TEST(ProcessCommandLine, QuotesTheFileAndAppendsParametersAsGiven) {
  // Each row is a file, its parameters and the exact command line expected.
  struct Case {
    const wchar_t* file;
    const wchar_t* params;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Program Files\\Orvane\\setup.exe", L"", L"\"C:\\Program Files\\Orvane\\setup.exe\""},
      {L"taskkill", L"/F /IM vuradaza.exe /T", L"\"taskkill\" /F /IM vuradaza.exe /T"},
      {L"D:\\x\\vedozuzad.exe", L"modify --index 0 --resolution 1920,1080",
       L"\"D:\\x\\vedozuzad.exe\" modify --index 0 --resolution 1920,1080"},
      // Parameters are not quoted or escaped: callers format them.
      {L"a.exe", L"\"quoted arg\"  two", L"\"a.exe\" \"quoted arg\"  two"},
      {L"a.exe", L" ", L"\"a.exe\"  "},
  };
  // The file is always quoted. Parameters follow after one blank exactly as given, even a lone
  // blank, while empty parameters add nothing.
  for (const Case& c : cases) EXPECT_EQ(process::commandLine(c.file, c.params), c.expected) << utility::toUtf8(c.file);
}

// "runas" is chosen only when elevation is asked for and the major version is 6 or more; a shell
// result counts as success only above 32, so 32 itself fails.
TEST(ProcessShellDecision, ElevatesOnlyFromVistaOnAndCountsResultsAbove32) {
  struct Case {
    bool runAs;
    unsigned major;
    const wchar_t* verb;
  } verbs[] = {{true, 5, L"open"}, {true, 6, L"runas"}, {true, 10, L"runas"}, {false, 6, L"open"}, {false, 5, L"open"}};
  for (const Case& c : verbs) EXPECT_STREQ(process::shellVerb(c.runAs, c.major), c.verb) << c.runAs << " " << c.major;

  struct Result {
    INT_PTR value;
    bool ok;
  } results[] = {{0, false}, {2, false}, {31, false}, {32, false}, {33, true}, {42, true}};
  for (const Result& r : results) EXPECT_EQ(process::shellSucceeded(r.value), r.ok) << r.value;
}

// ---- execute and create with real children ----------------------------------------

TEST(ProcessExecute, ReportsTheChildsExitCode) {
  // Only exit code 0 makes execute return true; -3 checks that a negative code is logged signed.
  struct Case {
    int code;
    bool result;
  } cases[] = {{0, true}, {1, false}, {7, false}, {-3, false}};
  for (const Case& c : cases) {
    LogCapture log;
    std::wstring params = L"--exit " + std::to_wstring(c.code);
    // The false flag shows up as "show = 0" in create's log line.
    EXPECT_EQ(process::execute(fixture(), params, false, 60000), c.result) << c.code;
    EXPECT_TRUE(log.has(L"createProcess filename = [" + fixture() + L"], param = [" + params + L"], show = 0",
                        "utility::process::create"))
        << log.dump();
    // Only the prefix is matched, because the last error value after a normal exit is not fixed.
    EXPECT_TRUE(log.contains(L"execute exitcode = " + std::to_wstring(c.code) + L" lastError = ")) << log.dump();
    EXPECT_FALSE(log.contains(L"timeout")) << log.dump();
  }
}

TEST(ProcessExecute, BuildsTheCommandLineTheChildSees) {
  TempDir dir;
  // A folder name with a blank, so an unquoted file name would split the child's command line.
  std::wstring folder = dir.file(L"with blank\\");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring child = uniqueFixtureCopy(folder);
  std::wstring record = dir.file(L"cmdline.txt");
  // The switches come from the side file, so the command line is exactly what execute built.
  ASSERT_TRUE(testsupport::writeFile(child + L".args", "--write-cmdline \"" + utility::toUtf8(record) + "\""));

  // With empty parameters, the child must see only the quoted path.
  ASSERT_TRUE(process::execute(child, L"", false, 60000));
  EXPECT_EQ(testsupport::readFile(record), utility::toUtf8(inQuotes(child)));  // no trailing blank

  // The show flag changes nothing in the command line the child sees.
  ASSERT_TRUE(process::execute(child, L"-silence -downloader -openid=abc", true, 60000));
  EXPECT_EQ(testsupport::readFile(record), utility::toUtf8(inQuotes(child) + L" -silence -downloader -openid=abc"));
}

TEST(ProcessExecute, ZeroLimitReturnsAtOnceWhateverTheChildDoesLater) {
  TempDir dir;
  std::wstring started = dir.file(L"started"), stop = dir.file(L"stop"), ended = dir.file(L"ended");
  // The child touches `started`, waits up to 120000 ms for `stop`, then touches `ended` and would
  // exit with 5.
  std::wstring params = L"--exit 5 --touch \"" + started + L"\" --wait-file \"" + stop + L"\" 120000 --touch \"" +
                        ended + L"\"";
  LogCapture log;
  // A zero limit gives true without waiting for the child and logs no exit code, though the child
  // would end with 5.
  EXPECT_TRUE(process::execute(fixture(), params, false, 0));
  EXPECT_FALSE(exists(ended));  // it cannot end before the stop file exists
  EXPECT_FALSE(log.contains(L"execute exitcode"));
  // The child runs on by itself; let it finish.
  EXPECT_TRUE(testsupport::waitUntil([&] { return exists(started); }, 60000));
  ASSERT_TRUE(testsupport::writeFile(stop, ""));
  EXPECT_TRUE(testsupport::waitUntil([&] { return exists(ended); }, 60000));
}

TEST(ProcessExecute, TimeOutLeavesTheChildRunningUntilTaskkillEndsIt) {
  TempDir dir;
  // A copy under a unique name, so that taskkill by image name ends only this child.
  std::wstring child = uniqueFixtureCopy(dir.path());
  std::wstring name = fileNameOf(child);
  std::wstring started = dir.file(L"started"), ended = dir.file(L"ended");
  // The "never" file is never written, so the child would wait ten minutes; only taskkill ends it.
  std::wstring params = L"--touch \"" + started + L"\" --wait-file \"" + dir.file(L"never") + L"\" 600000 --touch \"" +
                        ended + L"\"";
  LogCapture log;
  // A limit of 400 ms; execute must give up and return false.
  const DWORD limit = 400;
  ULONGLONG before = GetTickCount64();
  EXPECT_FALSE(process::execute(child, params, false, limit));
  ULONGLONG waited = GetTickCount64() - before;
  EXPECT_TRUE(log.has(L"execute timeout!!!", kExecute)) << log.dump();
  EXPECT_FALSE(log.contains(L"execute exitcode")) << log.dump();
  // Example: with a limit of 400, a measured 370 still passes, since 370 + 32 >= 400.
  EXPECT_GE(waited + 32, limit);  // the tick count moves in steps of up to ~16 ms

  DWORD pid = 0;
  // The time-out must not have ended the child: it stays in the process list with an id.
  ASSERT_TRUE(testsupport::waitUntil([&] { return isListed(name, &pid); }, 30000)) << "not running after the time-out";
  EXPECT_TRUE(isAlive(pid));
  EXPECT_FALSE(exists(ended));

  // Ended by image name, as the installer does (Wine's taskkill rejects the installer's extra /T).
  EXPECT_TRUE(process::execute(L"taskkill", L"/F /IM " + name, false, 30000)) << log.dump();
  // `ended` still missing afterwards shows that the child was ended by force and did not run to
  // its end.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !isListed(name); }, 30000)) << "taskkill did not end " << pid;
  EXPECT_FALSE(exists(ended));
}

// Error 2 is ERROR_FILE_NOT_FOUND, seen in both create's log line and execute's.
TEST(ProcessExecute, AMissingProgramFailsWithTheSystemError) {
  TempDir dir;
  std::wstring missing = dir.file(L"missing.exe");
  {
    LogCapture log;
    EXPECT_FALSE(process::execute(missing, L"", false, 1000));
    EXPECT_TRUE(log.has(L"createProcess failed!!! lastError = 2", "utility::process::create")) << log.dump();
    EXPECT_TRUE(log.has(L"execute failed!!! last error = 2", kExecute)) << log.dump();
  }
  {
    LogCapture log;
    // A sentinel value: on failure create must leave the id untouched.
    DWORD pid = 12345;
    // Failure is a null handle, and the true flag shows up as "show = 1".
    EXPECT_EQ(process::create(missing, L"-x", true, &pid), nullptr);
    EXPECT_EQ(pid, 12345u);
    EXPECT_TRUE(log.has(L"createProcess filename = [" + missing + L"], param = [-x], show = 1")) << log.dump();
  }
}

TEST(ProcessCreate, HandsBackTheProcessAndItsId) {
  DWORD pid = 0;
  // create hands the process handle to the caller; UniqueHandle closes it at the end of the test.
  utility::UniqueHandle h(process::create(fixture(), L"--exit 42", false, &pid));
  ASSERT_TRUE(h);
  EXPECT_EQ(pid, GetProcessId(h.get()));
  ASSERT_EQ(WaitForSingleObject(h.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(h.get(), &code));
  EXPECT_EQ(code, 42u);
}

// ---- the process list -------------------------------------------------------------

TEST(ProcessList, NamesRunningProgramsByExecutableName) {
  TempDir dir;
  std::wstring child = uniqueFixtureCopy(dir.path());
  std::wstring name = fileNameOf(child);
  // Child ends a still-running process and closes its handle at the end of the scope.
  testsupport::Child running;
  ASSERT_TRUE(running.start(child, L"--wait-file \"" + dir.file(L"stop") + L"\" 600000"));

  process::ProcessMap list;
  list[L"already there"] = 7;  // the list is added to, not replaced
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        // Called again on each poll with the same map, which keeps earlier entries.
        process::getProcessRunningMac(list);
        return list.count(name) > 0;
      },
      30000));
  // The id in the list must be the one CreateProcessW returned for this child.
  EXPECT_EQ(list[name], running.pid());
  EXPECT_EQ(list[L"already there"], 7u);
  EXPECT_EQ(list.count(child), 0u);  // names carry no folder

  // Ended by id as well as by name.
  EXPECT_TRUE(process::execute(L"taskkill", L"/F /PID " + std::to_wstring(running.pid()), false, 30000));
  // -1000 is what Child::wait returns when the child has not ended within the limit.
  EXPECT_NE(running.wait(30000), -1000);
}

// ---- shell --------------------------------------------------------------------------

TEST(ProcessShell, OpensAProgramWithItsParameters) {
  TempDir dir;
  std::wstring record = dir.file(L"cmdline.txt");
  // The trailing argument checks that text after the quoted record path reaches the child.
  std::wstring params = L"--write-cmdline \"" + record + L"\" package=com.example.game";
  LogCapture log;
  // Neither elevated nor shown, which the log line reports as "runas = 0, show = 0".
  EXPECT_TRUE(process::shell(fixture(), params, false, false));
  EXPECT_TRUE(log.has(L"shell filename = [" + fixture() + L"], param = [" + params + L"], runas = 0, show = 0"))
      << log.dump();
  EXPECT_TRUE(log.contains(L"shellEx ret . lastError = ")) << log.dump();
  EXPECT_FALSE(log.contains(L"shellEx failed!!!")) << log.dump();
  // shell does not wait for the child, so the record file is polled until the child has written
  // it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(record).size() > 0; }, 60000));
  EXPECT_NE(testsupport::readFile(record).find(" package=com.example.game"), std::string::npos);
}

TEST(ProcessShell, AMissingFileIsAFailure) {
  TempDir dir;
  LogCapture log;
  // Elevated and shown; a missing file must still log the shell result line before the failure
  // line.
  EXPECT_FALSE(process::shell(dir.file(L"missing.exe"), L"", true, true));
  EXPECT_TRUE(log.contains(L"runas = 1, show = 1")) << log.dump();
  EXPECT_TRUE(log.contains(L"shellEx ret . lastError = ")) << log.dump();
  EXPECT_TRUE(log.contains(L"shellEx failed!!! lastError = ")) << log.dump();
}

// ---- web addresses ------------------------------------------------------------------

TEST(OpenUrl, OnlyHttpAndHttpsAddressesAreOpened) {
  // The scheme matches in any case, something must follow "://", and blanks, tabs or quotes
  // anywhere make the address unusable.
  struct Case {
    const wchar_t* url;
    bool openable;
  } cases[] = {
      {L"http://example.com/", true},
      {L"https://example.com/path?q=1&r=%20x#frag", true},
      {L"HTTPS://EXAMPLE.COM", true},
      {L"hTtP://example.com", true},
      {L"http://", false},  // nothing after the scheme
      {L"https:/example.com", false},
      {L"ftp://example.com/file", false},
      {L"file:///C:/Windows/notepad.exe", false},
      {L"C:\\Windows\\notepad.exe", false},
      {L"notepad.exe", false},
      {L"javascript:alert(1)", false},
      {L"mailto:someone@example.com", false},
      {L" http://example.com", false},
      {L"http://example.com/ -new-window C:\\x", false},     // blanks would add switches to the fallback browser
      {L"http://example.com/\" -extoff", false},            // as would a quote
      {L"http://example.com/\tx", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(utility::isOpenableUrl(c.url), c.openable) << utility::toUtf8(c.url);
}

TEST(OpenUrl, RefusesAndLogsAnythingElse) {
  // A path, a file address and a bare program name; each must be refused.
  for (const wchar_t* url : {L"C:\\Windows\\notepad.exe", L"file:///C:/x.exe", L"calc"}) {
    LogCapture log;
    utility::openUrl(url);
    // Exactly one line, logged by openUrl itself, carrying the refused address and the word
    // "refused".
    ASSERT_EQ(log.lines().size(), 1u) << log.dump();
    EXPECT_EQ(log.lines()[0].function, "utility::openUrl");
    EXPECT_NE(log.lines()[0].text.find(url), std::wstring::npos) << log.dump();
    EXPECT_NE(log.lines()[0].text.find(L"refused"), std::wstring::npos) << log.dump();
  }
}

TEST(OpenUrl, PagesOpenWithTheShellTokenAndNothingElseIsTried) {
  // The system and Windows folders of this machine, used to build the expected command line and
  // shell path.
  wchar_t system[MAX_PATH] = {0}, windows[MAX_PATH] = {0};
  GetSystemDirectoryW(system, MAX_PATH);
  GetWindowsDirectoryW(windows, MAX_PATH);
  for (bool tokenAvailable : {true, false}) {
    std::vector<std::pair<std::wstring, std::wstring>> starts;
    // Replaces the start with the user's token. The hook records the command line and the shell
    // path and name, and fails with ERROR_NOT_FOUND and -1 when the token is to be missing.
    utility::unelevated::setTokenStartForTests(
        [&](const std::wstring& cmd, const std::wstring& shellPath, const std::wstring& shellName) {
          starts.push_back({cmd, shellPath + L"|" + shellName});
          if (!tokenAvailable) SetLastError(ERROR_NOT_FOUND);
          return tokenAvailable ? 0 : -1;
        });
    LogCapture log;
    utility::openUrl(L"https://127.0.0.1:9/licence?a=1");
    utility::openUrl(L"notepad.exe");  // refused before any start
    // Removed before any ASSERT, so a failing assertion cannot leave the hook in place for later
    // tests.
    utility::unelevated::setTokenStartForTests(nullptr);
    // One start per round: only the https address reached the hook.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first,
              L"\"" + std::wstring(system) + L"\\rundll32.exe\" url.dll,FileProtocolHandler https://127.0.0.1:9/licence?a=1");
    // The shell whose token is used is explorer.exe in the Windows folder.
    EXPECT_EQ(starts[0].second, std::wstring(windows) + L"\\explorer.exe|explorer.exe");
    // Without the user's token nothing is opened: no elevated start, no browser by name.
    EXPECT_EQ(log.contains(L"page not opened: no start with the user's rights"), !tokenAvailable) << log.dump();
    EXPECT_FALSE(log.contains(L"shell filename")) << log.dump();
  }
  // A refused address and one that is too long both give false, and `line` stays as it was, empty.
  std::wstring line;
  EXPECT_FALSE(utility::unelevated::webPageCommandLine(L"C:\\Windows\\system32", L"file:///C:/x.exe", line));
  EXPECT_FALSE(utility::unelevated::webPageCommandLine(L"C:\\Windows\\system32",
                                                        L"http://example.com/" + std::wstring(1000, L'a'), line));
  EXPECT_TRUE(line.empty());
}

// ---- the fixture's own switches that later tests lean on --------------------------------

namespace {

// The last message above WM_USER that reached the test window, and how many such messages arrived.
struct Posted {
  UINT msg = 0;
  WPARAM w = 0;
  LPARAM l = 0;
  int count = 0;
};

// The window's user data points at a Posted; until it is set the pointer is null and messages
// above WM_USER are dropped.
LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg > WM_USER) {
    auto* posted = reinterpret_cast<Posted*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (posted) *posted = {msg, w, l, posted->count + 1};
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

// -2000 means the child could not start, -1000 that it did not end within 60 s; anything else is
// its exit code.
int runFixture(const std::wstring& params) {
  testsupport::Child child;
  if (!child.start(fixture(), params)) return -2000;
  return child.wait(60000);
}

}  // namespace

TEST(FixtureProgram, PostsToAWindowByClassAndRecordsCommandLines) {
  // The process id in the class name keeps other test processes from receiving the fixture's post.
  std::wstring cls = L"OrvaneFixtureTarget" + std::to_wstring(GetCurrentProcessId());
  WNDCLASSW wc = {};
  wc.lpfnWndProc = recordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = cls.c_str();
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND window = CreateWindowExW(0, cls.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(window);
  Posted posted;
  // Set before the fixture runs, so the posted message finds the record.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&posted));

  // Switches: class name, message, wParam and lParam; the fixture exits with 0 once it has posted.
  EXPECT_EQ(runFixture(L"--post " + cls + L" 11124 -3 0"), 0);
  // A posted message reaches recordingProc only through this thread's message loop, hence
  // pumpUntil rather than waitUntil.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return posted.count == 1; }, 30000));
  EXPECT_EQ(posted.msg, 11124u);
  EXPECT_EQ(static_cast<int>(posted.w), -3);

  TempDir dir;
  std::wstring record = dir.file(L"calls.txt");
  // Each run appends its command line followed by CRLF, so two runs leave two lines in call order.
  EXPECT_EQ(runFixture(L"--append-cmdline \"" + record + L"\" first"), 0);
  EXPECT_EQ(runFixture(L"--append-cmdline \"" + record + L"\" second --exit 4"), 4);
  std::string calls = testsupport::readFile(record);
  size_t first = calls.find(" first\r\n"), second = calls.find(" second --exit 4\r\n");
  EXPECT_NE(first, std::string::npos) << calls;
  EXPECT_NE(second, std::string::npos) << calls;
  EXPECT_LT(first, second);

  // Switches it cannot carry out end it with codes of its own.
  EXPECT_EQ(runFixture(L"--post NoSuchWindowClassAnywhere 11125 0 0 --exit 0"), 97);
  // The wait on a file that never comes ends after 50 ms with code 98.
  EXPECT_EQ(runFixture(L"--wait-file \"" + dir.file(L"never") + L"\" 50"), 98);
  // A switch with no number, or with text instead of a number, ends the fixture with 96.
  EXPECT_EQ(runFixture(L"--exit"), 96);
  EXPECT_EQ(runFixture(L"--sleep soon"), 96);
  EXPECT_EQ(runFixture(L"-silence -downloader -openid=abc package=x"), 0);  // foreign arguments are ignored

  // The window goes before its class, since a class with live windows cannot be unregistered.
  DestroyWindow(window);
  UnregisterClassW(cls.c_str(), wc.hInstance);
}
