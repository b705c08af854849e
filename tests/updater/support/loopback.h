#pragma once

#include <chrono>

namespace updater::testing {

// A loopback port that nothing listens on right now.
int freeLoopbackPort();
// Waits until something accepts connections on the loopback port; false after `limit`.
bool waitForListener(int port, std::chrono::milliseconds limit);

}  // namespace updater::testing
