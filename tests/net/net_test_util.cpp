/*
 * Helpers for the transport tests: a byte comparison whose failure message stays short, and a path
 * conversion for the curl client.
 */
#include "net_test_util.h"

#include <gtest/gtest.h>

#include "utility/codec.h"

namespace nettest {

testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                     << ", first difference at offset " << i;
}

std::string ansi(const std::wstring& path) { return utility::toNarrow(path); }

}  // namespace nettest
