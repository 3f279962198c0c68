// The message loop of tests and test tools with skinned windows, for a while.
#pragma once

namespace testsupport {

// Runs the message loop (the framework's filters first) for `ms` milliseconds.
void pump(unsigned ms);

}  // namespace testsupport
