#include "foundation/system/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <span>

namespace foundation {
namespace {

using namespace std::chrono_literals;

// How long one wait lasts at most: a stop is noticed within this.
constexpr auto kStopLatency = 100ms;

int fdOf(const PipeEnd& end) {
  return static_cast<int>(end.handle());
}

// Waits for `events` on the descriptors for at most one slice before `deadline`; why it cannot
// wait on.
std::optional<PipeError> waitFor(std::span<pollfd> watched, PipeDeadline deadline,
                                 const std::stop_token& stop) {
  if (stop.stop_requested()) return PipeError{PipeError::Kind::stopped, "stopped on request"};
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= 0s) return PipeError{PipeError::Kind::timedOut, "no answer in time"};
  const auto slice = std::chrono::ceil<std::chrono::milliseconds>(
      std::min<std::chrono::steady_clock::duration>(left, kStopLatency));
  if (::poll(watched.data(), watched.size(), static_cast<int>(slice.count())) < 0 &&
      errno != EINTR) {
    return PipeError{PipeError::Kind::failed,
                     std::string("cannot wait on a pipe: ") + std::strerror(errno)};
  }
  return std::nullopt;
}

std::optional<PipeError> waitFor(int fd, short events, PipeDeadline deadline,
                                 const std::stop_token& stop) {
  std::array watched{pollfd{fd, events, 0}};
  return waitFor(watched, deadline, stop);
}

// Reads what the side pipe holds now, keeping what fits; false once its writer has closed it.
bool readSide(SidePipe& side, std::span<char> chunk) {
  for (;;) {
    const ssize_t got = ::read(fdOf(side.end), chunk.data(), chunk.size());
    if (got > 0) {
      const std::size_t room = side.maxBytes - std::min(side.maxBytes, side.text.size());
      side.text.append(chunk.data(), std::min(room, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Closed, or a failure to read it: either way nothing more comes from it.
    return got < 0 && errno == EAGAIN;
  }
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the program: it is
// blocked on this thread while writing, and one raised by the write is taken back.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&_pipe);
    sigaddset(&_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    _wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &_pipe, &_previous);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!_wasPending && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      sigtimedwait(&_pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t _pipe{};
  sigset_t _previous{};
  bool _wasPending = false;
};

}  // namespace

void PipeEnd::close() {
  if (_handle >= 0) ::close(static_cast<int>(std::exchange(_handle, -1)));
}

Expected<Pipe, std::string> makePipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::string("cannot make a pipe: ") + std::strerror(errno);
  }
  return Pipe{PipeEnd(fds[0]), PipeEnd(fds[1])};
}

std::optional<PipeError> writeAll(const PipeEnd& end, std::string_view bytes, PipeDeadline deadline,
                                  const std::stop_token& stop) {
  if (bytes.size() > kMaxPipeWrite) {
    return PipeError{PipeError::Kind::tooLarge, "too much to write down a pipe"};
  }
  const int fd = fdOf(end);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return PipeError{PipeError::Kind::failed,
                       std::string("cannot write to a pipe: ") + std::strerror(errno)};
    }
    if (auto cannot = waitFor(fd, POLLOUT, deadline, stop)) return cannot;
  }
  return std::nullopt;
}

Expected<std::string, PipeError> readUntilClosed(const PipeEnd& end, std::size_t maxBytes,
                                                 PipeDeadline deadline, const std::stop_token& stop,
                                                 SidePipe* side) {
  const int fd = fdOf(end);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool sideOpen = side != nullptr;
  if (sideOpen) {
    ::fcntl(fdOf(side->end), F_SETFL, ::fcntl(fdOf(side->end), F_GETFL) | O_NONBLOCK);
  }
  std::string received;
  // Left unfilled: a thread that reads a short answer touches only what it reads.
  std::array<char, 65536> chunk;
  for (;;) {
    if (sideOpen) sideOpen = readSide(*side, chunk);
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) {
      if (sideOpen) readSide(*side, chunk);
      return received;
    }
    if (got > 0) {
      if (received.size() + static_cast<std::size_t>(got) > maxBytes) {
        return PipeError{PipeError::Kind::tooLarge,
                         "more than " + std::to_string(maxBytes) + " bytes"};
      }
      received.append(chunk.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) {
      return PipeError{PipeError::Kind::failed,
                       std::string("cannot read from a pipe: ") + std::strerror(errno)};
    }
    std::array watched{pollfd{fd, POLLIN, 0}, pollfd{sideOpen ? fdOf(side->end) : -1, POLLIN, 0}};
    if (auto cannot = waitFor(watched, deadline, stop)) return *cannot;
  }
}

}  // namespace foundation
