// An in-process stand-in for the transport: records every post and can fail on demand.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/http_post.h"

struct RecordedPost {
  std::string url;
  std::string body;
  std::vector<std::string> headers;
};

class FakeCollector {
 public:
  // The function captures this, so the FakeCollector must outlive every client using it; the mutex
  // is needed because clients post from their own worker threads.
  telemetry::HttpPost transport() {
    return [this](const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                  std::string& response) {
      std::lock_guard<std::mutex> lock(mutex_);
      posts_.push_back({url, body, headers});
      response = "{\"code\":0}";
      // Every post is recorded and answered, even one made to fail: after failNext(2), the next
      // two return false.
      if (failuresLeft_ > 0) {
        --failuresLeft_;
        return false;
      }
      return true;
    };
  }
  void failNext(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    failuresLeft_ = n;
  }
  std::vector<RecordedPost> posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }
  // Counts through a locked copy of all posts.
  size_t count() { return posts().size(); }

 private:
  std::mutex mutex_;
  std::vector<RecordedPost> posts_;
  int failuresLeft_ = 0;
};
