// The one task type of the UI dispatcher and the workers.
#pragma once
#include <functional>

namespace utility {

// A task handed to the UI dispatcher or a worker. What it captures is destroyed with it, whether it
// ran or was dropped unrun.
using Task = std::function<void()>;

}  // namespace utility
