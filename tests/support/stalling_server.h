#pragma once

#include <array>
#include <thread>

namespace testsupport {

// Accepts connections on a loopback port and never answers, until it goes away.
class StallingServer {
 public:
  StallingServer();
  ~StallingServer();
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  int port() const { return _port; }

 private:
  int _listener = -1;
  std::array<int, 2> _stopPipe = {-1, -1};
  int _port = 0;
  std::thread _thread;
};

}  // namespace testsupport
