/*
 * Test helpers: temporary folders deleted with their contents, whole-file reads and writes,
 * polling waits with or without message pumping, starting and ending child processes, capturing
 * log output, and a job object that ends children with the test program. LogCapture instances
 * stack. Each new one becomes the global target and installs its sink, and its destructor puts
 * back the previous sink and the outer capture, so captures must end in the reverse order of their
 * creation. ProcessJob::enter has to run before children start, because only processes started
 * from inside the job belong to it.
 */
#include "support.h"

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/ui_resources.h"
#include "utility/archive.h"
#include "utility/codec.h"
#include "utility/log.h"

namespace testsupport {

// Tries names until CreateDirectoryW makes a new folder; the counter changes the name on each try.
// The path ends in a backslash, so callers append names directly.
TempDir::TempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static unsigned counter = 0;
  for (;;) {
    wchar_t name[MAX_PATH];
    _snwprintf(name, MAX_PATH, L"%sorvtest_%lu_%u_%u\\", base, GetCurrentProcessId(), GetTickCount(), ++counter);
    name[MAX_PATH - 1] = 0;
    if (CreateDirectoryW(name, nullptr)) {
      path_ = name;
      break;
    }
  }
}

TempDir::~TempDir() { removeTree(path_); }

// SHFileOperationW needs a list ended by two NULs and no trailing backslash; c_str adds the second
// NUL after the pushed one. FOF_NO_UI suppresses prompts, and the result is ignored.
void removeTree(const std::wstring& folder) {
  std::wstring from = folder;
  if (!from.empty() && from.back() == L'\\') from.pop_back();
  from.push_back(L'\0');  // double terminator
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

// CREATE_ALWAYS truncates an existing file, and empty bytes leave an empty file with true. Writes
// go in chunks of at most 1 MiB, and a write of zero bytes counts as failure.
bool writeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t off = 0;
  bool ok = true;
  while (off < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1 << 20)), done = 0;
    if (!WriteFile(h, bytes.data() + off, chunk, &done, nullptr) || done == 0) {
      ok = false;
      break;
    }
    off += done;
  }
  CloseHandle(h);
  return ok;
}

// True as soon as the file opens. A short read is not a failure: the result is cut to what was
// read. Wide sharing lets files still open in a child be read.
bool readFile(const std::wstring& path, std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t off = 0;
  while (off < bytes.size()) {
    DWORD done = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1 << 20));
    if (!ReadFile(h, &bytes[off], chunk, &done, nullptr) || done == 0) break;
    off += done;
  }
  bytes.resize(off);
  CloseHandle(h);
  return true;
}

// A missing file and an empty one both give an empty string.
std::string readFile(const std::wstring& path) {
  std::string s;
  readFile(path, s);
  return s;
}

// Dispatches every queued message before each check, then sleeps up to 10 ms or until new input
// arrives. The unsigned tick difference stays right across a wrap of GetTickCount.
bool pumpUntil(const std::function<bool()>& pred, unsigned limitMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (pred()) return true;
    if (GetTickCount() - start > limitMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Checks every 20 ms without pumping messages, so it suits file and process state, not posted
// messages.
bool waitUntil(const std::function<bool()>& pred, unsigned limitMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (pred()) return true;
    if (GetTickCount() - start > limitMs) return false;
    Sleep(20);
  }
}

// True only if the resource is found and the archive loads.
bool loadEmbeddedSkin() {
  const void* data = nullptr;
  size_t size = 0;
  return utility::loadResource(129, L"ZIPRES", data, size) && framework::UiResources::loadResourceArchive(data, size);
}

// Keeps the trailing backslash so file names can be appended.
std::wstring exeFolder() {
  wchar_t buf[MAX_PATH] = {0};
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p = buf;
  return p.substr(0, p.rfind(L'\\') + 1);
}

// A child still running is ended before its handle is closed.
Child::~Child() {
  kill();
  if (process_) CloseHandle(process_);
}

// Quoting matches process::commandLine, except that empty arguments add no blank. The thread
// handle is not needed and is closed at once.
bool Child::start(const std::wstring& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!args.empty()) cmd += L" " + args;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return true;
}

// -1000 both when no process was started and when it does not end within the limit.
int Child::wait(unsigned limitMs) {
  if (!process_) return -1000;
  if (WaitForSingleObject(process_, limitMs) != WAIT_OBJECT_0) return -1000;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

// Only a process still running is ended, with exit code 1, and up to 5 s are allowed for it to go.
void Child::kill() {
  if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
}

namespace {
// Guards g_capture and the switching of the log sink between captures.
std::mutex g_captureMutex;
LogCapture* g_capture = nullptr;
}  // namespace

// The new capture hides the outer one until it ends; the sink it replaces is saved for its
// destructor.
LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  outer_ = g_capture;
  g_capture = this;
  previous_ = common::logSink();
  common::setLogSink(&LogCapture::sink);
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  common::setLogSink(previous_);
  g_capture = outer_;
}

// Static, because the log takes a plain function; it forwards to the innermost capture. The global
// lock is taken before the capture's own, always in that order.
void LogCapture::sink(const char* function, int line, const wchar_t* text) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  if (g_capture) g_capture->add(function, line, text);
}

// A null function or text is stored as empty so later comparisons never touch null.
void LogCapture::add(const char* function, int line, const wchar_t* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({function ? function : "", line, text ? text : L""});
}

// Returns a copy, so callers can read it while logging goes on.
std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

// Counts exact text matches; an empty function name matches lines from any function.
size_t LogCapture::count(const std::wstring& text, const std::string& function) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Line& l : lines_)
    if (l.text == text && (function.empty() || l.function == function)) ++n;
  return n;
}

// Matches a fragment anywhere in a line, from any function.
bool LogCapture::contains(const std::wstring& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Line& l : lines_)
    if (l.text.find(fragment) != std::wstring::npos) return true;
  return false;
}

// One line per entry as "function(line): text", for failure messages.
std::string LogCapture::dump() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const Line& l : lines_)
    out += l.function + "(" + std::to_string(l.line) + "): " + utility::toUtf8(l.text) + "\n";
  return out;
}

namespace {
HANDLE g_job = nullptr;  // held to the program's end: its closing ends the job's processes
}  // namespace

// A second call is a no-op. With kill-on-close, every process in the job ends when the last job
// handle closes, and processes started after entering belong to the job as well. On failure g_job
// stays null.
bool ProcessJob::enter() {
  if (g_job) return true;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) {
    fprintf(stderr, "ProcessJob: no job object, error %lu\n", GetLastError());
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    fprintf(stderr, "ProcessJob: the job could not be set up or entered, error %lu\n", GetLastError());
    CloseHandle(job);
    return false;
  }
  g_job = job;
  return true;
}

int ProcessJob::endOthers(unsigned limitMs) {
  if (!g_job) return -1;
  // Room for 1024 ids: the one in the list structure plus 1023 after it.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[1023];
  } ids = {};
  if (!QueryInformationJobObject(g_job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) return -1;
  const DWORD self = GetCurrentProcessId();
  std::vector<HANDLE> ended;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
    DWORD pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
    if (pid == self) continue;
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h) continue;
    // Only processes still running are ended and waited for; the other handles are closed at once.
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT && TerminateProcess(h, 1)) ended.push_back(h);
    else CloseHandle(h);
  }
  const DWORD start = GetTickCount();
  for (HANDLE h : ended) {
    DWORD elapsed = GetTickCount() - start;
    // All waits share one budget: with a limit of 1000 and 300 ms already spent, the next wait
    // gets at most 700 ms, and 0 once it is used up.
    WaitForSingleObject(h, elapsed < limitMs ? limitMs - elapsed : 0);
    CloseHandle(h);
  }
  // Counts the processes ended; -1 means no job or a failed query.
  return static_cast<int>(ended.size());
}

}  // namespace testsupport
