// The version query, one part of the model: the version information (WinINet main and spare, then
// curl main and spare), the parse step on the UI thread, then the package document, the channel
// query and the customer information, as one job on its own worker. Its results are published as a
// snapshot under its own lock; any thread reads copies.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/documents.h"
#include "model/game_package.h"
#include "model/package_transfer.h"
#include "utility/dispatcher.h"
#include "utility/sequenced_worker.h"

// What the query has learned. Written by the query (its worker and the parse step), by the model's
// start-up (the command line's game) and by the download (the default addresses); read by any thread.
struct VersionSnapshot {
  documents::VersionFields fields;
  documents::LaunchSettings launch;
  std::wstring channelOpenid;
  std::wstring installError;
  std::wstring customerLink;
  std::vector<GamePackage> games;
};

class VersionQuery {
 public:
  // What a query takes from the model when it starts: copies, and the calls back into it.
  struct Job {
    std::wstring openid;     // the package document's address; "package is" names `package`
    std::wstring package;
    std::string customerKey;  // the customer texts' language key
    // The channel query's `m` (worker thread).
    std::function<std::wstring()> pcId;
    // The query's failure event (worker or UI thread).
    std::function<void()> reportFailed;
    // The parse step's language (UI thread) and what follows an applied answer (UI thread).
    std::function<std::wstring()> uiLanguage;
    std::function<void()> parsed;
  };

  VersionQuery() = default;
  ~VersionQuery() { stop(); }
  VersionQuery(const VersionQuery&) = delete;
  VersionQuery& operator=(const VersionQuery&) = delete;

  // UI thread. Ends a previous query (bounded) and starts this one.
  void start(Job job);
  // The parse step (UI thread): applies the version answer and marks the information ready.
  void parseVersionAnswer(const std::string& answer, const Job& job);
  // Any thread: the running query's transfers end, and no further request starts.
  void cancel() { worker_.raiseAbort(); }
  // Stops the worker (bounded); true when it ended. Queued parse steps never run afterwards.
  bool stop();
  // True once the last job has ended (or none ran).
  bool idle() const { return !job_.busy(); }

  bool ready() const { return ready_.load(); }
  void setReady() { ready_.store(true); }
  VersionSnapshot snapshot() const;
  documents::VersionFields fields() const;
  // Changes the snapshot under its lock (any thread).
  void update(const std::function<void(VersionSnapshot&)>& change);

 private:
  void run(const Job& job);
  void packageDocument(const Job& job, std::vector<GamePackage>& list);
  void channelQuery(const Job& job);
  void customerInfo(const Job& job);
  static void logNotes(const char* function, const documents::Notes& notes);

  mutable std::mutex lock_;  // guards snapshot_
  VersionSnapshot snapshot_;
  std::atomic<bool> ready_{false};
  // The query's own WinINet downloaders (the package document and the channel query make their own).
  utility::CHttpDownloader versionDownloader_;
  utility::CHttpDownloader customerDownloader_;
  JobFlag job_;
  utility::OwnerGuard owner_;
  utility::SequencedWorker worker_{"query"};
};
