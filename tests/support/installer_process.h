// Helpers of the tests that start the real installer against servers on the compiled profile's
// fixed loopback ports.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The port of a loopback origin "http://127.0.0.1:<port>"; 0 for any other origin.
int loopbackPort(const std::wstring& origin);
// The compiled profile's servers: name and loopback port.
std::vector<std::pair<std::string, int>> profileServers();
// Sets the "InstallDir" value of edition 9's key (market "en") under HKCU; empty deletes it.
void setInstallDir(const std::wstring& folder);
// Creates `folder` and its missing ancestors (below the drive).
void makeDirs(const std::wstring& folder);
// Writes `bytes` to root + relative ("/" separators), making the folders on the way.
bool writeTreeFile(const std::wstring& root, const std::string& relative, const std::string& bytes);

}  // namespace testsupport
