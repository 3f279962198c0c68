// The transports the model's query and download threads own, and the cancel tokens through which
// a new request or the shutdown stops them from any thread.
#pragma once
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
