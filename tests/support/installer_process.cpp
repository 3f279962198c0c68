/*
 * Gets server ports either from the compiled profile or from a running maker server, points
 * installers at them through the dev-port variable, and prepares machine state for an installer
 * run: the registry's install folder and files written into a folder tree. profileServers and
 * listeningPorts both return name-and-port pairs, so either can feed pointInstallersAt.
 */
#include "support/installer_process.h"

#include <windows.h>

#include "config/deployment.h"
#include "support.h"
#include "tools/maker_server/maker_site.h"
#include "utility/codec.h"

namespace testsupport {

namespace {
const wchar_t kInstallDirKey[] = L"Software\\Tarnwell\\Orvane9";  // edition 9, market "en"
}  // namespace

int loopbackPort(const std::wstring& origin) {
  const std::wstring prefix = L"http://127.0.0.1:";
  if (origin.compare(0, prefix.size(), prefix) != 0) return 0;
  return _wtoi(origin.c_str() + prefix.size());
}

std::vector<std::pair<std::string, int>> profileServers() {
  std::vector<std::pair<std::string, int>> out;
  // Only entries under "servers." count, named by the rest of the path; a non-loopback value
  // yields port 0, which pointInstallersAt replaces with a closed port.
  for (const auto& e : config::profileEntries())
    if (e.path.compare(0, 8, "servers.") == 0) out.emplace_back(e.path.substr(8), loopbackPort(e.value));
  return out;
}

std::vector<std::pair<std::string, int>> listeningPorts(const maker::MakerServer& server) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& name : server.serverNames())
    if (auto* s = server.server(name)) out.emplace_back(name, s->port());
  return out;
}

void pointInstallersAt(const maker::MakerServer& server) { pointInstallersAt(listeningPorts(server)); }

void setInstallDir(const std::wstring& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kInstallDirKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  if (folder.empty())
    RegDeleteValueW(key, L"InstallDir");
  else
    RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void makeDirs(const std::wstring& folder) {
  std::wstring path;
  for (size_t i = 0; i < folder.size(); ++i) {
    path += folder[i];
    // Creates each prefix ending at a backslash, then the whole path; the length test skips the
    // drive root "C:\". Existing folders make CreateDirectoryW fail and are passed over.
    if ((folder[i] == L'\\' || i + 1 == folder.size()) && path.size() > 3) CreateDirectoryW(path.c_str(), nullptr);
  }
}

bool writeTreeFile(const std::wstring& root, const std::string& relative, const std::string& bytes) {
  std::wstring path = root + utility::toWide(relative);
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  // The parent is everything before the last backslash of the converted path.
  makeDirs(path.substr(0, path.rfind(L'\\')));
  return writeFile(path, bytes);
}

}  // namespace testsupport
