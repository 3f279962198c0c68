// The downloaded package's checks: after the download has been accepted, the package is opened
// once with readers only, checked through that handle, and the handle is kept until the setup has
// been started from it (model/install.cpp).
#include "model/package_download.h"
#include "model/package_trust.h"
#include "utility/codec.h"
#include "utility/folder_security.h"
#include "utility/log.h"

// Runs after a download has ended: the file is checked against the version entry's MD5 and the
// listed signers. When the check passes, it is kept, together with the handle it holds, for
// takeCheckedPackage, and any earlier kept check is replaced. When it fails, the file is deleted
// and the refusal becomes the error pair.
bool PackageDownload::acceptDownloadedPackage(const std::wstring& packageFile) {
  LOG_FUNCTION("DownloaderModel::_threadDownloadPlayer");
  trust::CheckedFile checked = trust::checkFile(packageFile, context_.query.fields().packageMd5, packageSigners_, signatureCheck_);
  if (checked.ok()) {
    LOGF(L"package trusted, signer %s", utility::toWide(checked.signer()).c_str());
    std::lock_guard<std::mutex> guard(checkedLock_);
    checkedPackage_.reset(new trust::CheckedFile(std::move(checked)));
    return true;
  }
  const trust::Refusal refusal = checked.refusal();
  LOGF(L"package refused: %s (%s)", trust::refusalText(refusal),
       utility::toWide(checked.detail()).c_str());
  if (refusal == trust::Refusal::kSignerNotListed)
    LOGF(L"package signer %s is not listed", utility::toWide(checked.signer()).c_str());
  // The check lets go of the file before the delete. A file already gone counts as deleted; any
  // other delete failure is only logged.
  checked.release();
  if (!DeleteFileW(packageFile.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    LOGF(L"refused package not deleted, error = %d", static_cast<int>(GetLastError()));
  {
    // The error pair is written under the same lock that errorPair reads it with.
    std::lock_guard<std::mutex> guard(errorLock_);
    errorKind_ = trust::kDownloadRefusedKind;
    errorDetail_ = static_cast<int>(refusal);
  }
  return false;
}

trust::CheckedFile PackageDownload::takeCheckedPackage(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> guard(checkedLock_);
    // The kept check is moved out in every case, so it is handed over at most once. A failed
    // check, or one for another path, is dropped, and a fresh check of `path` follows outside the
    // lock.
    std::unique_ptr<trust::CheckedFile> kept = std::move(checkedPackage_);
    if (kept && kept->ok() && kept->path() == path) return std::move(*kept);
  }
  return trust::checkFile(path, context_.query.fields().packageMd5, packageSigners_, signatureCheck_);
}

bool PackageDownload::folderTrustedForRuns(const std::wstring& folder) const {
  LOG_FUNCTION("DownloaderModel::runPlayer");
  namespace fs = utility::foldersec;
  // When set, the folderCheck_ seam replaces checkPath.
  const fs::PathCheck check = folderCheck_ ? folderCheck_(folder) : fs::checkPath(folder);
  bool madeHere = false;
  {
    std::lock_guard<std::mutex> guard(folderLock_);
    // The folder must match the string of the folder this run created exactly.
    madeHere = !madeProtected_.empty() && folder == madeProtected_;
  }
  // What this run made protected keeps what it was given (some systems, Wine among them, report
  // every folder as the user's); a reparse point that appeared since still refuses it.
  if (check.verdict == fs::Verdict::kTrusted || (madeHere && check.verdict != fs::Verdict::kReparsePoint))
    return true;
  LOGF(L"folder untrusted for elevated runs: %s (%s)",
       fs::verdictText(check.verdict), check.where.c_str());
  return false;
}

// Picks where the package goes. A trusted install path is used as it is, and its missing part is
// created protected and remembered. Otherwise a new staging folder is used. The result is false
// only when the path is untrusted and no staging folder could be made.
bool PackageDownload::prepareInstallFolder(const InstallFolder& folder) {
  LOG_FUNCTION("DownloaderModel::_threadDownloadPlayer");
  namespace fs = utility::foldersec;
  const std::wstring& installPath = folder.path();
  const fs::PathCheck check = folderCheck_ ? folderCheck_(installPath) : fs::checkPath(installPath);
  if (check.verdict == fs::Verdict::kTrusted) {
    bool made = false;
    // A non-empty firstMissing means part of the path does not exist yet. If creating it fails,
    // the call still returns true and the install folder stays the target.
    if (!check.firstMissing.empty()) {
      made = fs::createProtected(installPath);
      if (!made) LOGF(L"create install folder failed, error = %d", static_cast<int>(GetLastError()));
    }
    std::lock_guard<std::mutex> guard(folderLock_);
    stagingFolder_.clear();
    // madeProtected_ changes only when this call created the folder; otherwise an earlier value
    // stays.
    if (made) madeProtected_ = installPath;
    return true;
  }
  std::wstring staging;
  if (!fs::createStaging(staging)) {
    LOGF(L"install folder untrusted (%s: %s) and no staging folder, error = %d",
         fs::verdictText(check.verdict), check.where.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  LOGF(L"install folder untrusted (%s: %s): the package is downloaded to and run from %s",
       fs::verdictText(check.verdict), check.where.c_str(), staging.c_str());
  std::lock_guard<std::mutex> guard(folderLock_);
  // The staging path gets a trailing backslash. packageFolderFor returns it as stored, while for
  // the install folder it returns folder.path().
  stagingFolder_ = staging + L"\\";
  return true;
}

std::wstring PackageDownload::packageFolderFor(const InstallFolder& folder) const {
  std::lock_guard<std::mutex> guard(folderLock_);
  // Once set, the staging folder wins until a later prepareInstallFolder finds the install path
  // trusted and clears it.
  return stagingFolder_.empty() ? folder.path() : stagingFolder_;
}
