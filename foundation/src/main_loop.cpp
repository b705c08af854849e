/*
 * Keeps a pointer to the main event loop, which it does not own; setMainLoop has to come before
 * mainLoop, which otherwise throws.
 */
#include "foundation/main_loop.h"

#include <stdexcept>

namespace foundation {
namespace {
EventLoop* registeredLoop = nullptr;
}

EventLoop& mainLoop() {
  if (registeredLoop == nullptr) {
    throw std::logic_error(
        "no main event loop is registered: initialise the toolkit's binding (or register a test "
        "loop) before using a library that needs it");
  }
  return *registeredLoop;
}

bool hasMainLoop() {
  return registeredLoop != nullptr;
}

// Null takes the registration back.
void setMainLoop(EventLoop* loop) {
  registeredLoop = loop;
}

}  // namespace foundation
