#pragma once

// A suspended coroutine frame as known to whatever resumes it later, safe against the frame being
// destroyed first. For code that writes its own awaitables; programs start with awaitables.h.

#include <coroutine>
#include <memory>
#include <utility>

namespace foundation {

// A suspended frame as known to whatever resumes it later: work queued on the loop, a list of
// waiters. The awaiter the frame waits on forgets it if the frame is destroyed first (its
// owner's TaskScope went away), and resuming it then does nothing. Used on the loop's thread.
class WaitingFrame {
 public:
  explicit WaitingFrame(std::coroutine_handle<> frame)
      : _frame(std::make_shared<std::coroutine_handle<>>(frame)) {}

  void resume() const {
    if (auto frame = std::exchange(*_frame, {})) frame.resume();
  }
  void forget() const { *_frame = {}; }

 private:
  std::shared_ptr<std::coroutine_handle<>> _frame;
};

}  // namespace foundation
