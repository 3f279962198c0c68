#include "support/dev_server_ports.h"

#include <winsock2.h>
#include <windows.h>

#include "config/deployment.h"

namespace testsupport {

std::vector<std::pair<std::string, int>> freeServers() {
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < config::kServerCount; ++i) out.emplace_back(config::serverName(static_cast<config::Server>(i)), 0);
  return out;
}

namespace {

// A loopback port that was free a moment ago and that nobody listens on now (bound, read, closed):
// a connection to it is refused, as to a server a test does not start.
int closedPort() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
  int port = 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(a);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    closesocket(s);
  }
  WSACleanup();
  return port;
}

}  // namespace

void pointInstallersAt(const std::vector<std::pair<std::string, int>>& ports) {
  std::string value;
  for (int i = 0; i < config::kServerCount; ++i) {
    const std::string name = config::serverName(static_cast<config::Server>(i));
    int port = 0;
    for (const auto& p : ports)
      if (p.first == name) port = p.second;
    if (port == 0) port = closedPort();
    value += (value.empty() ? "" : ",") + name + "=" + std::to_string(port);
  }
  SetEnvironmentVariableA("ORVANE_DEV_SERVER_PORTS", value.c_str());
}

void clearInstallerServers() { SetEnvironmentVariableA("ORVANE_DEV_SERVER_PORTS", nullptr); }

}  // namespace testsupport
