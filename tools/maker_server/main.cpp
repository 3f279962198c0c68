// orvane_maker_server.exe: the maker's servers on the loopback ports of the compiled deployment
// profile, serving a fixture folder (see maker_site.h).
//
//   orvane_maker_server.exe --fixtures <folder> [--faults <faults.json>] [--only <server>,...]
//                           [--free-ports | --ports <name>=<port>,...]
//
// --free-ports listens on free loopback ports instead, --ports on the ones named (the value of
// ORVANE_DEV_SERVER_PORTS; servers not named keep the profile's port). Either way the server prints
// "ORVANE_DEV_SERVER_PORTS=<value>" with every port it listens on: a development build of the
// installer started with that variable talks to this server (tests running side by side).
//
// Without --faults, <folder>\faults.json is used when present. Every request line and every
// collection and analytics post is printed. The server runs until it is ended (Ctrl+C or its
// process is stopped).
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "config/deployment.h"
#include "tools/maker_server/maker_site.h"
#include "utility/codec.h"

namespace {

HANDLE g_quit = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
  SetEvent(g_quit);
  return TRUE;
}

// "http://127.0.0.1:18401" -> 18401; 0 for any other origin (the server only binds the loopback address).
int loopbackPort(const std::wstring& origin) {
  const std::wstring prefix = L"http://127.0.0.1:";
  if (origin.compare(0, prefix.size(), prefix) != 0) return 0;
  int port = _wtoi(origin.c_str() + prefix.size());
  return port > 0 && port < 65536 ? port : 0;
}

bool readFile(const std::wstring& path, std::string& out) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring fixtures, faultsFile, only;
  bool freePorts = false, portsGiven = false;
  std::array<int, config::kServerCount> ports{};
  for (int i = 1; i < argc; ++i) {
    std::wstring sw = argv[i];
    if (sw == L"--free-ports") {
      freePorts = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (sw == L"--fixtures") fixtures = argv[++i];
    else if (sw == L"--faults") faultsFile = argv[++i];
    else if (sw == L"--only") only = L"," + std::wstring(argv[++i]) + L",";
    else if (sw == L"--ports") {
      std::string error;
      if (!config::parseDevServerPorts(utility::toNarrow(argv[++i]), ports, error)) {
        std::fprintf(stderr, "--ports: %s\n", error.c_str());
        return 2;
      }
      portsGiven = true;
    } else ++i;
  }
  if (fixtures.empty()) {
    std::fprintf(stderr,
                 "usage: orvane_maker_server.exe --fixtures <folder> [--faults <file>] [--only a,b]"
                 " [--free-ports | --ports name=port,...]\n");
    return 2;
  }
  if (faultsFile.empty()) {
    std::wstring candidate = fixtures + L"\\faults.json";
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) faultsFile = candidate;
  }

  maker::MakerServer server(fixtures);
  server.setSigningSalt(config::reportSigningSalt());
  std::vector<std::pair<std::string, int>> listeners;
  for (const config::ProfileEntry& e : config::profileEntries()) {
    if (e.path.compare(0, 8, "servers.") == 0) {
      std::string name = e.path.substr(8);
      if (!only.empty() && only.find(L"," + utility::toWide(name) + L",") == std::wstring::npos) continue;
      int port = loopbackPort(e.value);
      for (int i = 0; i < config::kServerCount; ++i)
        if (name == config::serverName(static_cast<config::Server>(i))) {
          if (freePorts) port = -1;  // any free port (below: 0)
          else if (portsGiven && ports[i] != 0) port = ports[i];
        }
      if (port == -1) {
        listeners.emplace_back(name, 0);
      } else if (port == 0) {
        std::fprintf(stderr, "server %s is not on the loopback address in profile %s\n", name.c_str(),
                     config::profileName());
        return 3;
      } else {
        listeners.emplace_back(name, port);
      }
    }
    if (e.path.find("api_secret") != std::string::npos) server.addSecret(utility::toNarrow(e.value));
  }
  if (!faultsFile.empty()) {
    std::string json, error;
    std::vector<maker::Fault> faults;
    if (!readFile(faultsFile, json) || !maker::parseFaults(json, faults, error)) {
      std::fprintf(stderr, "faults file %ls: %s\n", faultsFile.c_str(), error.empty() ? "unreadable" : error.c_str());
      return 4;
    }
    for (const auto& f : faults) server.addFault(f);
    std::printf("%u fault(s) from %ls\n", static_cast<unsigned>(faults.size()), faultsFile.c_str());
  }
  server.setPrinter([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });

  g_quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
  if (!server.start(listeners)) return 1;
  std::string portsValue;
  for (const auto& l : listeners) {
    std::printf("%s on %s\n", l.first.c_str(), server.origin(l.first).c_str());
    if (const auto* listener = server.server(l.first))
      portsValue += (portsValue.empty() ? "" : ",") + l.first + "=" + std::to_string(listener->port());
  }
  std::printf("ORVANE_DEV_SERVER_PORTS=%s\n", portsValue.c_str());
  std::printf("maker server ready (profile %s)\n", config::profileName());
  std::fflush(stdout);
  WaitForSingleObject(g_quit, INFINITE);
  server.stop();
  return 0;
}
