// The message loop of tests and test tools with skinned windows, for a while.
#pragma once
#include <functional>

namespace testsupport {

// Runs the message loop (the framework's filters first) for `ms` milliseconds.
void pump(unsigned ms);
// Runs that loop until pred() holds or `limitMs` pass.
bool pumpWindowsUntil(const std::function<bool()>& pred, unsigned limitMs);

}  // namespace testsupport
