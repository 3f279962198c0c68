// The tests' loopback HTTP server is the maker server's core (tools/maker_server/loopback_server.*);
// tests keep naming it testsupport::LoopbackServer and friends.
#pragma once
#include "tools/maker_server/loopback_server.h"

namespace testsupport {
using namespace maker;
}  // namespace testsupport
