#include "accessibility/accessibility.h"

namespace toolkit::detail {

// UI Automation is not published yet: readers see the window by its title only.
std::unique_ptr<AccessibilityBridge> startAccessibilityBridge(Binding&) {
  return nullptr;
}

}  // namespace toolkit::detail
