#pragma once

// The SDL2 host's link to the platform's assistive technology (screen readers): it publishes each
// window's semantics tree. Each platform brings its own (src/host/sdl2/<platform>/); a platform
// without one publishes nothing.

#include <cstdint>
#include <memory>

namespace toolkit {
class Binding;
}

namespace toolkit::detail {

class AccessibilityBridge {
 public:
  virtual ~AccessibilityBridge() = default;
  // A window was opened; its view exists once the posted work of the loop runs.
  virtual void windowOpened(std::uint32_t viewId) = 0;
};

// Called once the first frame is on screen, so that nothing of it delays start-up. Returns
// nullptr when the platform has no bridge; otherwise a bridge that connects only when
// assistive technology is present and costs nothing until then.
std::unique_ptr<AccessibilityBridge> startAccessibilityBridge(Binding& binding);

}  // namespace toolkit::detail
