// The one test fake of mainwin::MainFrameEnvironment: machine facts to set, every request recorded.
// The window tests read the records (boxes, counters, addresses, the sinks' events); the flow tests
// read `calls`, where the facts asked and the effects requested appear as lines in order, beside the
// lines their recording delegate adds.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/event_sinks.h"
#include "ui/main_frame_env.h"

namespace testsupport {

// Report and analytics events, kept whole and as lines ("event <name>", "analytics <name>",
// "analytics now <name>") in `lines` when given.
struct RecordingSinks : telemetry::ReportSink, telemetry::AnalyticsSink {
  struct Report {
    std::wstring name;
    telemetry::PropertyList properties;
  };
  std::vector<Report> reports;
  std::vector<telemetry::AnalyticsEvent> analytics;
  std::vector<std::wstring>* lines = nullptr;

  void addEvent(const std::wstring& name, telemetry::PropertyFiller filler) override;
  void wake() override {}
  void queueEvent(const telemetry::AnalyticsEvent& e) override;
  void sendEventNow(const telemetry::AnalyticsEvent& e) override;
  bool hasAnalytics(const std::wstring& name) const;
};

class FakeMainFrameEnvironment : public mainwin::MainFrameEnvironment,
                                 public std::enable_shared_from_this<FakeMainFrameEnvironment> {
 public:
  FakeMainFrameEnvironment();
  ~FakeMainFrameEnvironment() override;

  // What the window takes (the fake made with std::make_shared).
  std::shared_ptr<mainwin::MainFrameEnvironment> env() { return shared_from_this(); }

  // ---- machine facts ----
  std::map<std::wstring, double> freeMB;  // by drive letter, upper case
  double freeMBElsewhere = 0;             // drives not in `freeMB`
  std::map<std::wstring, bool> trim;      // by drive letter, upper case
  std::vector<std::wstring> files;        // existing paths
  bool allValid = true;                   // valid: "X:" and at least three characters
  DWORD tick = 100000;
  DownloadState state = DownloadState::idle;  // the model's download state
  std::wstring version;
  std::wstring folderChoice;  // the folder browser's answer
  bool skinReadFails = false;
  std::vector<GamePackage> games;
  std::function<bool(const std::wstring& folder)> folderTrusted;  // empty: every folder trusted
  // The game package step's options (short limits, no shortcuts, the final launch recorded).
  CGamePackages::Options gameOptions;

  // ---- what was asked ----
  std::vector<std::wstring> calls;  // lines, in order (see the top)
  std::vector<mainwin::BoxRequest> boxes;
  std::vector<int> exitConfirmations;
  int downloadErrorOpens = 0, installErrorOpens = 0;
  std::function<void(bool)> downloadErrorResult;
  std::vector<std::wstring> addresses;
  int community = 0, quits = 0, downloads = 0, installs = 0, checks = 0, kills = 0, runs = 0;
  std::vector<std::wstring> launches;       // runPlayer's launch texts
  std::vector<std::wstring> finalLaunches;  // the game step's final launch: "<file> <params>"
  std::vector<bool> awake;
  std::vector<mainwin::TaskbarState> taskbar;
  std::wstring browserTitle;
  RecordingSinks sinksRecord;

  const mainwin::BoxRequest* lastBox() const { return boxes.empty() ? nullptr : &boxes.back(); }
  // Presses the button `id` of the last box (a test failure when it has none such).
  void press(const std::wstring& id);

  // ---- MainFrameEnvironment ----
  bool isValidPath(const std::wstring& path) override;
  double userFreeMB(const std::wstring& root) override;
  double usableFreeMB(const std::wstring& root) override;
  bool hasTrim(const std::wstring& drive) override;
  bool exists(const std::wstring& path) override;
  DWORD tickCount() override { return tick; }
  void messageBox(HWND owner, const mainwin::BoxRequest& request) override;
  void exitConfirmation(HWND owner, int downloadPercent) override;
  HWND downloadErrorBox(HWND owner, std::function<void(bool retry)> result) override;
  HWND installErrorBox(HWND owner, std::function<void()> closed) override;
  std::wstring chooseFolder(HWND owner, const std::wstring& title) override;
  void openAddress(const std::wstring& address) override;
  void openCommunityPage() override { ++community; }
  void postQuit() override;
  telemetry::EventSinks sinks() override { return telemetry::EventSinks{&sinksRecord, &sinksRecord}; }
  bool readSkinFile(const std::wstring& name, std::string& bytes) override;
  void taskbarProgress(HWND window, mainwin::TaskbarState state, int value) override { taskbar.push_back(state); }
  void keepAwake(bool busy) override;
  void startDownloadPlayer(bool resume) override;
  void startInstall() override;
  void startCheckMainExe() override { ++checks; }
  void killMainExe() override { ++kills; }
  void runPlayerWithPackage() override;
  std::vector<GamePackage> gamePackages() override { return games; }
  void runPlayer(const std::wstring& arguments) override;
  std::wstring versionText() override { return version; }
  std::wstring packageAddress() override { return L"https://download.example.test/Orvane9.exe"; }
  DownloadState downloadState() override { return state; }
  CGamePackages::Options gamePackageOptions() override { return gameOptions; }

 private:
  std::vector<HWND> boxWindows_;
  HWND dummyBox();
  static std::wstring letter(const std::wstring& s);
};

}  // namespace testsupport
