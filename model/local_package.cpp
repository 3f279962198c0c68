/*
 * Decides whether a package file found beside the installer may stand in for the download, and
 * puts it in place. useLocalPackage opens the file at candidatePath once and runs the existence,
 * checksum-text, size, MD5 and signature checks on that one handle while streaming a copy to
 * target + ".tmp". The copy replaces the target only after every check passes.
 */
#include "model/local_package.h"

#include <vector>

#include "config/deployment.h"
#include "model/package_checksum.h"
#include "model/package_trust.h"
#include "utility/log.h"
#include "utility/unique_resource.h"
#include "utility/codec.h"

namespace localpkg {

namespace {

// Returns the path as given when the system call fails or its result would not fit the buffer.
// Otherwise forward slashes become backslashes and a repeated backslash is dropped once three
// characters are kept, so "C:\a\\b" gives "C:\a\b" while a leading "\\" of a UNC path survives.
std::wstring fullPath(const std::wstring& path) {
  wchar_t buf[MAX_PATH * 2] = {0};
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buf)), buf, nullptr);
  if (n == 0 || n >= std::size(buf)) return path;
  std::wstring out(buf, n);
  // Runs of "\" (the install folder's doubled one) count as one.
  std::wstring tidy;
  for (wchar_t c : out) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && !tidy.empty() && tidy.back() == L'\\' && tidy.size() > 2) continue;
    tidy += c;
  }
  return tidy;
}

// Case-insensitive comparison of both tidied full paths, used to tell whether the candidate
// already is the target.
bool samePath(const std::wstring& a, const std::wstring& b) {
  return _wcsicmp(fullPath(a).c_str(), fullPath(b).c_str()) == 0;
}

Result fail(Outcome outcome, int64_t size, std::wstring reason) { return Result{outcome, size, std::move(reason)}; }

}  // namespace

// Keeps only the text after packageFile's last backslash or slash, so folder "D:\dl" and
// "C:\x\qxinst.exe" give "D:\dl\qxinst.exe". An empty folder, or a packageFile ending in a
// separator, gives an empty path, which useLocalPackage reports as Absent.
std::wstring candidatePath(const std::wstring& installerFolder, const std::wstring& packageFile) {
  size_t slash = packageFile.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? packageFile : packageFile.substr(slash + 1);
  if (name.empty() || installerFolder.empty()) return std::wstring();
  std::wstring folder = installerFolder;
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder + name;
}

bool checkPackageSignature(HANDLE file, const std::wstring& path) {
  return signatureAccepted(utility::authenticode::verifyFile(path, file), config::packageSigners(), path);
}

bool signatureAccepted(const utility::authenticode::Result& result, const std::vector<std::string>& signers,
                       const std::wstring& path) {
  LOG_FUNCTION("localpkg::checkPackageSignature");
  const trust::Refusal refusal = trust::judgeSignature(result, signers);
  if (refusal == trust::Refusal::kNone) return true;
  LOGF(L"package beside the installer refused: %s (%s)",
       trust::refusalText(refusal), path.c_str());
  return false;
}

Result useLocalPackage(const std::wstring& candidate, const std::wstring& target, const Options& o) {
  if (candidate.empty()) return fail(Outcome::Absent, 0, L"no file");
  const DWORD attributes = GetFileAttributesW(candidate.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(Outcome::Absent, 0, L"no file");
  // Checked after existence, so a missing file stays Absent, and before opening, so nothing is
  // read without a well-formed checksum.
  if (!checksum::isMd5Text(o.md5))
    return fail(Outcome::NoChecksum, 0, L"the version information gives no checksum to check it against");
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(Outcome::Unreadable, 0, L"a folder, not a file");

  // Held from the first check to the last byte copied: nobody can change or swap it in between.
  utility::UniqueFileHandle file(CreateFileW(candidate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return fail(Outcome::Unreadable, 0, L"cannot be opened, error " + utility::decimalText(GetLastError()));
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file.get(), &length)) return fail(Outcome::Unreadable, 0, L"its size cannot be read");
  const int64_t size = length.QuadPart;
  // The limit itself is refused: with 10485760, a file of exactly that many bytes is TooSmall.
  if (size <= o.minBytes) return fail(Outcome::TooSmall, size, L"too small for a package");

  const bool inPlace = samePath(candidate, target);
  const std::wstring partial = target + L".tmp";
  utility::UniqueFileHandle out;
  if (!inPlace) {
    // Opened without sharing and truncated by CREATE_ALWAYS, so a stale partial copy is
    // overwritten.
    out.reset(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return fail(Outcome::CopyFailed, size, L"the copy cannot be created, error " + utility::decimalText(GetLastError()));
  }
  // The handle is closed before the delete because the copy was opened without delete sharing; in
  // place there is nothing to remove.
  auto dropCopy = [&] {
    if (inPlace) return;
    out.reset();
    DeleteFileW(partial.c_str());
  };

  checksum::Md5Stream md5;
  std::vector<char> block(1 << 20);
  int64_t copied = 0;
  for (;;) {
    // Cancellation is checked before each 1 MiB block, so a stop ends the copy within one block.
    if (o.cancelled && o.cancelled()) {
      dropCopy();
      return fail(Outcome::Cancelled, size, L"stopped");
    }
    DWORD got = 0;
    if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      dropCopy();
      return fail(Outcome::Unreadable, size, L"read error " + utility::decimalText(GetLastError()));
    }
    if (got == 0) break;
    md5.update(block.data(), got);
    if (!inPlace) {
      DWORD written = 0;
      if (!WriteFile(out.get(), block.data(), got, &written, nullptr) || written != got) {
        const DWORD error = GetLastError();
        dropCopy();
        return fail(Outcome::CopyFailed, size, L"write error " + utility::decimalText(error));
      }
    }
    copied += got;
    if (o.progress) o.progress(copied, size);
  }
  // A total that differs from the size read at opening refuses the file even if its bytes would
  // hash correctly.
  if (copied != size) {
    dropCopy();
    return fail(Outcome::Unreadable, size, L"it changed while it was read");
  }
  const std::string actual = md5.finish();
  if (!checksum::sameMd5(actual, o.md5)) {
    dropCopy();
    return fail(Outcome::ChecksumMismatch, size,
                L"checksum " + std::wstring(actual.begin(), actual.end()) + L" is not the offered package's");
  }
  const bool signatureOk = o.signature ? o.signature(file.get(), candidate) : checkPackageSignature(file.get(), candidate);
  if (!signatureOk) {
    dropCopy();
    return fail(Outcome::SignatureRejected, size, L"its signature does not pass the package checks");
  }
  // In place, the file read is the target itself, so passing both checks is enough.
  if (inPlace) return Result{Outcome::Used, size, L""};
  if (!FlushFileBuffers(out.get())) {
    const DWORD error = GetLastError();
    dropCopy();
    return fail(Outcome::CopyFailed, size, L"flush error " + utility::decimalText(error));
  }
  // Flushed and closed before the move, so the target is only replaced by a complete file;
  // MOVEFILE_COPY_ALLOWED lets the move cross volumes.
  out.reset();
  if (!MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    const DWORD error = GetLastError();
    DeleteFileW(partial.c_str());
    return fail(Outcome::CopyFailed, size, L"the copy cannot take the package's place, error " + utility::decimalText(error));
  }
  return Result{Outcome::Used, size, L""};
}

}  // namespace localpkg
