// Checks a TLS server's certificate against the system's trust store and the host name.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace net {

struct PeerCheckResult {
  DWORD chainStatus = 0;  // CERT_TRUST_* error bits that make the chain unacceptable
  DWORD policyError = 0;  // error of the SSL chain policy (host name, root, usage)
  DWORD apiError = 0;     // a call that failed outright
  bool ok() const { return chainStatus == 0 && policyError == 0 && apiError == 0; }
};

// Builds the chain of `cert` (extra certificates from `extra`, which may be null) with the
// system's default chain engine for server authentication, then applies the SSL policy for `host`.
PeerCheckResult checkServerCertificate(PCCERT_CONTEXT cert, HCERTSTORE extra, const std::wstring& host);

// The chain error bits that fail a server: everything but the informational ones and the
// revocation states (revocation is not requested).
DWORD rejectingChainStatus(DWORD errorStatus);

}  // namespace net
