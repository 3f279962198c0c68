// The transports the model's query and download threads own, the cancel tokens through which
// a new request or the shutdown stops them from any thread, and the package download's route.
#pragma once
#include <atomic>

#include "net/fetcher.h"
#include "net/http_downloader.h"

struct PackageTransfers {
  // The model's own WinINet downloaders (the package document and the channel query make their own).
  utility::CHttpDownloader versionDownloader;
  utility::CHttpDownloader customerDownloader;
  utility::CHttpDownloader packageDownloader;
  // One per thread: cancelling stops the running fetch and every later attempt of its chain.
  utility::CancelToken queryCancel;
  utility::CancelToken downloadCancel;
};

// Which address and transport carry the package download: the attempt that is moving bytes (its
// progress), and after a chain the winner (or, when none won, the last attempt that ran). Read by
// the download events and by the window's cancel report; written by the download thread only.
struct PackageRoute {
  bool spare = false;
  bool wininet = true;
};

// Chain index -> route, for a chain of [main, spare] on one transport.
inline PackageRoute routeOfAttempt(bool wininet, int index) { return PackageRoute{index == 1, wininet}; }
// The attempt a finished chain names: the winner, else the last that ran, else -1.
inline int attemptOfResult(const net::FallbackResult& r) {
  if (r.winner >= 0) return r.winner;
  for (int i = static_cast<int>(r.attempts.size()) - 1; i >= 0; --i)
    if (r.attempts[static_cast<size_t>(i)].ran) return i;
  return -1;
}
