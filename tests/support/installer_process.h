// Helpers of the tests that start the real installer against loopback servers: the compiled (local)
// profile names fixed ports; a development build moves its servers to the ports the environment
// variable ORVANE_DEV_SERVER_PORTS names, so that each test's servers listen on free ports.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "support/dev_server_ports.h"

namespace maker {
class MakerServer;
}

namespace testsupport {

// The port of a loopback origin "http://127.0.0.1:<port>"; 0 for any other origin.
int loopbackPort(const std::wstring& origin);
// The compiled profile's servers: name and loopback port.
std::vector<std::pair<std::string, int>> profileServers();
// Points the installers at the ports `server` listens on (see pointInstallersAt in dev_server_ports.h).
void pointInstallersAt(const maker::MakerServer& server);
// The ports `server` listens on, by server name (to start a later server on the same ones).
std::vector<std::pair<std::string, int>> listeningPorts(const maker::MakerServer& server);
// Sets the "InstallDir" value of edition 9's key (market "en") under HKCU; empty deletes it.
void setInstallDir(const std::wstring& folder);
// Creates `folder` and its missing ancestors (below the drive).
void makeDirs(const std::wstring& folder);
// Writes `bytes` to root + relative ("/" separators), making the folders on the way.
bool writeTreeFile(const std::wstring& root, const std::string& relative, const std::string& bytes);

}  // namespace testsupport
