// Start-up benchmark: the time from process start to the main window first visible, for the installer,
// for a bare Win32 window program built the same way (bare_window.exe) and for a peer online installer
// made with NSIS (peer_installer.exe from bench/peer/peer.nsi: its welcome page), in alternating rounds.
//
//   startup_bench.exe [--rounds N] [--warmup N] [--timeout-ms MS] [--installer PATH] [--bare PATH]
//                     [--bare-class CLASS] [--peer PATH] [--timeline N]
//
// --bare PATH --bare-class cmainframe compares two builds of the installer in the same alternating rounds
// (the other build copied under the identity file name in a folder of its own); --peer with a missing
// file leaves the peer out.
// Each round starts the program with CreateProcess and takes the time with QueryPerformanceCounter from
// just before CreateProcess until a visible top-level window of the program's class, owned by the new
// process id, exists; the process is then ended (TerminateProcess, waited for) before the next start.
// The window is found by polling: EnumWindows / IsWindowVisible, then a 1 ms wait on the process handle.
// (An out-of-context EVENT_OBJECT_SHOW hook would avoid the polling, but Wine 8 raises no such event: its
// out-of-context hooks see EVENT_OBJECT_CREATE only.)
// The installer reads its identity from its file name, so it runs as a copy named
// "orvane9_en_700123_demo.exe" in a temporary folder. Its servers need not run: the local profile's
// loopback ports refuse at once and the main window does not wait for them.
// --timeline N (default 3; 0 leaves it out): N more installer starts after the counted rounds, each
// left running 800 ms after its window shows so that the log writer (every 500 ms) puts the start's
// lines on disk; the log's time stamps (local time, milliseconds) give the median time from the
// process start to each step (wWinMain reached, the model, the fonts, the skin and language table,
// the window's creation and first layout) and to the window visible.
// The peer's window is its welcome page, a dialog (class "#32770"). Without a built peer (no makensis)
// the rounds alternate the installer and the bare program only.
// Goals: median(installer) <= 1.3 x median(bare), median(installer) <= 0.8 x median(peer). The results
// are printed, with one "result:" line per figure (figure, value, goal, met) for ./run bench's table; a
// missed goal is not a failure. The exit code is 1 only when a program could not be measured (no
// window, start failure).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kGoalRatio = 1.3;      // installer / bare
constexpr double kPeerGoalRatio = 0.8;  // installer / peer
const wchar_t kInstallerName[] = L"orvane9_en_700123_demo.exe";
const wchar_t kInstallerClass[] = L"cmainframe";
const wchar_t kBareClass[] = L"orvane_bare_window";
const wchar_t kPeerClass[] = L"#32770";

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

LARGE_INTEGER now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

double millisecondsBetween(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

std::wstring exeFolder() {
  wchar_t path[MAX_PATH] = {0};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

struct Program {
  Program(const char* l, std::wstring e, const wchar_t* c) : label(l), exe(std::move(e)), windowClass(c) {}
  const char* label;
  std::wstring exe;
  const wchar_t* windowClass;
  std::vector<double> times;           // counted rounds, milliseconds
  std::vector<double> warmups;         // uncounted rounds
  int failures = 0;
  std::vector<std::wstring> shownBefore;  // other top-level windows of the process shown before the main one
};

// What one round waits for; the enumeration fills it.
struct Watch {
  DWORD pid = 0;
  const wchar_t* windowClass = nullptr;
  bool found = false;
  LARGE_INTEGER at = {};
  std::vector<std::wstring>* others = nullptr;
};

// A visible top-level window of the watched process: true when it is of the watched class; a window of
// another class is noted once.
bool isTheMainWindow(HWND hwnd, Watch& w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != w.pid) return false;
  if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) != 0 || !IsWindowVisible(hwnd)) return false;
  wchar_t cls[128] = {0};
  GetClassNameW(hwnd, cls, 128);
  if (std::wcscmp(cls, w.windowClass) == 0) return true;
  if (w.others && std::find(w.others->begin(), w.others->end(), cls) == w.others->end()) w.others->push_back(cls);
  return false;
}

BOOL CALLBACK enumTopLevel(HWND hwnd, LPARAM param) {
  auto* w = reinterpret_cast<Watch*>(param);
  if (isTheMainWindow(hwnd, *w)) {
    w->found = true;
    w->at = now();
    return FALSE;
  }
  return TRUE;
}

// Waits until the watched window is visible, the process ends or the limit passes.
bool waitForWindow(HANDLE process, Watch& w, DWORD limitMs) {
  DWORD start = GetTickCount();
  std::vector<std::wstring>* others = w.others;
  for (;;) {
    // One pass sees the windows in z-order: another window of the process (a shadow behind the main
    // window) counts as shown before only when the pass does not find the main window.
    std::vector<std::wstring> seen;
    w.others = &seen;
    EnumWindows(&enumTopLevel, reinterpret_cast<LPARAM>(&w));
    w.others = others;
    if (w.found) return true;
    if (others)
      for (const auto& name : seen)
        if (std::find(others->begin(), others->end(), name) == others->end()) others->push_back(name);
    if (GetTickCount() - start >= limitMs) return false;
    if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) return false;  // the process ended
  }
}

// One start of `program`; the milliseconds to its window, or a negative value on failure.
double measureOnce(Program& program, DWORD limitMs) {
  std::wstring commandLine = L"\"" + program.exe + L"\"";
  std::wstring folder = program.exe.substr(0, program.exe.find_last_of(L'\\') + 1);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  Watch w;
  w.windowClass = program.windowClass;
  w.others = &program.shownBefore;

  LARGE_INTEGER t0 = now();
  if (!CreateProcessW(program.exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    std::printf("  %s: CreateProcess failed, error %lu\n", program.label, GetLastError());
    return -1;
  }
  w.pid = pi.dwProcessId;
  bool found = waitForWindow(pi.hProcess, w, limitMs);

  DWORD exitCode = STILL_ACTIVE;
  GetExitCodeProcess(pi.hProcess, &exitCode);
  TerminateProcess(pi.hProcess, 1);
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
    std::printf("  %s: process %lu did not end within 10 s\n", program.label, pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (!found) {
    if (exitCode != STILL_ACTIVE)
      std::printf("  %s: the process ended (exit code %lu) before its window was visible\n", program.label, exitCode);
    else
      std::printf("  %s: no visible window within %lu ms\n", program.label, limitMs);
    return -1;
  }
  return millisecondsBetween(t0, w.at);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string cell(const std::vector<double>& v, size_t i) {
  char buf[32];
  if (i >= v.size()) return "-";
  if (v[i] < 0) return "failed";
  std::snprintf(buf, sizeof(buf), "%.1f", v[i]);
  return buf;
}

std::string joined(const std::vector<std::wstring>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + utf8(n);
  return out;
}

// ---- the start-up timeline from the installer's log ------------------------------------------------

// The steps of a start as the log shows them: the first line containing the text, after the start's
// opening line.
struct Step {
  const char* label;
  const char* text;
};
const Step kSteps[] = {
    {"wWinMain reached (DLLs, runtime, sockets, first window, log)", " start run"},
    {"single-instance check", "wnd not exist"},
    {"model start (identity)", "DownloaderModel exe filename"},
    {"model ready (install folder, analytics id)", "ad id :"},
    {"fonts unpacked and registered", "load Noto Sans fonts"},
    {"skin archive and language table", "LanguageTable::load"},
    {"main window creation begins", "create main"},
    {"main window laid out (first OnSize)", "OnSize"},
};
constexpr size_t kStepCount = sizeof(kSteps) / sizeof(kSteps[0]);

double msOfDay(const SYSTEMTIME& t) {
  return ((t.wHour * 60.0 + t.wMinute) * 60.0 + t.wSecond) * 1000.0 + t.wMilliseconds;
}

std::wstring logPath() {
  wchar_t buf[MAX_PATH] = {0};
  DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, MAX_PATH);
  return std::wstring(buf, n) + L"\\zivuzarazara_di\\downloader.log";
}

std::string readAll(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// The milliseconds from `startMsOfDay` to each step of the last start in the log text; negative when
// a step is missing.
std::vector<double> stepTimes(const std::string& log, double startMsOfDay) {
  std::vector<double> at(kStepCount, -1);
  size_t begin = log.rfind(" start run");
  if (begin == std::string::npos) return at;
  // The time stamp of " start run" is on a line before it (the message begins with line breaks): the
  // start's first line is the nearest stamped line before it.
  auto stamped = [&](size_t lineStart) {
    int mo, d, h, mi, sec, ms;
    return std::sscanf(log.c_str() + lineStart, "%d-%d\t%d:%d:%d.%d", &mo, &d, &h, &mi, &sec, &ms) == 6;
  };
  size_t lineStart = begin;
  while (lineStart > 0 && log[lineStart - 1] != '\n') --lineStart;
  while (lineStart > 0 && !stamped(lineStart)) {
    --lineStart;
    while (lineStart > 0 && log[lineStart - 1] != '\n') --lineStart;
  }
  for (size_t pos = lineStart; pos < log.size();) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    int mo, d, h, mi, sec, ms;
    if (std::sscanf(line.c_str(), "%d-%d\t%d:%d:%d.%d", &mo, &d, &h, &mi, &sec, &ms) == 6) {
      double t = ((h * 60.0 + mi) * 60.0 + sec) * 1000.0 + ms - startMsOfDay;
      // A stamped line's message may continue on the next lines (" start run").
      std::string message = line;
      size_t next = end;
      while (next < log.size()) {
        size_t e2 = log.find('\n', next + 1);
        if (e2 == std::string::npos) e2 = log.size();
        std::string more = log.substr(next + 1, e2 - next - 1);
        if (std::sscanf(more.c_str(), "%d-%d\t%d:%d:%d.%d", &mo, &d, &h, &mi, &sec, &ms) == 6) break;
        message += more;
        next = e2;
      }
      for (size_t i = 0; i < kStepCount; ++i)
        if (at[i] < 0 && message.find(kSteps[i].text) != std::string::npos) at[i] = t;
    }
    pos = end + 1;
  }
  return at;
}

// The installer's own start-up marks of the last start in the log text (app/startup_marks.h: with
// ORVANE_DEV_STARTUP_MARKS=1 a development build writes "startup mark: <ms> ms <step>" lines, counted
// from the process's creation), in their order.
std::vector<std::pair<std::string, double>> startupMarks(const std::string& log) {
  std::vector<std::pair<std::string, double>> out;
  size_t pos = log.rfind(" start run");
  if (pos == std::string::npos) return out;
  const char kMark[] = "startup mark: ";
  while ((pos = log.find(kMark, pos)) != std::string::npos) {
    pos += sizeof(kMark) - 1;
    size_t end = log.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = log.size();
    const std::string text = log.substr(pos, end - pos);
    double ms = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%lf ms %n", &ms, &used) >= 1 && used > 0) out.emplace_back(text.substr(used), ms);
    pos = end;
  }
  return out;
}

std::vector<std::vector<std::pair<std::string, double>>> g_marks;  // one list per timeline start

// One timeline start: the step times and, last, the window visible; empty on failure.
std::vector<double> timelineOnce(const std::wstring& exe, DWORD limitMs) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::wstring folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  Watch w;
  w.windowClass = kInstallerClass;
  SYSTEMTIME wall;
  GetLocalTime(&wall);
  LARGE_INTEGER t0 = now();
  if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
    return {};
  w.pid = pi.dwProcessId;
  bool found = waitForWindow(pi.hProcess, w, limitMs);
  Sleep(800);  // the log writer's cycle is 500 ms
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (!found) return {};
  const std::string log = readAll(logPath());
  std::vector<double> at = stepTimes(log, msOfDay(wall));
  g_marks.push_back(startupMarks(log));
  at.push_back(millisecondsBetween(t0, w.at));
  return at;
}

int usage() {
  std::printf("usage: startup_bench.exe [--rounds N] [--warmup N] [--timeout-ms MS] [--installer PATH] [--bare PATH]"
              " [--bare-class CLASS] [--peer PATH] [--timeline N]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int rounds = 30;  // ten rounds' medians moved by 10-15 % between runs on the shared two-core machine
  int warmup = 1;
  int timelineRounds = 3;
  DWORD limitMs = 30000;
  std::wstring installerSource = exeFolder() + L"OrvaneInstaller.exe";
  std::wstring bareExe = exeFolder() + L"bare_window.exe";
  std::wstring peerExe = exeFolder() + L"peer_installer.exe";
  std::wstring bareClass = kBareClass;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == L"--rounds" && hasValue) {
      rounds = _wtoi(argv[++i]);
    } else if (a == L"--warmup" && hasValue) {
      warmup = _wtoi(argv[++i]);
    } else if (a == L"--timeout-ms" && hasValue) {
      limitMs = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (a == L"--installer" && hasValue) {
      installerSource = argv[++i];
    } else if (a == L"--bare" && hasValue) {
      bareExe = argv[++i];
    } else if (a == L"--bare-class" && hasValue) {
      bareClass = argv[++i];
    } else if (a == L"--peer" && hasValue) {
      peerExe = argv[++i];
    } else if (a == L"--timeline" && hasValue) {
      timelineRounds = _wtoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (rounds < 1 || warmup < 0 || timelineRounds < 0 || limitMs == 0) return usage();

  // The installer under the file name that gives it its identity, in a folder of its own.
  wchar_t tempPath[MAX_PATH] = {0};
  GetTempPathW(MAX_PATH, tempPath);
  std::wstring stage = std::wstring(tempPath) + L"orvane_startbench_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(stage.c_str(), nullptr);
  std::wstring installerExe = stage + L"\\" + kInstallerName;
  if (!CopyFileW(installerSource.c_str(), installerExe.c_str(), FALSE)) {
    std::printf("cannot copy %s to %s (error %lu)\n", utf8(installerSource).c_str(), utf8(installerExe).c_str(),
                GetLastError());
    RemoveDirectoryW(stage.c_str());
    return 1;
  }

  Program installer{"installer", installerExe, kInstallerClass};
  Program bare{"bare", bareExe, bareClass.c_str()};
  Program peer{"peer", peerExe, kPeerClass};
  const bool withPeer = GetFileAttributesW(peerExe.c_str()) != INVALID_FILE_ATTRIBUTES;
  std::vector<Program*> programs = {&installer, &bare};
  if (withPeer) programs.push_back(&peer);

  std::printf("start-up benchmark: process start -> main window first visible\n");
  std::printf("detection: EnumWindows / IsWindowVisible poll every 1 ms\n");
  std::printf("installer: %s (window class %s)\n", utf8(installer.exe).c_str(), utf8(installer.windowClass).c_str());
  std::printf("bare:      %s (window class %s)\n", utf8(bare.exe).c_str(), utf8(bare.windowClass).c_str());
  if (withPeer)
    std::printf("peer:      %s (window class %s, the NSIS welcome page)\n", utf8(peer.exe).c_str(),
                utf8(peer.windowClass).c_str());
  else
    std::printf("peer:      not built (%s missing: makensis not installed?)\n", utf8(peer.exe).c_str());
  std::printf("rounds: %d, alternating %s, after %d uncounted warm-up round(s)\n", rounds,
              withPeer ? "installer, bare and peer" : "installer and bare", warmup);
  std::fflush(stdout);

  for (int r = 0; r < warmup + rounds; ++r) {
    bool counted = r >= warmup;
    for (Program* p : programs) {
      double ms = measureOnce(*p, limitMs);
      (counted ? p->times : p->warmups).push_back(ms);
      if (ms < 0) ++p->failures;
      Sleep(200);  // lets the ended process's windows and handles go before the next start
    }
  }

  // The timeline: where the installer's start-up time goes.
  std::vector<std::vector<double>> timelines;
  // The timeline starts also write the installer's own start-up marks (a development build's aid).
  SetEnvironmentVariableW(L"ORVANE_DEV_STARTUP_MARKS", L"1");
  for (int i = 0; i < timelineRounds; ++i) {
    std::vector<double> t = timelineOnce(installerExe, limitMs);
    if (!t.empty()) timelines.push_back(t);
    Sleep(200);
  }

  DeleteFileW(installerExe.c_str());
  RemoveDirectoryW(stage.c_str());

  auto row = [&](const std::string& label, const std::string& a, const std::string& b, const std::string& c) {
    if (withPeer)
      std::printf("%-8s %14s %14s %14s\n", label.c_str(), a.c_str(), b.c_str(), c.c_str());
    else
      std::printf("%-8s %14s %14s\n", label.c_str(), a.c_str(), b.c_str());
  };
  auto number = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f", v);
    return std::string(buf);
  };
  std::printf("\n");
  row("round", "installer ms", "bare ms", "peer ms");
  for (int i = 0; i < warmup; ++i)
    row("warm-up" + std::to_string(i + 1), cell(installer.warmups, i), cell(bare.warmups, i), cell(peer.warmups, i));
  for (int i = 0; i < rounds; ++i)
    row(std::to_string(i + 1), cell(installer.times, i), cell(bare.times, i), cell(peer.times, i));

  auto valid = [](const std::vector<double>& v) {
    std::vector<double> out;
    for (double x : v)
      if (x >= 0) out.push_back(x);
    return out;
  };
  std::vector<double> inst = valid(installer.times), base = valid(bare.times), other = valid(peer.times);
  auto lowest = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); };
  auto highest = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
  row("median", number(median(inst)), number(median(base)), number(median(other)));
  row("min", number(lowest(inst)), number(lowest(base)), number(lowest(other)));
  row("max", number(highest(inst)), number(highest(base)), number(highest(other)));
  std::printf("windows of the process shown before the main window: installer: %s; bare: %s%s%s\n",
              joined(installer.shownBefore).c_str(), joined(bare.shownBefore).c_str(), withPeer ? "; peer: " : "",
              withPeer ? joined(peer.shownBefore).c_str() : "");
  // The same comparison paired by round: each round's programs start within a second of each other, so
  // a slow spell of the shared machine weighs on all of them. For reading the spread only; the goals
  // are the ratios of the medians.
  auto pairedRatio = [&](const Program& other) {
    std::vector<double> ratios;
    for (size_t i = 0; i < installer.times.size() && i < other.times.size(); ++i)
      if (installer.times[i] > 0 && other.times[i] > 0) ratios.push_back(installer.times[i] / other.times[i]);
    return ratios;
  };
  std::vector<double> byRoundBare = pairedRatio(bare), byRoundPeer = pairedRatio(peer);
  if (!byRoundBare.empty())
    std::printf("per-round ratios (median, lowest, highest): installer/bare %.2f %.2f %.2f", median(byRoundBare),
                lowest(byRoundBare), highest(byRoundBare));
  if (withPeer && !byRoundPeer.empty())
    std::printf("; installer/peer %.2f %.2f %.2f", median(byRoundPeer), lowest(byRoundPeer), highest(byRoundPeer));
  if (!byRoundBare.empty()) std::printf("\n");
  if (installer.failures || bare.failures || peer.failures)
    std::printf("failed rounds: installer %d, bare %d, peer %d (left out of the medians)\n", installer.failures,
                bare.failures, peer.failures);

  if (timelineRounds > 0) {
    std::printf("\ninstaller start-up timeline (median of %zu start(s), ms from the process start; from the log):\n",
                timelines.size());
    double previous = 0;
    for (size_t i = 0; i <= kStepCount; ++i) {
      std::vector<double> v;
      for (const auto& t : timelines)
        if (t[i] >= 0) v.push_back(t[i]);
      const char* label = i < kStepCount ? kSteps[i].label : "main window visible";
      if (v.empty()) {
        std::printf("  %8s %8s  %s (not in the log)\n", "-", "-", label);
        continue;
      }
      double m = median(v);
      std::printf("  %8.0f %+8.0f  %s\n", m, m - previous, label);
      previous = m;
    }
    // The installer's own marks, in the order of the first start that wrote them.
    const std::vector<std::pair<std::string, double>>* order = nullptr;
    for (const auto& m : g_marks)
      if (!order || m.size() > order->size()) order = &m;
    if (order && !order->empty()) {
      std::printf("\ninstaller start-up marks (median of the timeline starts, ms from the process's creation):\n");
      previous = 0;
      for (const auto& step : *order) {
        std::vector<double> v;
        for (const auto& m : g_marks)
          for (const auto& e : m)
            if (e.first == step.first) v.push_back(e.second);
        const double m = median(v);
        std::printf("  %8.1f %+8.1f  %s\n", m, m - previous, step.first.c_str());
        previous = m;
      }
    }
  }

  // One line per figure for ./run bench's table: figure, value, goal, met.
  auto result = [](const char* figure, const std::string& value, const char* goal, const char* met) {
    std::printf("result: %s\t%s\t%s\t%s\n", figure, value.c_str(), goal, met);
  };
  result("start-up: installer median", inst.empty() ? "not measured" : number(median(inst)) + " ms", "-", "-");
  result("start-up: bare window median", base.empty() ? "not measured" : number(median(base)) + " ms", "-", "-");
  if (withPeer)
    result("start-up: peer (NSIS) median", other.empty() ? "not measured" : number(median(other)) + " ms", "-", "-");
  bool measured = !inst.empty() && !base.empty();
  if (!measured) {
    std::printf("ratio installer/bare: not measured\n");
    result("start-up: installer / bare", "not measured", "<= 1.30", "not measured");
  } else {
    double ratio = median(inst) / median(base);
    std::printf("ratio installer/bare (medians): %.2f  goal <= %.2f: %s\n", ratio, kGoalRatio,
                ratio <= kGoalRatio ? "met" : "NOT met");
    char value[32];
    std::snprintf(value, sizeof(value), "%.2f", ratio);
    result("start-up: installer / bare", value, "<= 1.30", ratio <= kGoalRatio ? "met" : "NOT met");
  }
  if (!withPeer) {
    result("start-up: installer / peer", "peer not built", "<= 0.80", "not measured");
  } else if (inst.empty() || other.empty()) {
    std::printf("ratio installer/peer: not measured\n");
    result("start-up: installer / peer", "not measured", "<= 0.80", "not measured");
    measured = false;
  } else {
    double ratio = median(inst) / median(other);
    std::printf("ratio installer/peer (medians): %.2f  goal <= %.2f: %s\n", ratio, kPeerGoalRatio,
                ratio <= kPeerGoalRatio ? "met" : "NOT met");
    char value[32];
    std::snprintf(value, sizeof(value), "%.2f", ratio);
    result("start-up: installer / peer", value, "<= 0.80", ratio <= kPeerGoalRatio ? "met" : "NOT met");
  }
  if (!measured) return 1;
  return installer.failures || bare.failures || peer.failures ? 1 : 0;
}
