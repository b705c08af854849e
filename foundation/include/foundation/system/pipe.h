#pragma once

// Anonymous pipes to a child process. This process's end is read or written with a deadline and
// a stop token, so that a child that hangs never holds up its caller for longer than it allows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/expected.h"

namespace foundation {

// One end of a pipe (a descriptor on POSIX, a handle on Windows), closed when it goes away.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(std::intptr_t handle) : _handle(handle) {}
  PipeEnd(PipeEnd&& other) noexcept : _handle(std::exchange(other._handle, -1)) {}
  PipeEnd& operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
      close();
      _handle = std::exchange(other._handle, -1);
    }
    return *this;
  }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() { close(); }

  // For ChildOptions::standardInput / standardOutput; -1 once closed.
  std::intptr_t handle() const { return _handle; }
  void close();

 private:
  std::intptr_t _handle = -1;
};

struct Pipe {
  PipeEnd read;
  PipeEnd write;
};

// A pipe whose ends no child inherits unless ChildOptions names one.
[[nodiscard]] Expected<Pipe, std::string> makePipe();

struct PipeError {
  enum class Kind { timedOut, stopped, tooLarge, failed };
  Kind kind;
  std::string message;
};

using PipeDeadline = std::chrono::steady_clock::time_point;

// Writes all of `bytes` (at most 64 KiB), or says why not: the reader went away, the deadline
// passed, a stop was requested.
[[nodiscard]] std::optional<PipeError> writeAll(const PipeEnd& end, std::string_view bytes,
                                                PipeDeadline deadline, const std::stop_token& stop);

// A second pipe read alongside the first (a child's standard error, say): its first `maxBytes`
// are kept in `text`, and what follows is read and dropped, so that a writer that says much there
// never blocks.
struct SidePipe {
  const PipeEnd& end;
  std::size_t maxBytes;
  std::string text;
};

// Reads until the writer closes its end: everything it wrote, or why not (more than `maxBytes`,
// the deadline passed, a stop was requested). With `side`, that pipe is read meanwhile, and once
// more for what is waiting there when the first one closes.
[[nodiscard]] Expected<std::string, PipeError> readUntilClosed(const PipeEnd& end,
                                                               std::size_t maxBytes,
                                                               PipeDeadline deadline,
                                                               const std::stop_token& stop,
                                                               SidePipe* side = nullptr);

// Most a request written down a pipe may hold: a pipe's buffer on every system, so that writing
// it never waits for a reader on a system where the write cannot be given a deadline.
constexpr std::size_t kMaxPipeWrite = std::size_t{64} * 1024;

}  // namespace foundation
