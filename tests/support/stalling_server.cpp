/*
 * Accepts connections on a background thread and holds them open without reading or writing, so a
 * client connects and then waits. The destructor wakes the poll through the stop pipe and joins
 * the thread, which closes the held connections, before the listener and pipe are closed.
 */
#include "stalling_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "loopback.h"

namespace testsupport {

StallingServer::StallingServer() {
  const LoopbackListener listener = listenOnLoopback();
  _listener = listener.fd;
  _port = listener.port;
  if (::pipe(_stopPipe.data()) != 0) throw std::runtime_error("cannot start the stalling server");
  _thread = std::thread([this] {
    std::vector<int> held;
    for (;;) {
      std::array<pollfd, 2> fds{{{_listener, POLLIN, 0}, {_stopPipe[0], POLLIN, 0}}};
      ::poll(fds.data(), fds.size(), -1);
      if (fds[1].revents != 0) break;
      if (const int client = ::accept(_listener, nullptr, nullptr); client >= 0) {
        // Closing it here instead would end the client's wait.
        held.push_back(client);
      }
    }
    for (int client : held) ::close(client);
  });
}

StallingServer::~StallingServer() {
  (void)::write(_stopPipe[1], "x", 1);
  _thread.join();
  ::close(_listener);
  ::close(_stopPipe[0]);
  ::close(_stopPipe[1]);
}

}  // namespace testsupport
