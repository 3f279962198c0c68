// File downloads stream to disk: the process does not grow with the size of the file.
// Its own executable, so that no earlier test has raised the peak figures.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/http_downloader.h"
#include "net/qx_curl_downloader.h"
#include "net_test_util.h"
#include "support.h"
#include "support/loopback_server.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
// Far below the file sizes below; leaves room for buffers, the server thread and the heap.
constexpr int64_t kAllowedGrowth = 48 * kMiB;

struct Memory {
  int64_t workingSet, peakWorkingSet, privateBytes, peakPrivateBytes;
};

Memory memory() {
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof(pmc);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc));
  return {static_cast<int64_t>(pmc.WorkingSetSize), static_cast<int64_t>(pmc.PeakWorkingSetSize),
          static_cast<int64_t>(pmc.PrivateUsage), static_cast<int64_t>(pmc.PeakPagefileUsage)};
}

// Size and samples of the downloaded pattern file (reading it all back would take longer than the download).
testing::AssertionResult patternFile(const std::wstring& path, int64_t size) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return testing::AssertionFailure() << "no file";
  LARGE_INTEGER li;
  GetFileSizeEx(h, &li);
  testing::AssertionResult result = testing::AssertionSuccess();
  if (li.QuadPart != size) result = testing::AssertionFailure() << "size " << li.QuadPart << " instead of " << size;
  const int64_t probes[] = {0, size / 3, size / 2 + 12345, size - 65536};
  std::string block(65536, '\0');
  for (int64_t at : probes) {
    if (!result) break;
    LARGE_INTEGER pos;
    pos.QuadPart = at;
    DWORD read = 0;
    SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
    if (!ReadFile(h, &block[0], 65536, &read, nullptr) || read != 65536 ||
        block != testsupport::patternBytes(at, 65536))
      result = testing::AssertionFailure() << "content differs near offset " << at;
  }
  CloseHandle(h);
  return result;
}

class StreamingDownload : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override { server_.stop(); }

  void expectFlat(const Memory& before, int64_t fileSize) {
    Memory after = memory();
    RecordProperty("working_set_growth", std::to_string(after.peakWorkingSet - before.workingSet));
    RecordProperty("private_bytes_growth", std::to_string(after.peakPrivateBytes - before.privateBytes));
    EXPECT_LT(after.peakWorkingSet - before.workingSet, kAllowedGrowth) << "file of " << fileSize / kMiB << " MiB";
    EXPECT_LT(after.peakPrivateBytes - before.privateBytes, kAllowedGrowth) << "file of " << fileSize / kMiB << " MiB";
  }

  testsupport::LoopbackServer server_;
  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(StreamingDownload, WinInetFileDownloadKeepsMemoryFlat) {
  const int64_t size = 256 * kMiB;
  server_.on("/big.exe", testsupport::serveBody(testsupport::makePatternBody(size)));
  const std::wstring file = dir_.file(L"big.exe");
  utility::CHttpDownloader downloader;
  const Memory before = memory();
  ASSERT_TRUE(downloader.download2file(server_.wurl("/big.exe"), file, nullptr, false));
  expectFlat(before, size);
  EXPECT_TRUE(patternFile(file, size));
}

TEST_F(StreamingDownload, CurlFileDownloadKeepsMemoryFlat) {
  // libcurl caps itself at 20 MiB/s: about 6 s for this one.
  const int64_t size = 128 * kMiB;
  server_.on("/big.exe", testsupport::serveBody(testsupport::makePatternBody(size)));
  const std::wstring file = dir_.file(L"big.exe");
  QXCurlDownloader curl;
  const Memory before = memory();
  ASSERT_TRUE(curl.downloadFile(nettest::ansi(file), server_.url("/big.exe"), nullptr));
  expectFlat(before, size);
  EXPECT_TRUE(patternFile(file, size));
}
