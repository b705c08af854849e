#pragma once

#include <functional>
#include <thread>

namespace foundation {

// Starts a thread that takes no process signals, nor do the threads it starts in turn (a
// resolver's): a request to end goes to the user-interface thread, whose loop is the one that
// wakes up for it. Windows has no per-thread signals (console events arrive on a thread of their
// own), so there it is a plain thread.
std::thread startThreadWithoutSignals(std::function<void()> body);

}  // namespace foundation
