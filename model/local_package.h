// A setup package the user keeps beside the installer (a lost download, or the installer and the
// package copied together to a machine with a slow line): used in place of the download when the
// version information vouches for it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utility/authenticode.h"

namespace localpkg {

// Where such a package would be: the installer's folder (ending with "\") + the package file's
// own name, the name the download gives it ("Orvane.exe", "qxinst.exe").
std::wstring candidatePath(const std::wstring& installerFolder, const std::wstring& packageFile);

// The package signature check on the held file (the same check a downloaded package passes).
using SignatureCheck = std::function<bool(HANDLE file, const std::wstring& path)>;
// The check used when the caller gives none: the package trust check (Authenticode, a signer of the
// deployment profile's packageSigners) on the held handle.
bool checkPackageSignature(HANDLE file, const std::wstring& path);
// The decision on a signature check's result for the file at `path` (logs a refusal).
bool signatureAccepted(const utility::authenticode::Result& result, const std::vector<std::string>& signers,
                       const std::wstring& path);

enum class Outcome {
  Absent,             // no file there
  NoChecksum,         // the version information gives no usable checksum: nothing vouches for it
  Unreadable,         // it cannot be opened or read (held open by another program, a folder)
  TooSmall,           // not more than the minimum package size
  ChecksumMismatch,
  SignatureRejected,
  CopyFailed,
  Used,               // checked and in place as the package file
  Cancelled,
};

struct Options {
  std::string md5;                 // the version information's checksum for the package
  int64_t minBytes = 10485760;     // a package is strictly larger
  SignatureCheck signature;        // empty: checkPackageSignature
  // (copied, total) while the file is copied; called on the calling thread.
  std::function<void(int64_t copied, int64_t total)> progress;
  std::function<bool()> cancelled;
};

struct Result {
  Outcome outcome = Outcome::Absent;
  int64_t size = 0;
  std::wstring reason;  // for the log when the file is ignored
};

// Opens `candidate` once and holds it (others may read it but neither write nor delete it) for
// every check and the copy: size, MD5 computed while the bytes are copied into `target` + ".tmp",
// the signature check on the held handle; only then does the copy take the place of `target`.
// When `candidate` is `target` itself (the installer runs from the install folder) nothing is
// copied. Anything that fails removes the partial copy and leaves `target` as it was.
Result useLocalPackage(const std::wstring& candidate, const std::wstring& target, const Options& options);

}  // namespace localpkg
