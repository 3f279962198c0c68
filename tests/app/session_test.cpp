// The session (DownloadImpl) owns the one model of a run: the main window observes it, and the
// ordered shutdown takes the window first, then the model, the reporter and last libcurl.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/download_impl.h"
#include "config/language_resources.h"
#include "framework/ui_resources.h"
#include "model/downloader_model.h"
#include "support.h"
#include "support/message_pump.h"
#include "telemetry/event_sinks.h"
#include "ui/box_environment.h"
#include "ui/main_frame.h"
#include "utility/archive.h"
#include "utility/dispatcher.h"

namespace {

struct ShutdownCase {
  const char* name;
  bool modelEnds;                  // every model worker ended in the model's shutdown
  std::vector<std::string> steps;  // the steps in the order they ran
  bool modelKept;                  // the session still holds its model afterwards
};
void PrintTo(const ShutdownCase& c, std::ostream* os) { *os << c.name; }

class SessionShutdown : public ::testing::TestWithParam<ShutdownCase> {
 protected:
  static void SetUpTestSuite() {
    if (!utility::Dispatcher::instance()) utility::Dispatcher::create();
    ASSERT_TRUE(testsupport::loadEmbeddedSkin());
    config::LanguageTable::instance().load(L"Z:\\no-such-folder\\", &framework::UiResources::readFile, L"en_US");
    framework::UiResources::setTextLookup(
        [](const std::wstring& id, std::wstring& text) { return config::LanguageTable::instance().lookup(id, text); });
  }
};

TEST_P(SessionShutdown, OneModelObservedByTheWindowAndStoppedInOrder) {
  const ShutdownCase& c = GetParam();
  const unsigned before = DownloaderModel::constructedCount();
  std::vector<std::string> steps;
  {
    DownloadImpl session;
    DownloaderModel& model = session.model();
    EXPECT_EQ(DownloaderModel::constructedCount() - before, 1u);
    EXPECT_EQ(telemetry::processAnalytics(), &model.analytics());
    // The boxes read the session's model.
    ASSERT_TRUE(msg::BoxEnvironment::current().downloadStateNumber);
    EXPECT_EQ(msg::BoxEnvironment::current().downloadStateNumber(), downloadStateNumber(DownloadState::idle));

    session.showMainFrame();
    ASSERT_NE(session.mainFrame(), nullptr);
    EXPECT_EQ(session.mainFrame()->model(), &model);
    EXPECT_EQ(model.observerCount(), 1u);
    testsupport::pump(50);

    DownloadImpl::ShutdownSteps& s = session.shutdownSteps();
    s.shutDownModel = [&](DownloaderModel& m) {
      EXPECT_EQ(&m, &model);
      // The window is gone and no longer observes the model.
      steps.push_back(session.mainFrame() == nullptr && m.observerCount() == 0 ? "model" : "model before the window");
      const bool ended = m.shutdown();
      return ended && c.modelEnds;
    };
    s.stopReporter = [&] { steps.push_back("reporter"); };
    s.cleanUpCurl = [&] {
      // The model and its analytics client, which posts through libcurl, are gone first.
      steps.push_back(!session.hasModel() && telemetry::processAnalytics() == nullptr ? "curl" : "curl before the model");
    };
    session.shutdown();
    testsupport::pump(50);  // the window's posted quit is taken off the queue

    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(session.hasModel(), c.modelKept);
    EXPECT_EQ(telemetry::processAnalytics() != nullptr, c.modelKept);
    EXPECT_EQ(static_cast<bool>(msg::BoxEnvironment::current().downloadStateNumber), c.modelKept);
    // The shutdown made no model of its own.
    EXPECT_EQ(DownloaderModel::constructedCount() - before, 1u);
  }
  EXPECT_EQ(telemetry::processAnalytics(), nullptr);
  EXPECT_FALSE(msg::BoxEnvironment::current().downloadStateNumber);
  EXPECT_EQ(DownloaderModel::constructedCount() - before, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionShutdown,
    ::testing::Values(ShutdownCase{"every_worker_ended", true, {"model", "reporter", "curl"}, false},
                      // A model worker left running keeps the model and libcurl until the process ends.
                      ShutdownCase{"a_worker_left_running", false, {"model", "reporter"}, true}),
    [](const ::testing::TestParamInfo<ShutdownCase>& info) { return std::string(info.param.name); });

}  // namespace
