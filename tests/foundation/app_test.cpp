// Process-level tests: start the real installer and read its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "support.h"
#include "support/dev_server_ports.h"
#include "utility/codec.h"
#include "utility/ufile.h"
#include "utility/xml.h"

namespace {

const wchar_t kChannelClass[] = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";
const wchar_t kPlainMainClass[] = L"cmainframe";  // the main window's class


// Splits at each CRLF. A final piece with no CRLF after it is not returned, so "a\r\nb" gives only
// "a", and a line still being written is never read half-way.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The thread-id field of a log line ("" for a continuation line).
std::string threadOf(const std::string& line) {
  // Skips the first two tab-separated fields (date and time) and returns the third. For example,
  // "01-02\t03:04:05.678\t1234\tf\t..." gives "1234". A line with fewer than three tabs, such as a
  // blank banner line, gives "".
  size_t a = line.find('\t');
  if (a == std::string::npos) return "";
  a = line.find('\t', a + 1);
  if (a == std::string::npos) return "";
  size_t b = line.find('\t', a + 1);
  return b == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
}

// Each test starts with no main window open and no data folder, so log() shows only the lines
// written by installers that test started.
class InstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Leftover installers are closed before the folder is removed, so none is still writing into
    // it while it is deleted.
    closeLeftovers();
    dataFolder_ = utility::ufile::appDataFolder() + L"\\zivuzarazara_di\\";
    testsupport::removeTree(dataFolder_);
    // The installer under test sits in the test executable's folder.
    installer_ = testsupport::exeFolder() + L"OrvaneInstaller.exe";
    // No server answers: the installers' queries and telemetry go to loopback ports nobody listens
    // on, never to the profile's fixed ports, which another test may hold.
    testsupport::pointInstallersAt({});
  }
  // Closes any window a failed assertion left open, then undoes the server redirection made in
  // SetUp.
  void TearDown() override {
    closeLeftovers();
    testsupport::clearInstallerServers();
  }

  // Each round posts WM_CLOSE to a window of the main class and waits up to ten seconds for it to
  // go. There are at most three rounds, and the loop stops as soon as none is found.
  static void closeLeftovers() {
    for (int i = 0; i < 3; ++i) {
      HWND w = FindWindowW(kPlainMainClass, nullptr);
      if (!w) break;
      PostMessageW(w, WM_CLOSE, 0, 0);
      testsupport::waitUntil([&] { return !IsWindow(w); }, 10000);
    }
  }

  // Re-reads the whole file on every call. logHas polls it because the installer writes from its
  // own process on its own schedule.
  std::string log() const { return testsupport::readFile(dataFolder_ + L"downloader.log"); }
  bool logHas(const std::string& text, unsigned limitMs = 20000) const {
    return testsupport::waitUntil([&] { return log().find(text) != std::string::npos; }, limitMs);
  }
  // Returns null if no window of that class appears within thirty seconds.
  HWND waitForWindow(const wchar_t* cls) const {
    HWND w = nullptr;
    testsupport::waitUntil([&] { return (w = FindWindowW(cls, nullptr)) != nullptr; }, 30000);
    return w;
  }
  // Starts `exe` and waits until its main window and channel window exist; the main window or null.
  HWND startInstaller(testsupport::Child& child, const std::wstring& exe) const {
    if (!child.start(exe)) return nullptr;
    HWND main = waitForWindow(kPlainMainClass);
    // The main window must exist and then the channel-class window. A timeout on either gives
    // null, which the callers' ASSERT_NE turns into a stop.
    return main && waitForWindow(kChannelClass) ? main : nullptr;
  }
  // Closing the main window is expected to end the process; the tests expect 0 from the wait.
  int closeAndWait(testsupport::Child& child, HWND mainWindow) const {
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    return child.wait(30000);
  }

  std::wstring dataFolder_;
  std::wstring installer_;
};

}  // namespace

TEST_F(InstallerTest, StartsLogsUnpacksFontsAndEndsWhenClosed) {
  testsupport::Child first;
  HWND main = startInstaller(first, installer_);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsWindowVisible(main));
  ASSERT_TRUE(logHas("load Noto Sans fonts ret:"));

  std::string text = log();
  // Line prefix: month-day, time with milliseconds, a thread id of four or more digits, each field
  // followed by a tab.
  const std::string prefix = R"(\d\d-\d\d\t\d\d:\d\d:\d\d\.\d\d\d\t\d{4,}\t)";
  // The banner: a prefix line ending in the colon, two empty lines and " start run".
  EXPECT_TRUE(std::regex_search(text, std::regex(prefix + R"(wWinMain\t\(38\):\r\n\r\n start run\r\n)"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(prefix + R"(DownloaderModel::popupExistPwnd\t\(301\):wnd not exist\r\n)")));
  EXPECT_TRUE(std::regex_search(text, std::regex(prefix + R"(DownloadImpl::entrance\t\(47\):load Noto Sans fonts ret:1  error:\d+\r\n)")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(prefix + R"(DownloadImpl::showMainFrame\t\(78\):create main\r\n)")));
  // "path" names the executable's folder with its trailing backslash (UTF-8 in the file).
  std::wstring folder = testsupport::exeFolder();
  std::string folderUtf8(folder.begin(), folder.end());
  EXPECT_NE(text.find("DownloadImpl::entrance\t(21):path " + folderUtf8 + "\r\n"), std::string::npos) << text;

  // The language's face is in place before the window exists; the other follows on a worker.
  EXPECT_NE(testsupport::readFile(dataFolder_ + L"fonts\\Roboto-Regular.otf").size(), 0u);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return testsupport::readFile(dataFolder_ + L"fonts\\NanumGothicLight.otf").size() != 0u; }, 30000));

  EXPECT_EQ(closeAndWait(first, main), 0);
  EXPECT_TRUE(logHas("wWinMain"));
}

TEST_F(InstallerTest, ASecondStartRaisesTheFirstAndEnds) {
  testsupport::Child first;
  HWND main = startInstaller(first, installer_);
  ASSERT_NE(main, nullptr);
  // Minimizing first lets the test see the second start restore the window.
  ShowWindow(main, SW_MINIMIZE);
  ASSERT_TRUE(testsupport::waitUntil([&] { return IsIconic(main) != 0; }, 10000));

  testsupport::Child second;
  ASSERT_TRUE(second.start(installer_));
  EXPECT_EQ(second.wait(30000), 0);

  // The first process logs the IPC message it receives from the second start.
  ASSERT_TRUE(logHas("onHandleWindowIPC, msg = 11123"));
  EXPECT_TRUE(testsupport::waitUntil([&] { return !IsIconic(main) && IsWindowVisible(main); }, 10000));
  // The first process still runs, with one main window.
  EXPECT_EQ(WaitForSingleObject(first.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The second start's own lines: "wnd exist", "It's exist", and nothing of a window.
  std::string text = log();
  // The thread id in the second start's "It's exist" line picks out its lines from the shared log.
  // Only those lines are checked for "wnd exist" and for the absence of window creation or font
  // loading.
  std::string secondThread;
  for (const auto& line : linesOf(text))
    if (line.find("DownloadImpl::entrance\t(17):It's exist") != std::string::npos) secondThread = threadOf(line);
  ASSERT_FALSE(secondThread.empty()) << text;
  bool sawWndExist = false;
  for (const auto& line : linesOf(text)) {
    if (threadOf(line) != secondThread) continue;
    if (line.find("(297):wnd exist") != std::string::npos) sawWndExist = true;
    EXPECT_EQ(line.find("create main"), std::string::npos) << line;
    EXPECT_EQ(line.find("load Noto Sans"), std::string::npos) << line;
  }
  EXPECT_TRUE(sawWndExist);

  EXPECT_EQ(closeAndWait(first, main), 0);
}

TEST_F(InstallerTest, AUtf16LogIsStartedAfresh) {
  testsupport::TempDir unused;
  CreateDirectoryW(dataFolder_.c_str(), nullptr);
  // A UTF-16LE byte order mark followed by "old" in UTF-16LE. The explicit length 8 keeps the
  // embedded zero bytes.
  ASSERT_TRUE(testsupport::writeFile(dataFolder_ + L"downloader.log", std::string("\xFF\xFE" "o\0l\0d\0", 8)));
  testsupport::Child first;
  HWND main = startInstaller(first, installer_);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(logHas("create main"));
  std::string text = log();
  // Starting afresh means the mark is gone and the file opens with an ordinary log prefix, not
  // appended text.
  EXPECT_NE(text.substr(0, 2), "\xFF\xFE");
  EXPECT_TRUE(std::regex_search(text.substr(0, 40), std::regex(R"(^\d\d-\d\d\t)"))) << text;
  EXPECT_EQ(closeAndWait(first, main), 0);
}

TEST_F(InstallerTest, TheFileNameGivesTheIdentity) {
  testsupport::TempDir dir;
  // The file name's underscore-separated fields carry type, language, package, openID and a
  // two-part id; the expected lines below show each one parsed back.
  std::wstring named = dir.file(L"orvane64_ens_com.example.game_5678_ab_cd_x.exe");
  ASSERT_TRUE(CopyFileW(installer_.c_str(), named.c_str(), FALSE));
  testsupport::Child child;
  HWND main = startInstaller(child, named);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(logHas("ad id : "));
  std::string text = log();
  for (const char* expected :
       {"DownloaderModel::init\t(112):DownloaderModel exe filename= orvane64_ens_com.example.game_5678_ab_cd_x\r\n",
        "DownloaderModel::init\t(149):type: orvane64, package:com.example.game, openID:5678 google id ab_cd\r\n",
        "DownloaderModel::init\t(151):model. type: orvane64, language ens package:com.example.game, openID:5678\r\n",
        "DownloaderModel::init\t(215):openid is 5678, package is com.example.game\r\n",
        "DownloaderModel::init\t(228):ad id : Downloader\r\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(closeAndWait(child, main), 0);
}

namespace {

// Holds the process id to match and the first matching window found, which stays null until one is
// seen.
struct FindBox {
  DWORD pid;
  HWND found;
};

// EnumWindows callback. Returning FALSE stops the enumeration at the first visible
// MessageBoxWindow that belongs to the child process.
BOOL CALLBACK findMessageBox(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FindBox*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {0};
  GetClassNameW(hwnd, cls, 64);
  if (pid == f->pid && wcscmp(cls, L"MessageBoxWindow") == 0 && IsWindowVisible(hwnd)) {
    f->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Wine reports an older Windows to one program name through its per-program defaults.
class PretendWindowsVersion {
 public:
  // Writes a Version value under a key named for the executable. The byte size includes the
  // terminating null, and the destructor deletes the key again.
  PretendWindowsVersion(const std::wstring& exeName, const wchar_t* version)
      : key_(L"Software\\Wine\\AppDefaults\\" + exeName) {
    HKEY h;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(h, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
      RegCloseKey(h);
    }
  }
  ~PretendWindowsVersion() { RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str()); }

 private:
  std::wstring key_;
};

}  // namespace

TEST_F(InstallerTest, OnWindowsXpTheIncompatibilityBoxEndsTheInstaller) {
  testsupport::TempDir dir;
  const std::wstring name = L"orvane_xp_check.exe";
  std::wstring copy = dir.file(name);
  ASSERT_TRUE(CopyFileW(installer_.c_str(), copy.c_str(), FALSE));
  // The key must exist before the copy starts, since Wine reads it at process start.
  PretendWindowsVersion xp(name, L"winxp");
  testsupport::Child child;
  ASSERT_TRUE(child.start(copy));
  FindBox box = {child.pid(), nullptr};
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        EnumWindows(findMessageBox, reinterpret_cast<LPARAM>(&box));
        return box.found != nullptr;
      },
      30000));
  HWND main = FindWindowW(kPlainMainClass, nullptr);
  EXPECT_NE(main, nullptr);  // the window is shown under the box
  EXPECT_EQ(GetWindow(box.found, GW_OWNER), main);
  EXPECT_FALSE(IsWindowEnabled(main));
  // The skinned box draws its text itself (its texts are checked by the box tests); Enter presses
  // its button.
  PostMessageW(box.found, WM_KEYDOWN, VK_RETURN, 0);
  // For WM_KEYUP, bits 30 and 31 of lParam mark the key as previously down and now being released.
  PostMessageW(box.found, WM_KEYUP, VK_RETURN, 0xC0000000);
  EXPECT_EQ(child.wait(30000), 0);  // confirming closes the main window, which ends the installer
}

namespace {

// The children of `e` named `name`.
std::vector<const utility::XmlElement*> childrenNamed(const utility::XmlElement& e, const std::wstring& name) {
  std::vector<const utility::XmlElement*> out;
  for (const auto& c : e.children)
    if (c.name == name) out.push_back(&c);
  return out;
}

// A missing attribute gives an empty string, so any comparison with a required value fails.
std::wstring attr(const utility::XmlElement& e, const std::wstring& key) {
  const std::wstring* v = e.attribute(key);
  return v ? *v : std::wstring();
}

}  // namespace

// The manifest embedded in the built installer (resource 1, RT_MANIFEST), read back from the file.
TEST(InstallerManifest, DeclaresTheSupportedWindowsVersionsAndCommonControls6) {
  const std::wstring exe = testsupport::exeFolder() + L"OrvaneInstaller.exe";
  // Loaded as a data file, so none of the installer's code runs. Type 24 is RT_MANIFEST.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  std::string bytes;
  if (HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    HGLOBAL data = LoadResource(module, res);
    const char* p = static_cast<const char*>(LockResource(data));
    // The bytes are copied before FreeLibrary, because the locked pointer is no longer valid once
    // the module is unloaded.
    if (p) bytes.assign(p, SizeofResource(module, res));
  }
  FreeLibrary(module);
  ASSERT_FALSE(bytes.empty()) << "no manifest resource";

  utility::XmlDocument doc;
  ASSERT_TRUE(doc.parse(utility::utf8ToWide(bytes))) << std::string(doc.error().begin(), doc.error().end());
  const utility::XmlElement& assembly = doc.root();
  EXPECT_EQ(assembly.name, L"assembly");

  // Still an administrator's program.
  bool admin = false;
  for (auto* trust : childrenNamed(assembly, L"trustInfo"))
    for (auto* sec : childrenNamed(*trust, L"security"))
      for (auto* priv : childrenNamed(*sec, L"requestedPrivileges"))
        for (auto* level : childrenNamed(*priv, L"requestedExecutionLevel"))
          admin = admin || attr(*level, L"level") == L"requireAdministrator";
  EXPECT_TRUE(admin);

  // Vista, 7, 8, 8.1 and 10/11.
  std::set<std::wstring> supported;
  auto compat = childrenNamed(assembly, L"compatibility");
  ASSERT_EQ(compat.size(), 1u);
  EXPECT_EQ(attr(*compat[0], L"xmlns"), L"urn:schemas-microsoft-com:compatibility.v1");
  for (auto* app : childrenNamed(*compat[0], L"application"))
    for (auto* os : childrenNamed(*app, L"supportedOS")) {
      std::wstring id = attr(*os, L"Id");
      // Ids are lower-cased so case does not matter. Set equality then requires exactly these five
      // entries, with no extra one.
      for (auto& ch : id) ch = static_cast<wchar_t>(towlower(ch));
      supported.insert(id);
    }
  const std::set<std::wstring> expected = {
      L"{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  EXPECT_TRUE(supported == expected);

  // The Common Controls 6 assembly.
  bool comctl6 = false;
  for (auto* dep : childrenNamed(assembly, L"dependency"))
    for (auto* da : childrenNamed(*dep, L"dependentAssembly"))
      for (auto* id : childrenNamed(*da, L"assemblyIdentity"))
        comctl6 = comctl6 || (attr(*id, L"type") == L"win32" && attr(*id, L"name") == L"Microsoft.Windows.Common-Controls" &&
                              attr(*id, L"version") == L"6.0.0.0" && attr(*id, L"publicKeyToken") == L"6595b64144ccf1df" &&
                              (attr(*id, L"processorArchitecture") == L"*" || attr(*id, L"processorArchitecture") == L"x86"));
  EXPECT_TRUE(comctl6);
}
