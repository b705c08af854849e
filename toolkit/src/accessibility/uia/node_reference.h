#pragma once

// What an object handed to a reader refers to: a window's client area or a semantics node in it.
// Readers call from threads of their own (UI Automation's, COM's); the objects do all their work on
// the window's own thread, where the tree lives, and find the node anew on each call, so that an
// object a reader keeps after its node or window has gone answers that it is no longer there.

#include <cstdint>
#include <functional>
#include <memory>

#include "accessibility/uia/uia_declarations.h"
#include "framework/semantics_owner.h"

namespace toolkit {
class Binding;
}

namespace toolkit::detail {
class WindowView;
}

namespace toolkit::detail::uia {

// Shared by the bridge and every object it handed out; used on the window thread only. The binding
// is cleared when the bridge goes, and every object then answers that its element is gone.
struct BridgeState {
  Binding* binding = nullptr;
};

struct NodeReference {
  std::shared_ptr<BridgeState> state;
  HWND window = nullptr;
  std::uint32_t viewId = 0;
  SemanticsId node = kWindowNode;

  // The window's view while the window is open and, for a node, the node is still a reader's
  // object in it (not folded into another); nullptr otherwise. Window thread only.
  WindowView* view() const;
  NodeReference withNode(SemanticsId other) const { return {state, window, viewId, other}; }
  bool isWindow() const { return node == kWindowNode; }
};

// Runs `work` on the thread that owns `window` (at once when called there) and waits for it:
// S_OK once it ran; kElementNotAvailable when the window is gone, kTimeout when its
// thread did not take the work in time (it is then dropped, never run later).
HRESULT onWindowThread(HWND window, const std::function<void()>& work);

// The message onWindowThread sends to the window; its window procedure answers it with
// runQueuedWork(). The message carries nothing: whoever sends it can only make the window run
// work queued in this process.
UINT runWorkMessage();
void runQueuedWork();

// Runs `work` with the node's view on its window thread; kElementNotAvailable when the node
// or its window has gone, E_FAIL when the work threw (nothing may be thrown across COM).
HRESULT withView(const NodeReference& reference, const std::function<HRESULT(WindowView&)>& work);

}  // namespace toolkit::detail::uia
