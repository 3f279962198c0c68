// The downloaded package's checks: after the download has been accepted, the package is opened
// once with readers only, checked through that handle, and the handle is kept until the setup has
// been started from it (model/install.cpp).
#include "model/downloader_model.h"
#include "model/package_trust.h"
#include "utility/codec.h"
#include "utility/folder_security.h"
#include "utility/log.h"

bool DownloaderModel::acceptDownloadedPackage(const std::wstring& packageFile) {
  static const char kFn[] = "DownloaderModel::_threadDownloadPlayer";
  trust::CheckedFile checked = trust::checkFile(packageFile, packageMd5(), packageSigners_, signatureCheck_);
  if (checked.ok()) {
    LOGF(kFn, __LINE__, L"package trusted, signer %s", utility::toWide(checked.signer()).c_str());
    std::lock_guard<std::mutex> guard(checkedLock_);
    checkedPackage_.reset(new trust::CheckedFile(std::move(checked)));
    return true;
  }
  const trust::Refusal refusal = checked.refusal();
  LOGF(kFn, __LINE__, L"package refused: %s (%s)", trust::refusalText(refusal),
       utility::toWide(checked.detail()).c_str());
  if (refusal == trust::Refusal::kSignerNotListed)
    LOGF(kFn, __LINE__, L"package signer %s is not listed", utility::toWide(checked.signer()).c_str());
  checked.release();
  if (!DeleteFileW(packageFile.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    LOGF(kFn, __LINE__, L"refused package not deleted, error = %d", static_cast<int>(GetLastError()));
  {
    std::lock_guard<std::mutex> guard(lock_);
    errorKind_ = trust::kDownloadRefusedKind;
    errorDetail_ = static_cast<int>(refusal);
  }
  return false;
}

trust::CheckedFile DownloaderModel::takeCheckedPackage(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> guard(checkedLock_);
    std::unique_ptr<trust::CheckedFile> kept = std::move(checkedPackage_);
    if (kept && kept->ok() && kept->path() == path) return std::move(*kept);
  }
  return trust::checkFile(path, packageMd5(), packageSigners_, signatureCheck_);
}

bool DownloaderModel::installFolderTrustedForRuns() const {
  const utility::foldersec::PathCheck check =
      folderCheck_ ? folderCheck_(installPath_) : utility::foldersec::checkPath(installPath_);
  if (check.verdict == utility::foldersec::Verdict::kTrusted) return true;
  LOGF("DownloaderModel::runPlayer", __LINE__, L"install folder untrusted for elevated runs: %s (%s)",
       utility::foldersec::verdictText(check.verdict), check.where.c_str());
  return false;
}
