// Helpers shared by the tests: temporary folders, files, waiting and child processes.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temp folder, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::wstring& path() const { return path_; }  // with trailing backslash
  std::wstring file(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

bool writeFile(const std::wstring& path, const std::string& bytes);
bool readFile(const std::wstring& path, std::string& bytes);
std::string readFile(const std::wstring& path);
void removeTree(const std::wstring& folder);

// Runs the UI thread's message loop until pred() holds or the limit passes.
bool pumpUntil(const std::function<bool()>& pred, unsigned limitMs);
// Polls pred() (without pumping) until it holds or the limit passes.
bool waitUntil(const std::function<bool()>& pred, unsigned limitMs);

// Folder of the running test executable, with trailing backslash.
std::wstring exeFolder();

// Loads the skin archive the installer embeds (resource 129, "ZIPRES") into the framework's
// resources; for test programs that link the installer's resource script.
bool loadEmbeddedSkin();

// The job of this test program: every process the program starts, and every process those start,
// is in it. enter() puts the program into a job that ends them all when the program ends (its
// last handle closes), so no child outlives the program and holds the test runner's output open;
// endOthers() ends the ones still running (a test's clean-up).
class ProcessJob {
 public:
  // Once per program, before the first child. False when the job could not be made or entered
  // (logged to stderr); then nothing is ended by it.
  static bool enter();
  // Ends every process of the job except this one and waits up to limitMs for them to be gone;
  // the number ended, -1 without a job.
  static int endOthers(unsigned limitMs = 5000);
};

// A started child process; the handle closes itself.
// A program a test starts. One still running when its Child goes is ended (and waited for a
// moment): no program outlives the test that started it, where it would go on talking to the next
// test's servers and keep the test runner's output pipe open (Wine hands it on).
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool start(const std::wstring& exe, const std::wstring& args = L"");
  // Exit code, or -1000 when it did not end within the limit.
  int wait(unsigned limitMs);
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  void kill();

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// Captures the log lines written while it lives: installs itself as the log sink
// and puts the previous sink back at destruction. Lines from any thread are kept.
class LogCapture {
 public:
  struct Line {
    std::string function;
    int line = 0;
    std::wstring text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  void clear();
  // Lines of `function` (every function when empty) whose text equals `text`.
  size_t count(const std::wstring& text, const std::string& function = std::string()) const;
  bool has(const std::wstring& text, const std::string& function = std::string()) const {
    return count(text, function) > 0;
  }
  // True when some line's text contains `fragment`.
  bool contains(const std::wstring& fragment) const;
  // Every captured line as "function(line): text", one per row, for failure messages.
  std::string dump() const;

 private:
  static void sink(const char* function, int line, const wchar_t* text);
  void add(const char* function, int line, const wchar_t* text);

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  void (*previous_)(const char*, int, const wchar_t*) = nullptr;
  LogCapture* outer_ = nullptr;
};

}  // namespace testsupport
