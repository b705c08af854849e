#pragma once

// The loop of the user-interface thread, registered by whoever owns it (the toolkit's binding, or
// a test), so that libraries such as the updater find it without depending on the toolkit. Start
// with `foundation::mainLoop()` once the toolkit's binding is up.

#include "foundation/event_loop.h"

namespace foundation {

// The loop of the user-interface thread, registered by whoever owns it (the toolkit's binding,
// or a test). Libraries that need the loop, like the updater, find it here rather than taking a
// dependency on the toolkit.
EventLoop& mainLoop();
bool hasMainLoop();
// Registers `loop` (or clears the registration with nullptr). The caller keeps ownership and must
// clear the registration before the loop is destroyed.
void setMainLoop(EventLoop* loop);

}  // namespace foundation
