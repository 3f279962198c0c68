// Helpers shared by the tests: temporary folders, files, waiting and child processes.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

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

// A started child process; the handle closes itself.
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

}  // namespace testsupport
