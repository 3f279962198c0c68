// Authenticode checks of a Windows program read through an open file handle: the system's trust
// provider (WinVerifyTrust, whole chain, soft revocation), the image digest recomputed here and
// compared with the signed one, and the leaf signer's SHA-256 certificate thumbprint.
//
// The image digest is recomputed on every check because the trust provider of some systems (Wine's,
// among them) accepts a signature without hashing the image; a changed byte must be refused anyway.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace utility {
namespace authenticode {

enum class Status {
  kTrusted,         // signed, digest matches, chain ends in a trusted root
  kNotSigned,       // no signature (no certificate table, or the provider found none)
  kBadSignature,    // a signature that does not verify: digest, signer signature, broken blob
  kUntrustedChain,  // the signature verifies but the chain does not end in a trusted root, or is revoked
  kUnreadable,      // the file could not be read
};

struct Result {
  Status status = Status::kUnreadable;
  LONG trustError = 0;       // WinVerifyTrust's result (0 when it passed or was not reached)
  std::string signerSha256;  // lower-case hex SHA-256 of the leaf signer's certificate; empty unless kTrusted
  std::string detail;        // a short English note for the log
};

// ---- plain pieces (tests drive them directly) --------------------------------------------------

// Where the parts that the Authenticode digest leaves out sit in a PE file.
struct PeLayout {
  uint32_t checksumOffset = 0;  // the optional header's CheckSum (4 bytes)
  uint32_t securityEntryOffset = 0;  // the security data directory entry (8 bytes)
  uint32_t certTableOffset = 0;      // file offset of the certificate table; 0 when there is none
  uint32_t certTableSize = 0;
};
enum class PeParse { kOk, kNotPe, kNoCertificateTable, kBadCertificateTable };
// Reads the layout from the first bytes of the file (at least the headers: 4096 bytes do) and the
// file's size. A certificate table must lie after the headers and end exactly at the end of the
// file (nothing unhashed may follow it).
PeParse parsePeLayout(const uint8_t* head, size_t headSize, uint64_t fileSize, PeLayout& layout);

// The byte ranges [begin, end) the digest covers, in order.
std::vector<std::pair<uint64_t, uint64_t>> digestRanges(const PeLayout& layout);

// The signed digest inside an Authenticode PKCS#7 SignedData blob (its SpcIndirectDataContent):
// the digest algorithm's OID in dotted form and the digest bytes. False on a malformed blob.
bool signedImageDigest(const uint8_t* der, size_t size, std::string& algorithmOid, std::vector<uint8_t>& digest);

// The first WIN_CERTIFICATE of a certificate table: PKCS#7 signed data of revision 2.0; false otherwise.
bool firstPkcs7(const uint8_t* table, size_t size, const uint8_t*& der, size_t& derSize);

// SHA-1 or SHA-256 over data handed in pieces; empty on an unknown algorithm OID.
class Hash {
 public:
  explicit Hash(const std::string& algorithmOid);
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  bool valid() const { return handle_ != nullptr; }
  void update(const void* data, size_t size);
  std::vector<uint8_t> finish();

 private:
  void* algorithm_ = nullptr;
  void* handle_ = nullptr;
};
extern const char kSha1Oid[];
extern const char kSha256Oid[];
std::string sha256Hex(const uint8_t* data, size_t size);

// ---- the checks on an open file ---------------------------------------------------------------

// The image digest of the file behind `file` (read from its start; the position is not kept)
// compared with the signed digest. kTrusted here only means "the digest matches".
Result checkImageDigest(HANDLE file);

// The whole check: the trust provider on the file (through `file`; `path` names it), then the image
// digest. The handle should deny writers for the result to mean anything later.
Result verifyFile(const std::wstring& path, HANDLE file);

const wchar_t* statusName(Status status);

}  // namespace authenticode
}  // namespace utility
