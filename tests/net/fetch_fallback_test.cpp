// fetchWithFallback over scripted fetchers: which attempt wins, which pairs are recorded, what the
// acceptance rules see and do, and how a cancel stops the chain.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/fetcher.h"
#include "support.h"
#include "utility/codec.h"

using net::Attempt;
using net::FetchResult;
using testsupport::TempDir;

namespace {

// Any failure to read attributes counts as absent.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What a scripted fetch of one address returns; `body` goes into memory or, for a file fetch that
// succeeds, into the file.
struct Script {
  // ok, kind and detail come back unchanged as the FetchResult. body is used only when ok is true.
  bool ok;
  int kind;
  int detail;
  std::string body;
};

// Answers from a table by address and records every request ("mem <url>" / "file <url>") and
// every hook into a shared journal.
class ScriptedFetcher : public net::Fetcher {
 public:
  // The journal is held by reference and must outlive the fetcher. Two fetchers sharing one
  // journal record the order of requests across both.
  explicit ScriptedFetcher(std::vector<std::string>& journal) : journal_(journal) {}

  // Keyed by URL. at() throws for an unscripted URL, so an unexpected request aborts the test.
  std::map<std::wstring, Script> scripts;
  std::function<void()> during;  // runs inside every fetch (e.g. a cancel from "another thread")

  // The order is journal, then the during hook, then the lookup. body is written only on ok, so a
  // failing attempt leaves the caller's string untouched.
  FetchResult fetchToMemory(const std::wstring& url, std::string& body, utility::CancelToken*) override {
    journal_.push_back("mem " + utility::toNarrow(url));
    if (during) during();
    const Script& s = scripts.at(url);
    if (s.ok) body = s.body;
    return {s.ok, s.kind, s.detail};
  }
  FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                          const net::ProgressFunction& progress, utility::CancelToken*) override {
    // The suffix " resume" records the resume flag the chain passed down.
    journal_.push_back("file " + utility::toNarrow(url) + (resume ? " resume" : ""));
    if (during) during();
    const Script& s = scripts.at(url);
    // Only an ok fetch writes the file. A failing fetch leaves the path as it was.
    if (s.ok) testsupport::writeFile(path, s.body);
    // Reports the whole body as received, out of an equal total, at 100 percent, whether or not
    // the fetch was ok.
    if (progress) progress(net::FetchProgress{static_cast<int64_t>(s.body.size()), static_cast<int64_t>(s.body.size()), 100});
    return {s.ok, s.kind, s.detail};
  }

 private:
  std::vector<std::string>& journal_;
};

// One attempt's kind and detail. operator== and PrintTo let EXPECT_EQ compare and print vectors of
// them.
struct Pair {
  int kind;
  int detail;
  bool operator==(const Pair& o) const { return kind == o.kind && detail == o.detail; }
};

// In chain order, including attempts that never ran.
std::vector<Pair> pairsOf(const net::FallbackResult& r) {
  std::vector<Pair> out;
  for (const net::AttemptRecord& a : r.attempts) out.push_back({a.kind, a.detail});
  return out;
}

// Found by argument-dependent lookup, so gtest prints a Pair as (kind,detail).
void PrintTo(const Pair& p, std::ostream* os) { *os << "(" << p.kind << "," << p.detail << ")"; }

}  // namespace

// The version query's shape: WinINet main, WinINet spare, curl main with a JSON-object test,
// curl spare without one. Each row scripts the four answers.
TEST(FetchWithFallback, MemoryChainTable) {
  struct Row {
    const char* name;
    Script answers[4];
    // Index of the winning attempt, or -1 when none won.
    int winner;
    std::vector<Pair> pairs;  // unrun attempts keep (0, 0)
    // Requests and hook calls in the order they happened. A hook appears only when its attempt was
    // reached.
    std::vector<std::string> journal;
    std::string body;
  } rows[] = {
      {"main answers",
       {{true, 9999, 0, "{\"v\":1}"}, {true, 9999, 0, "spare"}, {true, 0, 200, "{}"}, {true, 0, 200, "{}"}},
       0,
       {{9999, 0}, {0, 0}, {0, 0}, {0, 0}},
       {"mem ie-main"},
       "{\"v\":1}"},
      {"spare answers after a 404",
       {{false, -1, 404, ""}, {true, 9999, 0, "{\"v\":2}"}, {true, 0, 200, "{}"}, {true, 0, 200, "{}"}},
       1,
       {{-1, 404}, {9999, 0}, {0, 0}, {0, 0}},
       {"mem ie-main", "before ie-spare", "mem ie-spare"},
       "{\"v\":2}"},
      {"curl main rejected for a page that is no JSON object, curl spare takes any text",
       {{false, 2, 12029, ""}, {false, -1, 500, ""}, {true, 0, 200, "<html>busy</html>"}, {true, 0, 200, "<html>"}},
       3,
       {{2, 12029}, {-1, 500}, {-3, 0}, {0, 200}},
       {"mem ie-main", "before ie-spare", "mem ie-spare", "mem curl-main", "mem curl-spare"},
       "<html>"},
      {"a JSON array is no object either",
       {{false, 9999, 0, ""}, {false, 9999, 0, ""}, {true, 0, 200, "[1,2]"}, {true, 0, 200, "x"}},
       3,
       {{9999, 0}, {9999, 0}, {-3, 0}, {0, 200}},
       {"mem ie-main", "before ie-spare", "mem ie-spare", "mem curl-main", "mem curl-spare"},
       "x"},
      {"curl main's JSON object wins",
       {{false, 9999, 0, ""}, {false, 9999, 0, ""}, {true, 0, 200, "{\"vuz9\":{}}"}, {true, 0, 200, "x"}},
       2,
       {{9999, 0}, {9999, 0}, {0, 200}, {0, 0}},
       {"mem ie-main", "before ie-spare", "mem ie-spare", "mem curl-main"},
       "{\"vuz9\":{}}"},
      {"every attempt fails",
       {{false, 9999, 0, ""}, {false, -1, 503, ""}, {false, 7, 0, ""}, {false, 28, 0, ""}},
       -1,
       {{9999, 0}, {-1, 503}, {7, 0}, {28, 0}},
       {"mem ie-main", "before ie-spare", "mem ie-spare", "mem curl-main", "mem curl-spare"},
       ""},
  };
  // Fresh fetchers and journal for each row, so rows cannot affect each other.
  for (const Row& row : rows) {
    std::vector<std::string> journal;
    ScriptedFetcher ie(journal), curl(journal);
    ie.scripts = {{L"ie-main", row.answers[0]}, {L"ie-spare", row.answers[1]}};
    curl.scripts = {{L"curl-main", row.answers[2]}, {L"curl-spare", row.answers[3]}};
    // ie-spare's before hook runs only when the chain reaches it. curl-main accepts only a JSON
    // object, and a rejection is recorded as (-3, 0) in place of the transport pair.
    std::vector<Attempt> chain = {
        Attempt::memory(ie, L"ie-main"),
        Attempt::memory(ie, L"ie-spare").before([&] { journal.push_back("before ie-spare"); }),
        Attempt::memory(curl, L"curl-main").acceptIf(net::bodyIsJsonObject(-3)),
        Attempt::memory(curl, L"curl-spare"),
    };
    // No token, so nothing can cancel the chain.
    net::FallbackResult r = net::fetchWithFallback(chain, nullptr);
    EXPECT_EQ(r.winner, row.winner) << row.name;
    EXPECT_EQ(pairsOf(r), row.pairs) << row.name;
    EXPECT_EQ(journal, row.journal) << row.name;
    EXPECT_EQ(r.body, row.body) << row.name;
    EXPECT_FALSE(r.cancelled) << row.name;
    // won is set only on the winner. ran covers every attempt up to the winner, or all four when
    // none won.
    for (size_t i = 0; i < r.attempts.size(); ++i) {
      EXPECT_EQ(r.attempts[i].won, static_cast<int>(i) == row.winner) << row.name << " " << i;
      EXPECT_EQ(r.attempts[i].ran, row.winner < 0 || static_cast<int>(i) <= row.winner) << row.name << " " << i;
    }
  }
}

// The package download's shape: two WinINet attempts into the partial file, then two curl
// attempts into the package file with a size rule (the first deletes what it rejects).
TEST(FetchWithFallback, FileChainTable) {
  // Against the limit of 10, 11 bytes pass while 9 and 10 fail, because the comparison is strict.
  const std::string big(11, 'B'), small(9, 's'), exact(10, 'e');
  struct Row {
    const char* name;
    Script answers[4];
    int winner;
    std::vector<Pair> pairs;
    bool packageKept;        // the package file exists afterwards
    std::string packageBody;  // ... with this content
  } rows[] = {
      {"WinINet spare wins", {{false, -1, 404, ""}, {true, 9999, 0, big}, {true, 0, 200, big}, {true, 0, 200, big}},
       1, {{-1, 404}, {9999, 0}, {0, 0}, {0, 0}}, false, ""},
      {"curl main too small, deleted; curl spare wins",
       {{false, 9999, 0, ""}, {false, 2, 12029, ""}, {true, 0, 200, small}, {true, 0, 200, big}},
       3, {{9999, 0}, {2, 12029}, {-4, 0}, {0, 200}}, true, big},
      {"exactly the limit is too small; the last rejected file is kept",
       {{false, 9999, 0, ""}, {false, 9999, 0, ""}, {true, 0, 200, exact}, {true, 0, 200, small}},
       -1, {{9999, 0}, {9999, 0}, {-4, 0}, {-4, 0}}, true, small},
      {"transport failures never reach the rules",
       {{false, 9999, 0, ""}, {false, 9999, 0, ""}, {false, 18, 200, ""}, {false, 28, 0, ""}},
       -1, {{9999, 0}, {9999, 0}, {18, 200}, {28, 0}}, false, ""},
  };
  // A fresh temp folder per row, so no package or partial file carries over.
  for (const Row& row : rows) {
    TempDir dir;
    // The WinINet attempts write the partial file. Only the curl attempts touch the package, which
    // is why a WinINet win leaves no package.
    const std::wstring package = dir.file(L"Orvane.exe"), partial = package + L".tmp";
    std::vector<std::string> journal;
    ScriptedFetcher ie(journal), curl(journal);
    ie.scripts = {{L"main", row.answers[0]}, {L"spare", row.answers[1]}};
    curl.scripts = {{L"main", row.answers[2]}, {L"spare", row.answers[3]}};
    // Records the fileSize each size rule was given, in call order.
    std::vector<int64_t> sizesSeen;
    // Wraps fileLargerThan(10, -4, del) to record sizes. sizesSeen is captured by reference and
    // the inner rule by value, so the returned rule outlives this lambda call.
    auto sizeRule = [&](net::DeleteRejected del) {
      net::AcceptRule inner = net::fileLargerThan(10, -4, del);
      return [&sizesSeen, inner](const net::FetchOutcome& o) {
        sizesSeen.push_back(o.fileSize);
        return inner(o);
      };
    };
    // Read only when attempts[3] ran, at which point the hook has overwritten it.
    bool packageExistedAtLastAttempt = true;
    std::vector<Attempt> chain = {
        Attempt::file(ie, L"main", partial),
        Attempt::file(ie, L"spare", partial),
        Attempt::file(curl, L"main", package).acceptIf(sizeRule(net::DeleteRejected::yes)),
        Attempt::file(curl, L"spare", package)
            .before([&] { packageExistedAtLastAttempt = exists(package); })
            .acceptIf(sizeRule(net::DeleteRejected::no)),
    };
    net::FallbackResult r = net::fetchWithFallback(chain, nullptr);
    EXPECT_EQ(r.winner, row.winner) << row.name;
    EXPECT_EQ(pairsOf(r), row.pairs) << row.name;
    // A file chain never fills body.
    EXPECT_TRUE(r.body.empty()) << row.name;
    // Only DeleteRejected::no keeps a rejected file, as in the exactly-the-limit row where the
    // 9-byte spare file stays.
    EXPECT_EQ(exists(package), row.packageKept) << row.name;
    if (row.packageKept) {
      EXPECT_EQ(testsupport::readFile(package), row.packageBody) << row.name;
    }
    if (r.attempts[3].ran) {
      // By then curl main had either failed without writing or been rejected and deleted.
      EXPECT_FALSE(packageExistedAtLastAttempt) << row.name;  // the rejected curl main file was gone
    }
    // The rules saw the real sizes of what the ok fetches wrote.
    std::vector<int64_t> expectedSizes;
    // Rules are consulted only for curl attempts that ran with an ok transport. The (18, 200)
    // failure never reaches them.
    for (int i = 2; i < 4; ++i) {
      if (r.attempts[i].ran && r.attempts[i].transport.ok)
        expectedSizes.push_back(static_cast<int64_t>(row.answers[i].body.size()));
    }
    EXPECT_EQ(sizesSeen, expectedSizes) << row.name;
  }
}

TEST(FetchWithFallback, ProgressAndResumeReachTheFetcher) {
  TempDir dir;
  std::vector<std::string> journal;
  ScriptedFetcher fetcher(journal);
  fetcher.scripts = {{L"a", {true, 0, 200, "abc"}}};
  int64_t reported = -1;
  std::vector<Attempt> chain = {
      Attempt::file(fetcher, L"a", dir.file(L"f"), false).onProgress([&](const net::FetchProgress& p) {
        reported = p.received;
      }),
  };
  net::FallbackResult r = net::fetchWithFallback(chain, nullptr);
  EXPECT_EQ(r.winner, 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"file a"}));  // resume off as asked
  // 3 is the length of "abc", which the scripted fetcher reports as received.
  EXPECT_EQ(reported, 3);
}

TEST(FetchWithFallback, CancelBetweenAttemptsMakesNoFurtherRequest) {
  struct Row {
    const char* name;
    bool cancelInsideFetch;  // otherwise in the second attempt's before hook
    std::vector<std::string> journal;
  } rows[] = {
      {"cancel during the first fetch", true, {"mem a"}},
      {"cancel in the next attempt's before hook", false, {"mem a", "before b"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> journal;
    ScriptedFetcher fetcher(journal);
    // a fails, so without the cancel the chain would go on to b.
    fetcher.scripts = {{L"a", {false, 9999, 0, ""}}, {L"b", {true, 9999, 0, "ok"}}, {L"c", {true, 9999, 0, "ok"}}};
    utility::CancelToken token;
    // The hook runs inside every fetch, but only a's fetch is reached.
    if (row.cancelInsideFetch) fetcher.during = [&] { token.cancel(); };
    std::vector<Attempt> chain = {
        Attempt::memory(fetcher, L"a"),
        Attempt::memory(fetcher, L"b").before([&] {
          journal.push_back("before b");
          // b's hook has already run when the cancel arrives, yet b's fetch must not follow.
          if (!row.cancelInsideFetch) token.cancel();
        }),
        Attempt::memory(fetcher, L"c").before([&] { journal.push_back("before c"); }),
    };
    net::FallbackResult r = net::fetchWithFallback(chain, &token);
    EXPECT_EQ(journal, row.journal) << row.name;
    EXPECT_EQ(r.winner, -1) << row.name;
    EXPECT_TRUE(r.cancelled) << row.name;
    // The cancelled attempt counts as run, while the later attempts do not.
    EXPECT_TRUE(r.attempts[0].ran) << row.name;
    EXPECT_FALSE(r.attempts[1].ran) << row.name;
    EXPECT_FALSE(r.attempts[2].ran) << row.name;
  }

  // A token cancelled beforehand: nothing at all.
  std::vector<std::string> journal;
  // No scripts: any fetch would throw in at(), so an empty journal also proves none was made.
  ScriptedFetcher fetcher(journal);
  utility::CancelToken token;
  token.cancel();
  bool hookRan = false;
  std::vector<Attempt> chain = {Attempt::memory(fetcher, L"a").before([&] { hookRan = true; })};
  net::FallbackResult r = net::fetchWithFallback(chain, &token);
  EXPECT_TRUE(journal.empty());
  // A token already cancelled stops the chain before the first hook runs.
  EXPECT_FALSE(hookRan);
  EXPECT_TRUE(r.cancelled);
}

namespace {

// Answers the n-th file fetch with results[n] (the last one again after the end) and journals it.
class SequenceFetcher : public net::Fetcher {
 public:
  SequenceFetcher(std::vector<std::string>& journal, std::vector<bool> results)
      : journal_(journal), results_(std::move(results)) {}
  std::function<void()> during;  // runs inside every fetch

  // Never called by these tests. It returns a default FetchResult.
  FetchResult fetchToMemory(const std::wstring&, std::string&, utility::CancelToken*) override { return {}; }
  FetchResult fetchToFile(const std::wstring& url, const std::wstring& path, bool resume,
                          const net::ProgressFunction&, utility::CancelToken*) override {
    journal_.push_back("file " + utility::toNarrow(url) + (resume ? " resume" : ""));
    if (during) during();
    // calls_ counts file fetches. Past the end of results the last entry repeats, so {false} fails
    // every call.
    const bool ok = results_[std::min(calls_++, results_.size() - 1)];
    if (ok) testsupport::writeFile(path, "icon");
    // Success is (9999, 0) and failure is (-1, 503), matching nothing the tests test for.
    return ok ? FetchResult{true, 9999, 0} : FetchResult{false, -1, 503};
  }

 private:
  std::vector<std::string>& journal_;
  std::vector<bool> results_;
  size_t calls_ = 0;
};

}  // namespace

// The same file fetched up to three times (icons, launch images): which attempt wins, what runs
// between two attempts, and that the last failure is the last request.
TEST(RepeatedFile, LaterAttemptsAfterFailuresAndNoneAfterTheLast) {
  struct Row {
    const char* name;
    std::vector<bool> results;
    int winner;
    std::vector<std::string> journal;
  } rows[] = {
      {"first answer", {true}, 0, {"file u"}},
      {"second answer after one failure", {false, true}, 1, {"file u", "between", "file u"}},
      {"third answer after two failures", {false, false, true}, 2, {"file u", "between", "file u", "between", "file u"}},
      {"three failures", {false}, -1, {"file u", "between", "file u", "between", "file u"}},
  };
  // One folder for all rows. The icon is deleted before each row so existence reflects only that
  // row.
  TempDir dir;
  for (const Row& row : rows) {
    std::vector<std::string> journal;
    SequenceFetcher fetcher(journal, row.results);
    utility::CancelToken token;
    const std::wstring path = dir.file(L"icon.ico");
    DeleteFileW(path.c_str());
    std::vector<Attempt> chain =
        net::repeatedFile(fetcher, L"u", path, false, 3, 1, &token, [&] { journal.push_back("between"); });
    net::FallbackResult r = net::fetchWithFallback(chain, &token);
    EXPECT_EQ(r.winner, row.winner) << row.name;
    EXPECT_EQ(journal, row.journal) << row.name;
    EXPECT_FALSE(r.cancelled) << row.name;
    // The icon exists exactly when some attempt won.
    EXPECT_EQ(exists(path), row.winner >= 0) << row.name;
  }
}

TEST(RepeatedFile, ACancelDuringThePauseEndsTheChainBeforeTheNextRequest) {
  std::vector<std::string> journal;
  // The second attempt would succeed, so its absence shows the cancel stopped the chain.
  SequenceFetcher fetcher(journal, {false, true});
  utility::CancelToken token;
  std::thread canceller;
  // The first fetch fails; while the chain pauses (a minute) before the second, another thread cancels.
  fetcher.during = [&] {
    // joinable() is false only before the first fetch, so exactly one canceller thread starts.
    if (!canceller.joinable()) canceller = std::thread([&] {
      // 50 ms puts the cancel inside the 60000 pause that follows the failed fetch.
      Sleep(50);
      token.cancel();
    });
  };
  TempDir dir;
  // The test ends quickly only if the cancel cuts the one-minute pause short.
  std::vector<Attempt> chain = net::repeatedFile(fetcher, L"u", dir.file(L"f"), false, 3, 60000, &token);
  net::FallbackResult r = net::fetchWithFallback(chain, &token);
  // Joined before the asserts, so the thread never outlives the token it cancels.
  canceller.join();
  EXPECT_EQ(journal, std::vector<std::string>{"file u"});
  EXPECT_EQ(r.winner, -1);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.attempts[1].ran);
  EXPECT_FALSE(r.attempts[2].ran);
}
