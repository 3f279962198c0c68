/*
 * Builds the fetch chains for game files and icons and runs them through net::fetchWithFallback on
 * the calling thread, under the owner's cancel token. A game file gets one attempt into a ".tmp"
 * sibling, with movedInto() as its acceptance rule. An icon is fetched straight into its file by
 * net::repeatedFile, with a cleanup that deletes it. GameFiles holds the downloader and the
 * WinINet fetcher built over it.
 */
#include "model/game_files.h"

#include <windows.h>

#include <utility>

#include "utility/log.h"

namespace games {

const char kWorkerLogName[] = "CMainFrame::_threadDownloadApk";

namespace {

std::wstring partialOf(const std::wstring& file) { return file + L".tmp"; }

}  // namespace

net::AcceptRule movedInto(const std::wstring& file) {
  return [file](const net::FetchOutcome& o) {
    // MOVEFILE_COPY_ALLOWED lets the move copy and delete when the target is on another volume; an
    // earlier target file is replaced.
    if (MoveFileExW(o.path.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
      return net::Verdict::accept();
    // Read before the log call, which could change the thread's last error.
    const int error = static_cast<int>(GetLastError());
    LOGF_AS(kWorkerLogName, __LINE__, L"rename %s failed: %d", o.path.c_str(), error);
    return net::Verdict::reject(kRejectMove, error);
  };
}

std::vector<net::Attempt> gameFileChain(net::Fetcher& fetcher, const std::wstring& url, const std::wstring& file,
                                        net::ProgressFunction progress) {
  return {net::Attempt::file(fetcher, url, partialOf(file), false).onProgress(std::move(progress)).acceptIf(movedInto(file))};
}

std::vector<net::Attempt> iconChain(net::Fetcher& fetcher, const std::wstring& url, const std::wstring& file,
                                    const FileOptions& options, const utility::CancelToken* cancel) {
  return net::repeatedFile(fetcher, url, file, false, options.iconAttempts, options.iconPauseMs, cancel,
                           [file] { DeleteFileW(file.c_str()); });
}

GameFiles::GameFiles(utility::CancelToken& cancel, FileOptions options) : cancel_(cancel), options_(options) {}

bool GameFiles::fetchGameFile(const std::wstring& url, const std::wstring& file, const net::ProgressFunction& progress) {
  const std::wstring partial = partialOf(file);
  // A partial file left by an earlier run is removed first.
  DeleteFileW(partial.c_str());
  const net::FallbackResult r = net::fetchWithFallback(gameFileChain(fetcher_, url, file, progress), &cancel_);
  if (r.winner >= 0) return true;
  DeleteFileW(partial.c_str());
  // The transport's own pair, also when only the move failed.
  net::FetchResult transport{false, utility::CHttpDownload2FileSink::kResultNone, 0};
  // Only the chain's single attempt carries a transport pair; if the cancel kept it from running,
  // the default pair is logged.
  if (!r.attempts.empty() && r.attempts[0].ran) transport = r.attempts[0].transport;
  LOGF_AS(kWorkerLogName, __LINE__, L"game file download failed (%d, %d): %s", transport.kind, transport.detail,
       url.c_str());
  return false;
}

bool GameFiles::fetchIcon(const std::wstring& url, const std::wstring& file) {
  const net::FallbackResult r = net::fetchWithFallback(iconChain(fetcher_, url, file, options_, &cancel_), &cancel_);
  if (r.winner >= 0) return true;
  DeleteFileW(file.c_str());
  LOGF_AS(kWorkerLogName, __LINE__, L"icon download failed: %s", url.c_str());
  return false;
}

}  // namespace games
