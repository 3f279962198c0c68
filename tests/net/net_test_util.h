// Shared pieces of the transport tests (log lines are captured with testsupport::LogCapture).
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "utility/log.h"

namespace nettest {

// Compares two byte strings, describing only the sizes and the first difference on failure.
testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// Path of a file as an ANSI string (the curl client's file names are ANSI).
std::string ansi(const std::wstring& path);

}  // namespace nettest
