// The game packages' files, fetched on the calling thread through net::Fetcher chains:
//
//   - a package or data file: one WinINet attempt into "<file>.tmp" (started over, never resumed);
//     the acceptance rule moves it into place, a failed move fails the attempt; whatever fails
//     leaves no ".tmp" behind;
//   - an icon: up to `iconAttempts` WinINet attempts straight into the file, `iconPauseMs` between
//     two of them; what a failed attempt left is removed.
//
// The owner's cancel token ends the running transfer, the pauses and the chain (no later attempt
// runs). Log lines go under the game-package worker's name.
//
//   games::GameFiles files(cancelToken);
//   files.fetchGameFile(url, apk::packageFile(folder, game, 1), [](const net::FetchProgress& p) { ... });
//   files.fetchIcon(iconUrl, apk::iconFile(folder, game));
#pragma once
#include <string>
#include <vector>

#include "model/result_kinds.h"
#include "net/fetcher.h"
#include "net/http_downloader.h"
#include "utility/cancel_token.h"

namespace games {

// The log name of the game-package worker.
extern const char kWorkerLogName[];

// Kind of the pair a game file's attempt reports when its file could not be moved into place
// (the detail is the system error).
constexpr int kRejectMove = kindOf(FailKind::moveFailed);

struct FileOptions {
  int iconAttempts = 3;
  unsigned iconPauseMs = 20;
};

// The chains as data, over the caller's fetcher.
std::vector<net::Attempt> gameFileChain(net::Fetcher& fetcher, const std::wstring& url, const std::wstring& file,
                                        net::ProgressFunction progress);
std::vector<net::Attempt> iconChain(net::Fetcher& fetcher, const std::wstring& url, const std::wstring& file,
                                    const FileOptions& options, const utility::CancelToken* cancel);
// The game file's acceptance rule: the finished ".tmp" file takes `file`'s place.
net::AcceptRule movedInto(const std::wstring& file);

class GameFiles {
 public:
  explicit GameFiles(utility::CancelToken& cancel, FileOptions options = FileOptions());
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;

  // True when `file` holds the answer; a failure is logged with the transport's pair.
  bool fetchGameFile(const std::wstring& url, const std::wstring& file, const net::ProgressFunction& progress);
  // True when `file` holds the icon; a failure (after every attempt) is logged.
  bool fetchIcon(const std::wstring& url, const std::wstring& file);

 private:
  utility::CancelToken& cancel_;
  FileOptions options_;
  utility::CHttpDownloader downloader_;
  net::WinInetFetcher fetcher_{downloader_};
};

}  // namespace games
