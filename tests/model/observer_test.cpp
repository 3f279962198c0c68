// The model's observer list: every observer in the order added, once each, and an observer removed
// while a notification is handed out (a window closed by an earlier observer) gets nothing more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/downloader_model.h"
#include "model/downloader_observer.h"
#include "support/function_observer.h"

namespace {

using testsupport::FunctionObserver;

TEST(DownloaderObservers, EachObserverOnceInOrderAndNoneAfterItsRemoval) {
  std::vector<std::string> calls;
  FunctionObserver first, second, third;
  first.installFinished = [&](bool) { calls.push_back("first"); };
  second.installFinished = [&](bool) { calls.push_back("second"); };
  third.installFinished = [&](bool) { calls.push_back("third"); };

  DownloaderModel model;
  model.addObserver(&first);
  model.addObserver(&second);
  model.addObserver(&first);  // kept once
  model.addObserver(nullptr);
  EXPECT_EQ(model.observerCount(), 2u);
  model.observers().onInstallFinished(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

  // The first observer's handler removes the second one and adds the third: the second gets nothing of
  // this notification, the third only the next one.
  calls.clear();
  first.installFinished = [&](bool) {
    calls.push_back("first");
    model.removeObserver(&second);
    model.addObserver(&third);
  };
  model.observers().onInstallFinished(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  first.installFinished = [&](bool) { calls.push_back("first"); };
  model.observers().onInstallFinished(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));

  // An observer that removes itself from its notification is not called again; the others still are.
  calls.clear();
  first.installFinished = [&](bool) {
    calls.push_back("first");
    model.removeObserver(&first);
  };
  model.observers().onInstallFinished(true);
  model.observers().onInstallFinished(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "third"}));
  model.removeObserver(&third);
  EXPECT_EQ(model.observerCount(), 0u);
}

// Every notification reaches the observer with its values.
TEST(DownloaderObservers, EveryNotificationArrivesWithItsValues) {
  std::vector<std::string> got;
  FunctionObserver o;
  o.downloadSizes = [&](int p, int64_t r, int64_t t) {
    got.push_back("sizes " + std::to_string(p) + " " + std::to_string(r) + " " + std::to_string(t));
  };
  o.downloadPercent = [&](int p) { got.push_back("percent " + std::to_string(p)); };
  o.downloadFinished = [&] { got.push_back("finished"); };
  o.downloadFailed = [&](int64_t d) { got.push_back("failed " + std::to_string(d)); };
  o.installFinished = [&](bool ok) { got.push_back(std::string("install ") + (ok ? "ok" : "failed")); };
  o.installNeeded = [&](bool n) { got.push_back(std::string("needed ") + (n ? "1" : "0")); };
  o.mainExeRunning = [&](bool r) { got.push_back(std::string("running ") + (r ? "1" : "0")); };
  o.noNetwork = [&] { got.push_back("no network"); };
  DownloaderModel model;
  model.addObserver(&o);
  DownloaderObserver& raise = model.observers();
  raise.onDownloadSizes(7, 5000000000LL, 6000000000LL);
  raise.onDownloadPercent(42);
  raise.onDownloadFinished();
  raise.onDownloadFailed(123);
  raise.onInstallFinished(false);
  raise.onInstallNeeded(true);
  raise.onMainExeRunning(true);
  raise.onNoNetwork();
  EXPECT_EQ(got, (std::vector<std::string>{"sizes 7 5000000000 6000000000", "percent 42", "finished", "failed 123",
                                           "install failed", "needed 1", "running 1", "no network"}));
  model.removeObserver(&o);
}

}  // namespace
