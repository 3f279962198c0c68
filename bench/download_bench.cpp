// Download benchmark: the package download's transports against the local maker server (its own
// process) serving a generated package, each path in a fresh process of this program.
//
//   download_bench.exe [--size BYTES]        runs everything and prints the table
//   download_bench.exe --path P --url U --out FILE     one path (the child processes)
//
// Paths: raw-wininet (a plain InternetReadFile loop), raw-curl (a plain libcurl write loop), wininet
// (the product's WinINet download as the model runs it), curl (the product's curl download).
// Each child prints one line: "<path> <bytes> <seconds> <checksum seconds> <ws100> <priv100> <ws> <priv>".
// Goals: wininet >= 0.95 x raw-wininet; curl >= 0.95 x min(raw-curl, 20 MiB/s); memory flat.
// The verified download: the product's download plus its checksum check (as the model runs them: the
// package guard hashes the bytes while they arrive, and the check takes that digest when it covers the
// file, else reads the file; timed by the child) takes <= 1.02 x the raw WinINet loop's download alone (wininet), and
// <= 1.02 x the download at the curl cap, min(raw-curl, 20 MiB/s) (curl). Memory flat: the working set
// at 100 MiB and at the end within 1 MiB. One "result:" line per figure (figure, value, goal, met) for
// ./run bench's table.
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/package_checksum.h"
#include "model/package_stream.h"
#include "net/fetcher.h"
#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "utility/codec.h"

namespace {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kSampleAt = 100 * kMiB;

struct Memory {
  double workingSetMiB = 0;
  double privateMiB = 0;
};

Memory memoryNow() {
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof(pmc);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc));
  // Private bytes; some systems leave PrivateUsage empty and report the same figure as PagefileUsage.
  SIZE_T priv = pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
  return {static_cast<double>(pmc.WorkingSetSize) / kMiB, static_cast<double>(priv) / kMiB};
}

double seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

LARGE_INTEGER now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

// Samples the memory once the transfer passes 100 MiB.
struct Sampler {
  Memory at100;
  bool taken = false;
  void onBytes(int64_t received) {
    if (!taken && received >= kSampleAt) {
      at100 = memoryNow();
      taken = true;
    }
  }
};

bool rawWinInet(const std::wstring& url, const std::wstring& out, Sampler& sampler) {
  HINTERNET net = InternetOpenW(L"okhttp/3.5.0L", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!net) return false;
  HINTERNET req = InternetOpenUrlW(net, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  bool ok = false;
  if (req) {
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> block(32768);
    int64_t total = 0;
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && InternetReadFile(req, block.data(), static_cast<DWORD>(block.size()), &got) &&
           got > 0) {
      DWORD written = 0;
      WriteFile(file, block.data(), got, &written, nullptr);
      total += got;
      sampler.onBytes(total);
    }
    ok = file != INVALID_HANDLE_VALUE && total > 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    InternetCloseHandle(req);
  }
  InternetCloseHandle(net);
  return ok;
}

struct RawCurlState {
  FILE* file;
  int64_t total;
  Sampler* sampler;
};

size_t rawCurlWrite(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<RawCurlState*>(user);
  size_t bytes = size * n;
  st->total += static_cast<int64_t>(bytes);
  st->sampler->onBytes(st->total);
  return std::fwrite(data, 1, bytes, st->file);
}

bool rawCurl(const std::string& url, const std::wstring& out, Sampler& sampler) {
  FILE* f = _wfopen(out.c_str(), L"wb");
  if (!f) return false;
  RawCurlState st{f, 0, &sampler};
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &rawCurlWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  std::fclose(f);
  return rc == CURLE_OK;
}

// `expectedMd5`: the package's checksum as the version document gives it (the parent takes it from the
// raw WinINet run); the product's paths check against it.
int runChild(const std::string& path, const std::wstring& url, const std::wstring& out, const std::string& expectedMd5) {
  curl_global_init(CURL_GLOBAL_ALL);
  DeleteFileW(out.c_str());
  Sampler sampler;
  std::unique_ptr<package::GuardedFetcher> guard;
  LARGE_INTEGER t0 = now();
  bool ok = false;
  if (path == "raw-wininet") {
    ok = rawWinInet(url, out, sampler);
  } else if (path == "raw-curl") {
    ok = rawCurl(utility::toNarrow(url), out, sampler);
  } else if (path == "wininet" || path == "curl") {
    // As the download thread runs them: a fetcher over the transport, a file fetch with progress and a
    // cancel token (the model's own progress sink is replaced by the memory sampler).
    utility::CHttpDownloader downloader;
    QXCurlDownloader client;
    net::WinInetFetcher wininet(downloader);
    net::CurlFetcher curl(client);
    net::Fetcher& transport = path == "wininet" ? static_cast<net::Fetcher&>(wininet) : curl;
    guard.reset(new package::GuardedFetcher(transport, package::Limits()));
    guard->setExpectedMd5(expectedMd5);
    utility::CancelToken cancel;
    ok = guard
             ->fetchToFile(url, out, true,
                          [&](const net::FetchProgress& p) {
                            if (p.received >= 0) {
                              sampler.onBytes(p.received);
                              return;
                            }
                            WIN32_FILE_ATTRIBUTE_DATA a;  // curl reports a percentage only
                            if (GetFileAttributesExW(out.c_str(), GetFileExInfoStandard, &a))
                              sampler.onBytes((static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
                          },
                          &cancel)
             .ok;
  }
  LARGE_INTEGER t1 = now();
  Memory end = memoryNow();
  WIN32_FILE_ATTRIBUTE_DATA a = {};
  GetFileAttributesExW(out.c_str(), GetFileExInfoStandard, &a);
  long long bytes = (static_cast<long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  // The checksum check: the product's paths as the model's acceptance runs it (the streamed digest
  // when it covers the file, else a pass over the file); the raw loops have only the pass.
  std::string md5;
  LARGE_INTEGER c0 = now();
  if (!guard || !guard->streamedMd5(bytes, md5)) checksum::md5OfFile(out, md5);
  if (guard && !expectedMd5.empty() && !checksum::sameMd5(md5, expectedMd5)) ok = false;
  LARGE_INTEGER c1 = now();
  std::printf("%s %lld %.3f %.3f %.1f %.1f %.1f %.1f %s %s\n", path.c_str(), bytes, seconds(t0, t1), seconds(c0, c1),
              sampler.at100.workingSetMiB, sampler.at100.privateMiB, end.workingSetMiB, end.privateMiB,
              ok ? "ok" : "FAILED", md5.c_str());
  DeleteFileW(out.c_str());
  curl_global_cleanup();
  return ok ? 0 : 1;
}

std::wstring exePath() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

DWORD WINAPI drainPipe(void* handle) {
  char buf[4096];
  DWORD got;
  while (ReadFile(static_cast<HANDLE>(handle), buf, sizeof(buf), &got, nullptr) && got > 0) {
  }
  return 0;
}

// Runs a program and returns its standard output.
bool runCapture(const std::wstring& commandLine, std::string& output, HANDLE* keepProcess = nullptr) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi = {};
  std::wstring cmd = commandLine;
  bool started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  CloseHandle(pi.hThread);
  if (keepProcess) {  // a server: read until it reports ready, keep it running
    char c;
    DWORD got;
    std::string line;
    while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1) {
      if (c == '\n') {
        output += line + "\n";
        if (line.find("maker server ready") != std::string::npos) break;
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    *keepProcess = pi.hProcess;
    // The server keeps printing request lines: a thread drains the pipe.
    HANDLE drain = CreateThread(nullptr, 0, &drainPipe, readEnd, 0, nullptr);
    if (drain) CloseHandle(drain);
    return true;
  }
  char buf[4096];
  DWORD got;
  while (ReadFile(readEnd, buf, sizeof(buf), &got, nullptr) && got > 0) output.append(buf, got);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(readEnd);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::map<std::wstring, std::wstring> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (args.count(L"--path"))
    return runChild(utility::toNarrow(args[L"--path"]), args[L"--url"], args[L"--out"],
                    args.count(L"--md5") ? utility::toNarrow(args[L"--md5"]) : std::string());

  long long size = args.count(L"--size") ? _wtoi64(args[L"--size"].c_str()) : 1024LL * kMiB;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring root = std::wstring(temp) + L"orvane_bench\\";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"download_primary").c_str(), nullptr);
  CreateDirectoryW((root + L"download_primary\\pkg").c_str(), nullptr);
  FILE* gen = _wfopen((root + L"download_primary\\pkg\\bench.exe.gen").c_str(), L"wb");
  if (!gen) return 2;
  std::fprintf(gen, "%lld\n", size);
  std::fclose(gen);

  std::wstring folder = exePath();
  folder.resize(folder.find_last_of(L'\\') + 1);
  std::string serverOut;
  HANDLE server = nullptr;
  if (!runCapture(L"\"" + folder + L"orvane_maker_server.exe\" --fixtures \"" + root.substr(0, root.size() - 1) +
                      L"\" --only download_primary",
                  serverOut, &server)) {
    std::fprintf(stderr, "maker server did not start\n%s", serverOut.c_str());
    return 3;
  }
  std::string origin;
  size_t at = serverOut.find("download_primary on ");
  if (at != std::string::npos) origin = serverOut.substr(at + 20, serverOut.find('\n', at) - at - 20);
  if (origin.empty()) {
    // The maker server serves on the profile's fixed port: another program may hold it.
    std::printf("the maker server is not serving download_primary (is its port in use?):\n%s", serverOut.c_str());
    std::printf("result: download: verified download\tnot measured (no server)\t<= 1.02\tnot measured\n");
    TerminateProcess(server, 0);
    CloseHandle(server);
    return 3;
  }
  std::wstring url = utility::toWide(origin + "/pkg/bench.exe");
  std::printf("package: %lld bytes from %s\n", size, origin.c_str());
  std::printf("%-12s %9s %9s %10s %11s %11s %9s %9s\n", "path", "MiB/s", "ratio", "md5 s", "ws@100MiB", "priv@100MiB",
              "ws end", "priv end");

  struct Run {
    double secs = 0, md5s = 0, ws100 = 0, ws = 0;
    bool ok = false;
  };
  std::map<std::string, Run> runs;
  std::map<std::string, double> speed;
  std::string packageMd5;  // from the raw WinINet run, for the product's checks
  for (const char* path : {"raw-wininet", "wininet", "raw-curl", "curl"}) {
    std::string out;
    std::wstring cmd = L"\"" + exePath() + L"\" --path " + utility::toWide(path) + L" --url " + url + L" --out \"" + root +
                       L"out_" + utility::toWide(path) + L".bin\"";
    if (!packageMd5.empty()) cmd += L" --md5 " + utility::toWide(packageMd5);
    runCapture(cmd, out);
    char name[32], status[16], md5[40] = "";
    long long bytes = 0;
    double secs = 0, md5s = 0, ws100 = 0, pv100 = 0, ws = 0, pv = 0;
    if (std::sscanf(out.c_str(), "%31s %lld %lf %lf %lf %lf %lf %lf %15s %39s", name, &bytes, &secs, &md5s, &ws100, &pv100,
                    &ws, &pv, status, md5) < 9) {
      std::printf("%-12s failed: %s\n", path, out.c_str());
      continue;
    }
    if (std::string(path) == "raw-wininet" && bytes == size) packageMd5 = md5;
    double mibs = secs > 0 ? static_cast<double>(bytes) / kMiB / secs : 0;
    speed[path] = mibs;
    runs[path] = Run{secs, md5s, ws100, ws, bytes == size && std::string(status) == "ok"};
    double ratio = 1.0;
    if (std::string(path) == "wininet" && speed["raw-wininet"] > 0) ratio = mibs / speed["raw-wininet"];
    if (std::string(path) == "curl" && speed["raw-curl"] > 0) ratio = mibs / std::min(speed["raw-curl"], 20.0);
    std::printf("%-12s %9.1f %9.2f %10.2f %11.1f %11.1f %9.1f %9.1f %s\n", path, mibs, ratio, md5s, ws100, pv100, ws, pv,
                bytes == size ? status : "SHORT");
    if (bytes != size) std::printf("    %s\n", out.c_str());
  }
  std::printf("goals: wininet ratio >= 0.95 (to raw-wininet); curl ratio >= 0.95 (to min(raw-curl, 20 MiB/s)); "
              "memory flat from 100 MiB to the end\n");

  // The verified download against the raw loops.
  auto result = [](const std::string& figure, const std::string& value, const char* goal, const char* met) {
    std::printf("result: %s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), goal, met);
  };
  auto text = [](const char* format, double a, double b = 0, double c = 0) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), format, a, b, c);
    return std::string(buf);
  };
  std::printf("\nverified download (download + checksum check) against the raw loop:\n");
  const double sizeMiB = static_cast<double>(size) / kMiB;
  for (const char* path : {"wininet", "curl"}) {
    const bool isCurl = std::string(path) == "curl";
    const char* raw = isCurl ? "raw-curl" : "raw-wininet";
    const std::string label = std::string("download: ") + path + " verified / " +
                              (isCurl ? "curl cap (min(raw-curl, 20 MiB/s))" : "raw-wininet download");
    if (!runs.count(path) || !runs[path].ok || !runs.count(raw) || !runs[raw].ok || speed[raw] <= 0) {
      std::printf("  %-8s not measured\n", path);
      result(label, "not measured", "<= 1.02", "not measured");
      continue;
    }
    const Run& r = runs[path];
    const double reference = isCurl ? sizeMiB / std::min(speed[raw], 20.0) : runs[raw].secs;
    const double verified = r.secs + r.md5s;
    const double ratio = verified / reference;
    std::printf("  %-8s %.2f s download + %.2f s check = %.2f s; reference %.2f s; ratio %.3f  goal <= 1.02: %s\n",
                path, r.secs, r.md5s, verified, reference, ratio, ratio <= 1.02 ? "met" : "NOT met");
    result(label, text("%.3f (%.2f s / %.2f s)", ratio, verified, reference), "<= 1.02", ratio <= 1.02 ? "met" : "NOT met");
  }
  for (const char* path : {"wininet", "curl"}) {
    const std::string label = std::string("download: ") + path + " working set, end - at 100 MiB";
    if (!runs.count(path) || !runs[path].ok || runs[path].ws100 <= 0) {
      result(label, "not measured", "<= 1 MiB", "not measured");
      continue;
    }
    const double growth = runs[path].ws - runs[path].ws100;
    result(label, text("%+.1f MiB (%.1f -> %.1f)", growth, runs[path].ws100, runs[path].ws), "<= 1 MiB",
           std::abs(growth) <= 1.0 ? "met" : "NOT met");
  }
  TerminateProcess(server, 0);
  CloseHandle(server);
  return 0;
}
