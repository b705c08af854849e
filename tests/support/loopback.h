#pragma once

#include <chrono>

namespace testsupport {

// A loopback port that nothing listens on right now.
int freeLoopbackPort();
// A socket listening on a free loopback port, for the servers the tests script themselves.
struct LoopbackListener {
  int fd;
  int port;
};
LoopbackListener listenOnLoopback();
// Waits until something accepts connections on the loopback port; false after `limit`.
bool waitForListener(int port, std::chrono::milliseconds limit);

}  // namespace testsupport
