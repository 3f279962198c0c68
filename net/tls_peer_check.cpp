#include "net/tls_peer_check.h"

namespace net {

DWORD rejectingChainStatus(DWORD errorStatus) {
  const DWORD tolerated =
      CERT_TRUST_IS_NOT_TIME_NESTED | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  return errorStatus & ~tolerated;
}

PeerCheckResult checkServerCertificate(PCCERT_CONTEXT cert, HCERTSTORE extra, const std::wstring& host) {
  PeerCheckResult result;
  if (!cert) {
    result.apiError = ERROR_INVALID_PARAMETER;
    return result;
  }
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {serverAuth};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain) || !chain) {
    result.apiError = GetLastError() ? GetLastError() : static_cast<DWORD>(TRUST_E_FAIL);
    return result;
  }
  result.chainStatus = rejectingChainStatus(chain->TrustStatus.dwErrorStatus);

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof(status);
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
    result.apiError = GetLastError() ? GetLastError() : static_cast<DWORD>(TRUST_E_FAIL);
  else
    result.policyError = status.dwError;
  CertFreeCertificateChain(chain);
  return result;
}

}  // namespace net
