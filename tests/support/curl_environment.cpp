// Linked into test programs that use libcurl: the installer initialises libcurl at start-up,
// a test program does it once per process through this environment.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

class CurlEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};

testing::Environment* const g_curl = testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace
