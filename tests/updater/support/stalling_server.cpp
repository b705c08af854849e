/*
 * Listens on loopback and holds each accepted connection without reading or writing, so a client
 * connects and then waits. The thread sleeps in poll on the listener and a pipe; the destructor
 * writes to the pipe to wake it.
 */
#include "stalling_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace updater::testing {

StallingServer::StallingServer() {
  _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(_listener, 8) != 0 || ::pipe(_stopPipe) != 0) {
    throw std::runtime_error("cannot start the stalling server");
  }
  ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
  // No port was set before bind, so the system chose one, and getsockname has just filled it in.
  _port = ntohs(address.sin_port);
  _thread = std::thread([this] {
    std::vector<int> held;
    for (;;) {
      pollfd fds[2] = {{_listener, POLLIN, 0}, {_stopPipe[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
      if (fds[1].revents != 0) break;
      if (const int client = ::accept(_listener, nullptr, nullptr); client >= 0) {
        held.push_back(client);
      }
    }
    for (int client : held) ::close(client);
  });
}

StallingServer::~StallingServer() {
  (void)::write(_stopPipe[1], "x", 1);
  // The descriptors are closed only after the join, since the thread polls them until it leaves.
  _thread.join();
  ::close(_listener);
  ::close(_stopPipe[0]);
  ::close(_stopPipe[1]);
}

}  // namespace updater::testing
