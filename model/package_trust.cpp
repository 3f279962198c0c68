/*
 * Decides whether a downloaded program may be started. checkFile opens the file once for reading,
 * sharing it with readers only, and may compare the MD5 of its contents with an expected text. It
 * then hands the same handle to a signature check and maps that result to a Refusal through
 * judgeSignature and isListedSigner. The first failing step stops the checks and records a Refusal
 * and a detail text in the returned CheckedFile, which keeps the handle open either way.
 * startRefusedCode and refusalText turn a Refusal into a report code and its wording.
 */
#include "model/package_trust.h"

#include <cctype>

#include "config/deployment.h"
#include "model/package_checksum.h"

namespace trust {

namespace {

// Folds ASCII letters only, going through unsigned char so bytes above 127 never reach tolower as
// negative values; thumbprints and MD5 texts then compare without regard to letter case.
std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The MD5 of everything behind the handle, read from its start.
bool md5OfHandle(HANDLE file, std::string& hex) {
  checksum::Md5Stream md5;
  // Reads 1 << 20 = 1,048,576 bytes at a time; a 3 MiB file takes three full reads and then an
  // empty one that ends the loop.
  std::vector<char> block(1 << 20);
  uint64_t offset = 0;
  // Each read names its own offset in OVERLAPPED instead of using the handle's file pointer, so
  // the digest always starts at byte 0. A zero-byte read or ERROR_HANDLE_EOF ends the loop; any
  // other read error fails the whole digest.
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (got == 0) break;
    md5.update(block.data(), got);
    offset += got;
  }
  hex = md5.finish();
  return true;
}

}  // namespace

// Example: Refusal::kChecksum (6) gives 0x800B0006, and kNone gives the base value itself.
DWORD startRefusedCode(Refusal refusal) { return 0x800B0000u + static_cast<DWORD>(refusal); }

const wchar_t* refusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return L"trusted";
    case Refusal::kNotSigned:
      return L"not signed";
    case Refusal::kBadSignature:
      return L"bad signature";
    case Refusal::kUntrustedChain:
      return L"untrusted chain";
    case Refusal::kSignerNotListed:
      return L"signer not listed";
    case Refusal::kUnreadable:
      return L"unreadable";
    case Refusal::kChecksum:
      return L"checksum mismatch";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return L"?";
}

bool isListedSigner(const std::string& thumbprint, const std::vector<std::string>& signers) {
  // A hex SHA-256 thumbprint is exactly 64 characters. Any other length never matches, including
  // the empty signer of an unsigned file, even when the list holds the same text.
  if (thumbprint.size() != 64) return false;
  const std::string wanted = lower(thumbprint);
  for (const std::string& s : signers) {
    if (lower(s) == wanted) return true;
  }
  return false;
}

Refusal judgeSignature(const utility::authenticode::Result& result, const std::vector<std::string>& signers) {
  using utility::authenticode::Status;
  switch (result.status) {
    case Status::kTrusted:
      // A chain-trusted signature can still be refused here, when its signer is not on the list;
      // every other status maps one to one.
      return isListedSigner(result.signerSha256, signers) ? Refusal::kNone : Refusal::kSignerNotListed;
    case Status::kNotSigned:
      return Refusal::kNotSigned;
    case Status::kBadSignature:
      return Refusal::kBadSignature;
    case Status::kUntrustedChain:
      return Refusal::kUntrustedChain;
    case Status::kUnreadable:
      return Refusal::kUnreadable;
  }
  // A status not covered above is treated as a bad signature, never as trusted.
  return Refusal::kBadSignature;
}

CheckedFile checkFile(const std::wstring& path, const std::string& expectedMd5,
                      const std::vector<std::string>& signers, const SignatureCheck& signatureCheck) {
  CheckedFile out;
  out.path_ = path;
  // Readers only: from here on nobody writes, renames or deletes the file until it is let go.
  out.file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!out.file_) {
    out.refusal_ = Refusal::kUnreadable;
    out.detail_ = "open failed, error " + std::to_string(GetLastError());
    return out;
  }
  // An empty or malformed expected MD5 skips the digest, so the signature alone decides.
  if (checksum::isMd5Text(expectedMd5)) {
    std::string actual;
    // Hashing uses the same held handle as the signature check that follows, so both checks see
    // the same bytes.
    if (!md5OfHandle(out.file_.get(), actual)) {
      out.refusal_ = Refusal::kUnreadable;
      out.detail_ = "read failed";
      return out;
    }
    if (!checksum::sameMd5(actual, expectedMd5)) {
      out.refusal_ = Refusal::kChecksum;
      out.detail_ = "md5 " + actual + ", expected " + lower(expectedMd5);
      return out;
    }
  }
  // A supplied check replaces verifyFile; either one receives the open handle as well as the path.
  utility::authenticode::Result r = signatureCheck ? signatureCheck(path, out.file_.get())
                                                   : utility::authenticode::verifyFile(path, out.file_.get());
  out.refusal_ = judgeSignature(r, signers);
  // The signer and detail are stored whatever the refusal, so a refused file can still be logged
  // with them.
  out.signer_ = r.signerSha256;
  out.detail_ = r.detail;
  return out;
}

CheckedFile checkFile(const std::wstring& path, const std::string& expectedMd5) {
  // Uses the deployment profile's signers and the system's signature check.
  return checkFile(path, expectedMd5, config::packageSigners());
}

}  // namespace trust
