// The checks a program must pass before the installer, which runs with administrator rights, starts
// it: the optional MD5 of the version information and the Authenticode signature of a listed signer
// (the deployment profile's packageSigners), both read through one handle that stays open, with
// readers only, until the program has been started — nobody can swap the file in between.
//
//   trust::CheckedFile package = trust::checkFile(path, md5);
//   if (!package.ok()) { ... package.refusal(), trust::refusalText(...) ...; }
//   // start it while `package` lives; let it go once the process exists
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "model/result_kinds.h"
#include "utility/authenticode.h"
#include "utility/unique_resource.h"

namespace trust {

// Why a file is refused. The numbers are the detail of the download's error pair ("-6_<n>").
enum class Refusal {
  kNone = 0,
  kNotSigned = 1,
  kBadSignature = 2,
  kUntrustedChain = 3,
  kSignerNotListed = 4,
  kUnreadable = 5,  // cannot be opened (missing, or someone holds it open for writing)
  kChecksum = 6,    // the version information's MD5 differs
};
// The error kind of a download refused here (its detail is the Refusal).
constexpr int kDownloadRefusedKind = kindOf(FailKind::refused);
// The error code the setup's start is reported with when it is refused (TRUST_E_NOSIGNATURE's
// family: 0x800B0000 + refusal); see install events.
DWORD startRefusedCode(Refusal refusal);

// "not signed", "bad signature", "untrusted chain", "signer not listed", "unreadable", "checksum mismatch".
const wchar_t* refusalText(Refusal refusal);

// The decision on a signature check's result: trusted and signed by one of `signers` (lower-case hex
// SHA-256 thumbprints; letter case of either side does not matter).
Refusal judgeSignature(const utility::authenticode::Result& result, const std::vector<std::string>& signers);
bool isListedSigner(const std::string& thumbprint, const std::vector<std::string>& signers);

// The signature check on the open file (utility::authenticode::verifyFile in the program).
using SignatureCheck = std::function<utility::authenticode::Result(const std::wstring& path, HANDLE file)>;

// A file opened once (GENERIC_READ, FILE_SHARE_READ only: no writer, no delete, no rename while it
// is held) and checked through that handle.
class CheckedFile {
 public:
  CheckedFile() = default;
  CheckedFile(CheckedFile&&) = default;
  CheckedFile& operator=(CheckedFile&&) = default;

  bool ok() const { return refusal_ == Refusal::kNone && file_.valid(); }
  Refusal refusal() const { return refusal_; }
  const std::wstring& path() const { return path_; }
  HANDLE handle() const { return file_.get(); }
  const std::string& signer() const { return signer_; }
  // The trust provider's or the digest check's note for the log.
  const std::string& detail() const { return detail_; }
  // Lets the file go (after the program has been started).
  void release() { file_.reset(); }

 private:
  friend CheckedFile checkFile(const std::wstring&, const std::string&, const std::vector<std::string>&,
                               const SignatureCheck&);
  utility::UniqueFileHandle file_;
  std::wstring path_;
  Refusal refusal_ = Refusal::kUnreadable;
  std::string signer_;
  std::string detail_;
};

// Opens `path` and checks it: the MD5 first when `expectedMd5` is a 32-digit checksum, then the
// signature and the signer. The handle is kept whatever the outcome, so that a refused file can be
// logged and deleted by its owner after release(). An empty `signatureCheck` is the system's.
CheckedFile checkFile(const std::wstring& path, const std::string& expectedMd5, const std::vector<std::string>& signers,
                      const SignatureCheck& signatureCheck = SignatureCheck());
// The same with the compiled profile's signers.
CheckedFile checkFile(const std::wstring& path, const std::string& expectedMd5 = std::string());

}  // namespace trust
