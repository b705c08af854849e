#pragma once

#include <thread>

namespace updater::testing {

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
  int _stopPipe[2] = {-1, -1};
  int _port = 0;
  std::thread _thread;
};

}  // namespace updater::testing
