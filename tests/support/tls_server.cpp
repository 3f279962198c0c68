/*
 * Runs a Unix shell helper under Wine that starts the HTTPS servers, learns their ports, and
 * trusts the helper's root certificate for the current user. The helper and this class talk only
 * through files in dir_: the helper writes ports, helper.log and stopped, and this side writes
 * stop and the www answers. start() comes first; stop(), also called by the destructor, ends the
 * helper and removes the root again.
 */
#include "support/tls_server.h"

#include <wincrypt.h>

#include <cstdio>
#include <sstream>

namespace testsupport {

namespace {

// Indexed by the Server enum, so the order must stay kGood, kStranger, kMisnamed; each name is the
// key the helper writes before '=' in its ports file.
const char* const kNames[] = {"good", "stranger", "misnamed"};

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HCERTSTORE openRootStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

}  // namespace

std::string unixPath(const std::wstring& windowsPath) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Looked up at run time because only Wine's kernel32 exports it; on Windows the lookup fails,
  // and the empty result tells start() it is not under Wine.
  ToUnix toUnix = kernel ? reinterpret_cast<ToUnix>(GetProcAddress(kernel, "wine_get_unix_file_name")) : nullptr;
  if (!toUnix) return std::string();
  char* path = toUnix(windowsPath.c_str());
  if (!path) return std::string();
  std::string out = path;
  // The buffer comes from the process heap, so it is copied into out before being freed.
  HeapFree(GetProcessHeap(), 0, path);
  return out;
}

TlsServers::~TlsServers() { stop(); }

bool TlsServers::start(unsigned maxLifeSeconds) {
  std::wstring folder = dir_.path();
  folder.pop_back();  // trailing backslash
  const std::string unixFolder = unixPath(folder);
  if (unixFolder.empty()) {
    error_ = "not running under Wine: cannot start the openssl helper";
    return false;
  }
  const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tests/support/tls_server.sh";
  std::string command = "/bin/sh \"" + script + "\" \"" + unixFolder + "\" " + std::to_string(maxLifeSeconds);
  std::wstring wcommand(command.begin(), command.end());
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command buffer, hence the mutable wstring passed as
  // &wcommand[0].
  if (!CreateProcessW(nullptr, &wcommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    error_ = "cannot start " + command + ", error " + std::to_string(GetLastError());
    return false;
  }
  // A Unix child has no usable Windows handles; the helper is followed through its files.
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  // Set before the port wait, so stop() and the destructor still signal the helper when start()
  // fails later on.
  started_ = true;

  const std::wstring ports = dir_.file(L"ports");
  // Waits up to 60 s for either file; stopped without ports means the helper gave up, and the
  // second check turns that into an error that includes its log.
  if (!waitUntil([&] { return fileExists(ports) || fileExists(dir_.file(L"stopped")); }, 60000) ||
      !fileExists(ports)) {
    error_ = "the helper did not report its ports; its log:\n" + readFile(dir_.file(L"helper.log"));
    return false;
  }
  std::istringstream lines(readFile(ports));
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    for (int i = 0; i < 3; ++i) {
      // Only the text before '=' is compared, so "good=44321" sets ports_[kGood] to 44321; atoi
      // gives 0 for a non-number, which the loop below rejects.
      if (line.compare(0, eq, kNames[i]) == 0) ports_[i] = std::atoi(line.c_str() + eq + 1);
    }
  }
  for (int p : ports_) {
    if (p <= 0) {
      error_ = "incomplete ports file: " + readFile(ports);
      return false;
    }
  }
  return trustRoot();
}

void TlsServers::stop() {
  if (!started_) return;
  // Cleared first so a second call, such as the destructor after an explicit stop(), returns at
  // once.
  started_ = false;
  writeFile(dir_.file(L"stop"), "");
  waitUntil([&] { return fileExists(dir_.file(L"stopped")); }, 10000);
  untrustRoot();
}

int TlsServers::port(Server server) const { return ports_[server]; }

std::string TlsServers::url(Server server, const std::string& path) const {
  return "https://localhost:" + std::to_string(ports_[server]) + path;
}

bool TlsServers::serve(const std::string& name, int status, const std::string& body) {
  // The file holds the whole raw answer, and the reason phrase is always "Status": serve("a", 404,
  // "no") stores a 404 with Content-Length: 2.
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: application/octet-stream\r\n" +
                       "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return writeFile(dir_.file(L"www\\" + std::wstring(name.begin(), name.end())), answer);
}

bool TlsServers::trustRoot() {
  const std::string pem = readFile(dir_.file(L"trusted.pem"));
  DWORD size = 0;
  // A first call with no buffer only measures the DER size; an empty or non-PEM file fails here.
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr)) {
    error_ = "cannot read the trusted root";
    return false;
  }
  rootDer_.assign(size, '\0');
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(&rootDer_[0]), &size, nullptr, nullptr);
  rootDer_.resize(size);
  HCERTSTORE store = openRootStore();
  // REPLACE_EXISTING overwrites a copy of this root already in the store instead of failing on it.
  bool ok = store && CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                      reinterpret_cast<const BYTE*>(rootDer_.data()),
                                                      static_cast<DWORD>(rootDer_.size()),
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (!ok) error_ = "cannot add the test root to the Root store, error " + std::to_string(GetLastError());
  if (store) CertCloseStore(store, 0);
  return ok;
}

void TlsServers::untrustRoot() {
  // Empty when trustRoot never decoded a root, so nothing was added and there is nothing to
  // remove.
  if (rootDer_.empty()) return;
  HCERTSTORE store = openRootStore();
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(rootDer_.data()), static_cast<DWORD>(rootDer_.size()));
  if (store && wanted) {
    // CERT_FIND_EXISTING matches the store's copy of exactly the certificate that was added, so
    // other roots stay.
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
    if (found) CertDeleteCertificateFromStore(found);  // frees `found`
  }
  if (wanted) CertFreeCertificateContext(wanted);
  if (store) CertCloseStore(store, 0);
  rootDer_.clear();
}

}  // namespace testsupport
