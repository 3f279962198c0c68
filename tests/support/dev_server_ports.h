// ORVANE_DEV_SERVER_PORTS for the tests: a development build (the local profile) moves its servers to
// the loopback ports this variable names, so that every test that starts the installer or runs its
// model talks to servers of its own on free ports, and tests run side by side.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The profile's servers, each with port 0: MakerServer::start then takes free ports.
std::vector<std::pair<std::string, int>> freeServers();
// Points the installers this process starts (they inherit its environment) and this process's own
// model at loopback servers through ORVANE_DEV_SERVER_PORTS: `ports` names servers and their ports;
// every other server of the profile gets a free port nobody listens on, so that nothing reaches the
// profile's fixed ports, which another test (or the demo) may hold. Empty `ports`: every server on
// such a port.
void pointInstallersAt(const std::vector<std::pair<std::string, int>>& ports);
// Removes ORVANE_DEV_SERVER_PORTS from this process's environment.
void clearInstallerServers();

}  // namespace testsupport
