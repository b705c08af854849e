/*
 * Makes anonymous pipes and moves bytes through them while watching a deadline and a stop request.
 * One side sends a bounded message with writeAll; the other collects the answer with
 * readUntilClosed, which ends when the writer closes its end. Reading peeks first and sleeps
 * between looks, because ReadFile on an empty pipe would block where neither the deadline nor the
 * stop request is seen. A second pipe can be drained in the same loop, so one thread serves both.
 */
#include "foundation/system/pipe.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <span>

#include "foundation/system/win32/windows_text.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;

HANDLE handleOf(const PipeEnd& end) {
  return reinterpret_cast<HANDLE>(end.handle());
}

// Anonymous pipes have no waits with a timeout: the reader looks at the pipe this often.
constexpr DWORD kPollMilliseconds = 10;

// Nothing means waiting may go on. A stop request is looked at before the clock, so it is the one
// reported when both apply.
std::optional<PipeError> mayWaitOn(PipeDeadline deadline, const std::stop_token& stop) {
  if (stop.stop_requested()) return PipeError{PipeError::Kind::stopped, "stopped on request"};
  if (std::chrono::steady_clock::now() >= deadline) {
    return PipeError{PipeError::Kind::timedOut, "no answer in time"};
  }
  return std::nullopt;
}

// Reads what the side pipe holds now, keeping what fits; false once its writer has closed it.
bool readSide(SidePipe& side, std::span<char> chunk) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handleOf(side.end), nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    // Never asks for more than the peek reported, so ReadFile has its bytes at hand and does not
    // wait.
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(chunk.size()));
    if (!ReadFile(handleOf(side.end), chunk.data(), wanted, &got, nullptr)) return false;
    // Room is zero once the text has reached maxBytes, so the subtraction cannot wrap. With
    // maxBytes 100, 90 bytes kept and 30 read, 10 are appended and 20 dropped; the pipe is still
    // emptied.
    const std::size_t room = side.maxBytes - std::min(side.maxBytes, side.text.size());
    side.text.append(chunk.data(), std::min<std::size_t>(room, got));
  }
}

}  // namespace

void PipeEnd::close() {
  // -1 marks an end without a handle. It is stored before CloseHandle runs, so a second close()
  // does nothing.
  if (_handle != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(_handle, -1)));
}

Expected<Pipe, std::string> makePipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, static_cast<DWORD>(kMaxPipeWrite))) {
    return describeLastError("cannot make a pipe");
  }
  return Pipe{PipeEnd(reinterpret_cast<std::intptr_t>(read)),
              PipeEnd(reinterpret_cast<std::intptr_t>(write))};
}

// The pipe's buffer holds kMaxPipeWrite bytes, so the write returns without a reader.
std::optional<PipeError> writeAll(const PipeEnd& end, std::string_view bytes, PipeDeadline deadline,
                                  const std::stop_token& stop) {
  if (bytes.size() > kMaxPipeWrite) {
    return PipeError{PipeError::Kind::tooLarge, "too much to write down a pipe"};
  }
  if (auto cannot = mayWaitOn(deadline, stop)) return cannot;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handleOf(end), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
      return PipeError{PipeError::Kind::failed, describeLastError("cannot write to a pipe")};
    }
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

Expected<std::string, PipeError> readUntilClosed(const PipeEnd& end, std::size_t maxBytes,
                                                 PipeDeadline deadline, const std::stop_token& stop,
                                                 SidePipe* side) {
  std::string received;
  // Left unfilled: a thread that reads a short answer touches only what it reads.
  std::array<char, 65536> chunk;
  bool sideOpen = side != nullptr;
  auto closed = [&]() -> Expected<std::string, PipeError> {
    // The writer may have filled the side pipe after the last look at it, so it is read once more
    // before the answer is returned.
    if (sideOpen) readSide(*side, chunk);
    return received;
  };
  for (;;) {
    // Drained on each round, because a writer stuck on a full side pipe would never finish its
    // answer.
    if (sideOpen) sideOpen = readSide(*side, chunk);
    DWORD available = 0;
    if (!PeekNamedPipe(handleOf(end), nullptr, 0, nullptr, &available, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return closed();
      return PipeError{PipeError::Kind::failed, describeLastError("cannot read from a pipe")};
    }
    if (available == 0) {
      if (auto cannot = mayWaitOn(deadline, stop)) return *cannot;
      Sleep(kPollMilliseconds);
      continue;
    }
    DWORD got = 0;
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(chunk.size()));
    if (!ReadFile(handleOf(end), chunk.data(), wanted, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return closed();
      return PipeError{PipeError::Kind::failed, describeLastError("cannot read from a pipe")};
    }
    // Checked before appending: with maxBytes 10, 8 received and 3 more read, 11 is refused, while
    // exactly 10 passes.
    if (received.size() + got > maxBytes) {
      return PipeError{PipeError::Kind::tooLarge,
                       "more than " + std::to_string(maxBytes) + " bytes"};
    }
    received.append(chunk.data(), got);
  }
}

}  // namespace foundation
