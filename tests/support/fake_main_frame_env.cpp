/*
 * Implements the fake environment as records: each fact query answers from the public fields a
 * test sets, and each requested effect bumps a counter, appends to a vector, or adds a line to
 * `calls`. The constructor points the recording sinks at `calls` too, so their event lines and the
 * environment's own lines appear interleaved in the order they happened. Drive facts are looked up
 * by the upper-cased first character of the path, so "c:\x" and "C:\" share an entry. Error boxes
 * are real, never-shown popup windows, so callers get a live HWND, and the destructor destroys any
 * still alive.
 */
#include "support/fake_main_frame_env.h"

#include <gtest/gtest.h>

#include <cwctype>

#include "framework/ui_resources.h"

namespace testsupport {

void RecordingSinks::addEvent(const std::wstring& name, telemetry::PropertyFiller filler) {
  Report r{name, {}};
  // The filler writes into the report's own property list before the report is copied in, so a
  // test sees the properties as they were filled at call time.
  if (filler) filler(r.properties);
  reports.push_back(r);
  if (lines) lines->push_back(L"event " + name);
}

void RecordingSinks::queueEvent(const telemetry::AnalyticsEvent& e) {
  analytics.push_back(e);
  if (lines) lines->push_back(L"analytics " + e.name);
}

// Kept in the same list as queued events; only the "analytics now" line in `lines` tells the two
// apart.
void RecordingSinks::sendEventNow(const telemetry::AnalyticsEvent& e) {
  analytics.push_back(e);
  if (lines) lines->push_back(L"analytics now " + e.name);
}

bool RecordingSinks::hasAnalytics(const std::wstring& name) const {
  for (const auto& e : analytics)
    if (e.name == name) return true;
  return false;
}

FakeMainFrameEnvironment::FakeMainFrameEnvironment() {
  sinksRecord.lines = &calls;
  gameOptions.resolutionLimitMs = 2000;
  gameOptions.installLimitMs = 2000;
  gameOptions.pauseBeforeInstallMs = 0;
  gameOptions.iconAttempts = 1;
  gameOptions.createShortcut = [](const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                                  const std::wstring&) {};
  gameOptions.launch = [this](const std::wstring& file, const std::wstring& params) {
    finalLaunches.push_back(file + L" " + params);
    return true;
  };
  // The lambda reads the member at call time, so a test may set folderTrusted after construction;
  // while it is empty every folder counts as trusted.
  gameOptions.folderTrusted = [this](const std::wstring& folder) { return !folderTrusted || folderTrusted(folder); };
}

FakeMainFrameEnvironment::~FakeMainFrameEnvironment() {
  for (HWND h : boxWindows_)
    if (IsWindow(h)) DestroyWindow(h);
}

std::wstring FakeMainFrameEnvironment::letter(const std::wstring& s) {
  // Upper-cases only the first character: "d:\games" gives "D"; an empty string gives an empty
  // key.
  return s.empty() ? std::wstring() : std::wstring(1, static_cast<wchar_t>(towupper(s[0])));
}

HWND FakeMainFrameEnvironment::dummyBox() {
  HWND h = CreateWindowExW(0, L"STATIC", L"box", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  boxWindows_.push_back(h);
  return h;
}

void FakeMainFrameEnvironment::press(const std::wstring& id) {
  if (boxes.empty()) {
    ADD_FAILURE() << "no box";
    return;
  }
  // A copy, not a reference: an action that opens another box pushes onto `boxes`, which would
  // invalidate a reference into the vector while its buttons are being walked.
  mainwin::BoxRequest box = boxes.back();
  for (const auto& b : box.buttons)
    if (b.id == id) {
      // Only the first button with a matching id runs; one without an action is still a match and
      // nothing happens.
      if (b.action) b.action();
      return;
    }
  ADD_FAILURE() << "no button " << std::string(id.begin(), id.end());
}

// "C:\" passes; "C:" and "\\srv\x" fail; setting allValid to false makes every path invalid.
bool FakeMainFrameEnvironment::isValidPath(const std::wstring& p) { return allValid && p.size() >= 3 && p[1] == L':'; }

double FakeMainFrameEnvironment::userFreeMB(const std::wstring& root) {
  // Logged so flow tests see the user-facing query; usableFreeMB below does the same lookup
  // without a line.
  calls.push_back(L"userFree " + root);
  auto it = freeMB.find(letter(root));
  return it == freeMB.end() ? freeMBElsewhere : it->second;
}

double FakeMainFrameEnvironment::usableFreeMB(const std::wstring& root) {
  auto it = freeMB.find(letter(root));
  return it == freeMB.end() ? freeMBElsewhere : it->second;
}

bool FakeMainFrameEnvironment::hasTrim(const std::wstring& drive) {
  auto it = trim.find(letter(drive));
  // A drive missing from `trim` has no TRIM.
  return it != trim.end() && it->second;
}

bool FakeMainFrameEnvironment::exists(const std::wstring& p) {
  calls.push_back(L"exists " + p);
  // Exact, case-sensitive comparison with the listed paths; no normalisation of case or
  // separators.
  for (const auto& f : files)
    if (f == p) return true;
  return false;
}

void FakeMainFrameEnvironment::messageBox(HWND, const mainwin::BoxRequest& request) { boxes.push_back(request); }

void FakeMainFrameEnvironment::exitConfirmation(HWND, int percent) { exitConfirmations.push_back(percent); }

HWND FakeMainFrameEnvironment::downloadErrorBox(HWND, std::function<void(bool)> result) {
  ++downloadErrorOpens;
  // Kept so a test can answer the box later by calling downloadErrorResult(true) for retry or
  // (false).
  downloadErrorResult = std::move(result);
  return dummyBox();
}

HWND FakeMainFrameEnvironment::installErrorBox(HWND, std::function<void()>) {
  ++installErrorOpens;
  return dummyBox();
}

std::wstring FakeMainFrameEnvironment::chooseFolder(HWND, const std::wstring& title) {
  browserTitle = title;
  return folderChoice;
}

bool FakeMainFrameEnvironment::readSkinFile(const std::wstring& name, std::string& bytes) {
  if (skinReadFails) {
    // Sets the last error as a failed real read would, for code that reports GetLastError.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Otherwise reads from the skin resources the framework has loaded, such as through
  // loadEmbeddedSkin.
  return framework::UiResources::readFile(name, bytes);
}

void FakeMainFrameEnvironment::openAddress(const std::wstring& address) {
  addresses.push_back(address);
  calls.push_back(L"open " + address);
}

void FakeMainFrameEnvironment::postQuit() {
  ++quits;
  calls.push_back(L"quit");
}

void FakeMainFrameEnvironment::runPlayerWithPackage() {
  ++runs;
  calls.push_back(L"runWithPackage");
}

void FakeMainFrameEnvironment::runPlayer(const std::wstring& arguments) {
  launches.push_back(arguments);
  calls.push_back(L"run " + arguments);
}

void FakeMainFrameEnvironment::keepAwake(bool busy) {
  awake.push_back(busy);
  calls.push_back(std::wstring(L"awake ") + (busy ? L"1" : L"0"));
}

void FakeMainFrameEnvironment::startDownloadPlayer(bool resume) {
  ++downloads;
  calls.push_back(std::wstring(L"download ") + (resume ? L"1" : L"0"));
}

void FakeMainFrameEnvironment::startInstall() {
  ++installs;
  // From here downloadState() reports installing, as the model would after starting an install.
  state = DownloadState::installing;
  calls.push_back(L"install");
}

}  // namespace testsupport
