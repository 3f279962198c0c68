/*
 * Checks an Authenticode-signed Windows program in two independent ways and merges the answers
 * into one Result. verifyFile runs WinVerifyTrust, retrying without revocation when the revocation
 * status cannot be learnt. It then rebuilds the signer's chain to catch errors the provider let
 * through and takes the leaf certificate's SHA-256 thumbprint. checkImageDigest parses the PE
 * headers itself, takes the first PKCS#7 blob in the certificate table, walks its DER to the
 * signed image digest, and hashes the file's digest ranges with BCrypt to compare. The DER helpers
 * move a cursor and an end bound through nested elements.
 */
#include "utility/authenticode.h"

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

namespace utility {
namespace authenticode {

// Dotted forms used as algorithm names in Result and Hash; signedImageDigest maps the encoded OIDs
// to these.
const char kSha1Oid[] = "1.3.14.3.2.26";
const char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";

namespace {

// Only the first 4 KiB are parsed, so headers or data directories reaching past it read as not PE
// or as having no certificate table.
constexpr size_t kHeadBytes = 4096;
// The WIN_CERTIFICATE revision and type that firstPkcs7 requires.
constexpr uint16_t kCertRevision2 = 0x0200;
constexpr uint16_t kCertTypePkcsSignedData = 0x0002;

// Little-endian readers; the caller must keep 2 or 4 bytes in range.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// One DER element: tag, content. Definite lengths of up to four bytes only.
struct Tlv {
  uint8_t tag = 0;
  const uint8_t* content = nullptr;
  size_t length = 0;
  // Points just past the element, so a cursor can step to the next sibling.
  const uint8_t* next = nullptr;
};

// Example: bytes 30 82 01 0A give tag 0x30, a two-byte length of 0x010A = 266, and content at p+4.
// An indefinite length (a count of 0) is refused, as are counts over four and any length running
// past end.
bool readTlv(const uint8_t* p, const uint8_t* end, Tlv& out) {
  if (p == nullptr || end - p < 2) return false;
  out.tag = p[0];
  size_t len = p[1];
  const uint8_t* q = p + 2;
  if (len & 0x80) {
    size_t count = len & 0x7f;
    if (count == 0 || count > 4 || static_cast<size_t>(end - q) < count) return false;
    len = 0;
    for (size_t i = 0; i < count; ++i) len = (len << 8) | *q++;
  }
  if (static_cast<size_t>(end - q) < len) return false;
  out.content = q;
  out.length = len;
  out.next = q + len;
  return true;
}

// Steps into a constructed element with the given tag; `end` becomes its end.
bool enter(const uint8_t*& p, const uint8_t*& end, uint8_t tag) {
  Tlv t;
  if (!readTlv(p, end, t) || t.tag != tag) return false;
  p = t.content;
  // Narrowing end stops later reads from running past this element. Siblings that follow it in the
  // parent are no longer reachable through this cursor.
  end = t.content + t.length;
  return true;
}

// Moves past one element of the given tag without looking inside it.
bool skip(const uint8_t*& p, const uint8_t* end, uint8_t tag) {
  Tlv t;
  if (!readTlv(p, end, t) || t.tag != tag) return false;
  p = t.next;
  return true;
}

// Matches the whole encoded OID, length and bytes alike.
bool expectOid(const uint8_t*& p, const uint8_t* end, const uint8_t* oid, size_t oidSize) {
  Tlv t;
  if (!readTlv(p, end, t) || t.tag != 0x06 || t.length != oidSize || std::memcmp(t.content, oid, oidSize) != 0)
    return false;
  p = t.next;
  return true;
}

const uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const uint8_t kSpcIndirectDataOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
const uint8_t kSha1OidBytes[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
const uint8_t kSha256OidBytes[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

// Reads at a fixed offset through OVERLAPPED, so the handle's file pointer plays no part. Succeeds
// only when all size bytes arrive.
bool readAt(HANDLE file, uint64_t offset, void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  return ReadFile(file, buffer, size, &got, &at) && got == size;
}

// Lower-case, two digits per byte: {0xAB, 0x01} gives "ab01".
std::string hex(const uint8_t* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// These codes mean the revocation status could not be found out, as opposed to a revoked
// certificate.
bool isRevocationUnknown(LONG rc) {
  return rc == static_cast<LONG>(CERT_E_REVOCATION_FAILURE) || rc == static_cast<LONG>(CRYPT_E_REVOCATION_OFFLINE) ||
         rc == static_cast<LONG>(CRYPT_E_NO_REVOCATION_CHECK);
}

// Maps a WinVerifyTrust error to a Status. No signature or an unknown subject gives not signed.
// Certificate and chain faults, revocation included, give an untrusted chain. Anything else, such
// as a digest mismatch, gives a bad signature.
Status statusOfTrustError(LONG rc) {
  switch (static_cast<HRESULT>(rc)) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
      return Status::kNotSigned;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
    case CERT_E_REVOKED:
    case CERT_E_WRONG_USAGE:
    case CERT_E_UNTRUSTEDCA:
    case CERT_E_ROLE:
    case CERT_E_PATHLENCONST:
    case CERT_E_CRITICAL:
    case CERT_E_PURPOSE:
    case TRUST_E_BASIC_CONSTRAINTS:
    case TRUST_E_EXPLICIT_DISTRUST:
    case CRYPT_E_REVOKED:
      return Status::kUntrustedChain;
    default:
      return Status::kBadSignature;
  }
}

// The chain errors that make a signer untrusted whatever the provider said (some providers, Wine's
// among them, pass a chain that ends in an unknown root). Revocation that could not be learnt is
// left to the caller's soft rule.
constexpr DWORD kChainRefused = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED |
                                CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_NOT_VALID_FOR_USAGE |
                                CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_PARTIAL_CHAIN |
                                CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_IS_EXPLICIT_DISTRUST;

// The leaf signer's certificate thumbprint from the provider's state, and whether the signer's chain
// ends in a trusted root (checked here again on a chain built from the machine's stores).
std::string signerThumbprint(HANDLE state, DWORD& chainErrors) {
  // Starts as a partial chain, so any early return, or a chain that cannot be built, leaves the
  // signer untrusted.
  chainErrors = CERT_TRUST_IS_PARTIAL_CHAIN;
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  if (!data) return std::string();
  // Signer index 0 with no countersigner: the primary signer.
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
    return std::string();
  const CERT_CONTEXT* leaf = signer->pasCertChain[0].pCert;
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  const CERT_CHAIN_CONTEXT* chain = nullptr;
  // The provider's first store is passed as an extra store in which the chain engine may find
  // intermediates.
  HCERTSTORE extra = data->chStores > 0 && data->pahStores ? data->pahStores[0] : nullptr;
  if (CertGetCertificateChain(nullptr, leaf, nullptr, extra, &para, 0, nullptr, &chain) && chain) {
    // Only bits in kChainRefused count, so an unknown revocation status alone leaves chainErrors
    // zero.
    chainErrors = chain->TrustStatus.dwErrorStatus & kChainRefused;
    CertFreeCertificateChain(chain);
  }
  // The thumbprint is the SHA-256 of the whole encoded leaf certificate, in lower-case hex.
  return sha256Hex(leaf->pbCertEncoded, leaf->cbCertEncoded);
}

// Returns WinVerifyTrust's code. thumbprint and chainErrors are written only when that code is 0.
LONG runTrustProvider(const std::wstring& path, HANDLE file, DWORD revocation, std::string& thumbprint,
                      DWORD& chainErrors) {
  WINTRUST_FILE_INFO info = {};
  info.cbStruct = sizeof(info);
  info.pcwszFilePath = path.c_str();
  info.hFile = file;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = revocation;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // With revocation on, every certificate in the chain but the root is checked.
  data.dwProvFlags = revocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window means no interactive user, so the provider shows no UI.
  LONG rc = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The signer is read before the state is closed, because closing releases the state.
  if (rc == 0) thumbprint = signerThumbprint(data.hWVTStateData, chainErrors);
  // The close runs whatever rc was, to release the state the verify step allocated.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return rc;
}

}  // namespace

// e_lfanew at 0x3C locates the PE signature, and the optional header starts 24 bytes later. Its
// magic picks where the directory count and the directories start: 92 and 96 bytes in for PE32
// (0x10b), 108 and 112 for PE32+ (0x20b). The checksum lies 64 bytes in for both. The security
// directory is entry 4 of 8-byte entries.
PeParse parsePeLayout(const uint8_t* head, size_t headSize, uint64_t fileSize, PeLayout& layout) {
  layout = PeLayout();
  if (headSize < 0x40 || head[0] != 'M' || head[1] != 'Z') return PeParse::kNotPe;
  const uint32_t pe = le32(head + 0x3c);
  if (pe > headSize || headSize - pe < 24 + 2 || std::memcmp(head + pe, "PE\0\0", 4) != 0) return PeParse::kNotPe;
  const uint32_t optional = pe + 24;
  const uint16_t magic = le16(head + optional);
  uint32_t countOffset = 0, directories = 0;
  if (magic == 0x10b) {
    countOffset = optional + 92;
    directories = optional + 96;
  } else if (magic == 0x20b) {
    countOffset = optional + 108;
    directories = optional + 112;
  } else {
    return PeParse::kNotPe;
  }
  if (headSize < countOffset + 4) return PeParse::kNotPe;
  const uint32_t count = le32(head + countOffset);
  layout.checksumOffset = optional + 64;
  layout.securityEntryOffset = directories + 4 * 8;
  // Fewer than five directories leaves no security entry.
  if (count < 5 || headSize < layout.securityEntryOffset + 8) return PeParse::kNoCertificateTable;
  layout.certTableOffset = le32(head + layout.securityEntryOffset);
  layout.certTableSize = le32(head + layout.securityEntryOffset + 4);
  if (layout.certTableOffset == 0 && layout.certTableSize == 0) return PeParse::kNoCertificateTable;
  const uint64_t end = static_cast<uint64_t>(layout.certTableOffset) + layout.certTableSize;
  // The table must hold at least one WIN_CERTIFICATE header, start after the security entry, and
  // end exactly at the end of the file, because the digest ranges stop at it. Example: offset
  // 0x5000 with size 0x800 needs a 0x5800-byte file.
  if (layout.certTableSize < 8 || layout.certTableOffset < layout.securityEntryOffset + 8 || end != fileSize)
    return PeParse::kBadCertificateTable;
  return PeParse::kOk;
}

// The hashed bytes are everything before the table except the 4-byte checksum and the 8-byte
// security entry. Example: checksum at 0xD8, entry at 0x128, table at 0x5000 give [0,0xD8),
// [0xDC,0x128), [0x130,0x5000).
std::vector<std::pair<uint64_t, uint64_t>> digestRanges(const PeLayout& layout) {
  return {{0, layout.checksumOffset},
          {layout.checksumOffset + 4ull, layout.securityEntryOffset},
          {layout.securityEntryOffset + 8ull, layout.certTableOffset}};
}

// Only the first WIN_CERTIFICATE is used. Its length includes the 8-byte header, so length 0x700
// yields 0x6F8 DER bytes at table+8.
bool firstPkcs7(const uint8_t* table, size_t size, const uint8_t*& der, size_t& derSize) {
  if (size < 8) return false;
  const uint32_t length = le32(table);
  if (length < 8 || length > size || le16(table + 4) != kCertRevision2 || le16(table + 6) != kCertTypePkcsSignedData)
    return false;
  der = table + 8;
  derSize = length - 8;
  return true;
}

// Walks one fixed path, entering or skipping each element in order; any unexpected tag or short
// element fails the whole parse.
bool signedImageDigest(const uint8_t* der, size_t size, std::string& algorithmOid, std::vector<uint8_t>& digest) {
  const uint8_t* p = der;
  const uint8_t* end = der + size;
  // ContentInfo { signedData, [0] SignedData { version, digestAlgorithms, contentInfo { ... } } }
  if (!enter(p, end, 0x30) || !expectOid(p, end, kSignedDataOid, sizeof(kSignedDataOid)) || !enter(p, end, 0xA0) ||
      !enter(p, end, 0x30) || !skip(p, end, 0x02) || !skip(p, end, 0x31) || !enter(p, end, 0x30) ||
      !expectOid(p, end, kSpcIndirectDataOid, sizeof(kSpcIndirectDataOid)) || !enter(p, end, 0xA0))
    return false;
  // SpcIndirectDataContent { data, DigestInfo { AlgorithmIdentifier { oid, ... }, digest } }
  if (!enter(p, end, 0x30) || !skip(p, end, 0x30) || !enter(p, end, 0x30)) return false;
  // Both bounds start at the DigestInfo's end; algEnd is then narrowed to the AlgorithmIdentifier.
  const uint8_t* digestInfoEnd = end;
  const uint8_t* algEnd = end;
  Tlv alg;
  if (!readTlv(p, end, alg) || alg.tag != 0x30) return false;
  const uint8_t* q = alg.content;
  algEnd = alg.content + alg.length;
  Tlv oid;
  if (!readTlv(q, algEnd, oid) || oid.tag != 0x06) return false;
  // An unknown algorithm is kept as "?" plus its encoded bytes in hex, so the caller can report
  // it; Hash then gets no handle for it.
  if (oid.length == sizeof(kSha1OidBytes) && std::memcmp(oid.content, kSha1OidBytes, oid.length) == 0)
    algorithmOid = kSha1Oid;
  else if (oid.length == sizeof(kSha256OidBytes) && std::memcmp(oid.content, kSha256OidBytes, oid.length) == 0)
    algorithmOid = kSha256Oid;
  else
    algorithmOid = "?" + hex(oid.content, oid.length);
  Tlv value;
  // The digest OCTET STRING follows the AlgorithmIdentifier inside the DigestInfo; an empty digest
  // is refused.
  if (!readTlv(alg.next, digestInfoEnd, value) || value.tag != 0x04 || value.length == 0) return false;
  digest.assign(value.content, value.content + value.length);
  return true;
}

// Only the SHA-256 and SHA-1 OIDs get handles. Any other OID leaves both handles null, and update
// then does nothing while finish returns empty.
Hash::Hash(const std::string& algorithmOid) {
  const wchar_t* name = algorithmOid == kSha256Oid ? BCRYPT_SHA256_ALGORITHM
                        : algorithmOid == kSha1Oid ? BCRYPT_SHA1_ALGORITHM
                                                   : nullptr;
  if (!name) return;
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, name, nullptr, 0) != 0) return;
  BCRYPT_HASH_HANDLE h = nullptr;
  // The provider is closed here because algorithm_ is not yet set, so the destructor would not
  // close it.
  if (BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) != 0) {
    BCryptCloseAlgorithmProvider(alg, 0);
    return;
  }
  algorithm_ = alg;
  handle_ = h;
}

Hash::~Hash() {
  if (handle_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(handle_));
  if (algorithm_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm_), 0);
}

void Hash::update(const void* data, size_t size) {
  if (handle_ && size > 0)
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(handle_), static_cast<PUCHAR>(const_cast<void*>(data)),
                   static_cast<ULONG>(size), 0);
}

std::vector<uint8_t> Hash::finish() {
  if (!handle_) return {};
  DWORD length = 0, got = 0;
  // The length is queried, not assumed (32 for SHA-256, 20 for SHA-1), and anything over 64 is
  // refused.
  if (BCryptGetProperty(static_cast<BCRYPT_HASH_HANDLE>(handle_), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                        sizeof(length), &got, 0) != 0 ||
      length == 0 || length > 64)
    return {};
  std::vector<uint8_t> out(length);
  // BCrypt does not accept data on a finished hash, so finish is meant to be called once.
  if (BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(handle_), out.data(), length, 0) != 0) return {};
  return out;
}

// Returns an empty string when no hash could be made, since finish then returns no bytes.
std::string sha256Hex(const uint8_t* data, size_t size) {
  Hash h(kSha256Oid);
  h.update(data, size);
  std::vector<uint8_t> d = h.finish();
  return hex(d.data(), d.size());
}

// Failures before the layout is known set only detail, leaving the status a Result starts with.
Result checkImageDigest(HANDLE file) {
  Result r;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size)) {
    r.detail = "size unreadable";
    return r;
  }
  const uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
  // Reads at most kHeadBytes; a file shorter than 64 bytes then fails in parsePeLayout as not PE.
  std::vector<uint8_t> head(static_cast<size_t>(fileSize < kHeadBytes ? fileSize : kHeadBytes));
  if (!readAt(file, 0, head.data(), static_cast<DWORD>(head.size()))) {
    r.detail = "headers unreadable";
    return r;
  }
  PeLayout layout;
  switch (parsePeLayout(head.data(), head.size(), fileSize, layout)) {
    case PeParse::kOk:
      break;
    case PeParse::kNotPe:
      r.status = Status::kBadSignature;
      r.detail = "not a Windows program";
      return r;
    case PeParse::kNoCertificateTable:
      r.status = Status::kNotSigned;
      r.detail = "no certificate table";
      return r;
    case PeParse::kBadCertificateTable:
      r.status = Status::kBadSignature;
      r.detail = "certificate table out of place";
      return r;
  }
  // Tables over 16 MiB are refused before a buffer is allocated for them.
  if (layout.certTableSize > (16u << 20)) {
    r.status = Status::kBadSignature;
    r.detail = "certificate table too large";
    return r;
  }
  std::vector<uint8_t> table(layout.certTableSize);
  if (!readAt(file, layout.certTableOffset, table.data(), layout.certTableSize)) {
    r.detail = "certificate table unreadable";
    return r;
  }
  const uint8_t* der = nullptr;
  size_t derSize = 0;
  std::string oid;
  std::vector<uint8_t> expected;
  if (!firstPkcs7(table.data(), table.size(), der, derSize) || !signedImageDigest(der, derSize, oid, expected)) {
    r.status = Status::kBadSignature;
    r.detail = "signature blob malformed";
    return r;
  }
  Hash hash(oid);
  if (!hash.valid()) {
    r.status = Status::kBadSignature;
    r.detail = "digest algorithm not supported: " + oid;
    return r;
  }
  // Hashes in 1 MiB reads; for example, a 2.5 MiB range is read as 1, 1 and 0.5 MiB.
  std::vector<uint8_t> block(1 << 20);
  for (const auto& range : digestRanges(layout)) {
    for (uint64_t pos = range.first; pos < range.second;) {
      DWORD n = static_cast<DWORD>(range.second - pos < block.size() ? range.second - pos : block.size());
      if (!readAt(file, pos, block.data(), n)) {
        r.status = Status::kUnreadable;
        r.detail = "image unreadable";
        return r;
      }
      hash.update(block.data(), n);
      pos += n;
    }
  }
  std::vector<uint8_t> actual = hash.finish();
  // An empty result means hashing failed, and it counts as a mismatch.
  if (actual.empty() || actual != expected) {
    r.status = Status::kBadSignature;
    r.detail = "image digest differs from the signed digest";
    return r;
  }
  r.status = Status::kTrusted;
  r.detail = "image digest matches";
  return r;
}

// The provider's verdict comes first. Its acceptance still needs a matching image digest, a chain
// with no refused errors, and a signer thumbprint.
Result verifyFile(const std::wstring& path, HANDLE file) {
  Result r;
  std::string thumbprint;
  DWORD chainErrors = 0;
  // The first run checks revocation along the whole chain.
  LONG rc = runTrustProvider(path, file, WTD_REVOKE_WHOLECHAIN, thumbprint, chainErrors);
  bool revocationUnknown = false;
  if (isRevocationUnknown(rc)) {
    // Soft revocation: a status that cannot be learnt (offline, no list) does not refuse the file.
    revocationUnknown = true;
    // The first run returned nonzero and so wrote nothing; thumbprint and chainErrors come only
    // from this run.
    rc = runTrustProvider(path, file, WTD_REVOKE_NONE, thumbprint, chainErrors);
  }
  r.trustError = rc;
  if (rc != 0) {
    r.status = statusOfTrustError(rc);
    // A certificate table the provider does not see as one (misplaced, malformed) is a broken
    // signature, not a missing one.
    if (r.status == Status::kNotSigned && checkImageDigest(file).status == Status::kBadSignature)
      r.status = Status::kBadSignature;
    // 48 bytes hold the fixed text plus eight hex digits and the terminator.
    char text[48];
    wsprintfA(text, "trust provider error 0x%08lx", static_cast<unsigned long>(rc));
    r.detail = text;
    // The provider may call a present but malformed table "no signature"; the digest check below
    // does not change that verdict.
    return r;
  }
  // The provider accepted the file; the independent digest check can still refuse it. Its Result
  // is returned as is, apart from trustError.
  Result digest = checkImageDigest(file);
  if (digest.status != Status::kTrusted) {
    digest.trustError = 0;
    return digest;
  }
  // A chain fault found by the rebuild refuses even a file the provider accepted.
  if (chainErrors != 0) {
    r.status = Status::kUntrustedChain;
    char text[48];
    wsprintfA(text, "signer chain errors 0x%08lx", static_cast<unsigned long>(chainErrors));
    r.detail = text;
    return r;
  }
  // An empty thumbprint means the signer's certificate could not be read from the provider's
  // state.
  if (thumbprint.empty()) {
    r.status = Status::kBadSignature;
    r.detail = "no signer certificate";
    return r;
  }
  r.status = Status::kTrusted;
  r.signerSha256 = thumbprint;
  // An unknown revocation status shows only in detail; the status is still trusted.
  r.detail = revocationUnknown ? "trusted (revocation status unknown)" : "trusted";
  return r;
}

const wchar_t* statusName(Status status) {
  switch (status) {
    case Status::kTrusted:
      return L"trusted";
    case Status::kNotSigned:
      return L"not signed";
    case Status::kBadSignature:
      return L"bad signature";
    case Status::kUntrustedChain:
      return L"untrusted chain";
    case Status::kUnreadable:
      return L"unreadable";
  }
  // Returned only for a value outside the enum's listed members.
  return L"?";
}

}  // namespace authenticode
}  // namespace utility
