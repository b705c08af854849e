#pragma once

#include <functional>

#include "host/host.h"
#include "rendering/render_box.h"
#include "toolkit/widgets/interaction.h"

namespace toolkit::detail {

// Receives presses that land on it or its children. The innermost one under the pointer wins.
class RenderGestureBox final : public RenderBox {
 public:
  explicit RenderGestureBox(GestureHandlers callbacks) : _callbacks(std::move(callbacks)) {}
  void attach(WindowView& view) override;
  void detach() override;
  const GestureHandlers& callbacks() const { return _callbacks; }
  void setCallbacks(GestureHandlers callbacks) { _callbacks = std::move(callbacks); }

 protected:
  bool hitTestSelf(Offset) override { return true; }

 private:
  GestureHandlers _callbacks;
};

// Tracks the pointer entering and leaving, and sets the cursor while it is inside.
class RenderMouseRegion final : public RenderBox {
 public:
  struct Callbacks {
    std::function<void()> onEnter;
    std::function<void()> onExit;
    Cursor cursor = Cursor::arrow;
  };
  explicit RenderMouseRegion(Callbacks callbacks) : _callbacks(std::move(callbacks)) {}
  void attach(WindowView& view) override;
  void detach() override;
  const Callbacks& callbacks() const { return _callbacks; }
  void setCallbacks(Callbacks callbacks) { _callbacks = std::move(callbacks); }

 protected:
  bool hitTestSelf(Offset) override { return true; }

 private:
  Callbacks _callbacks;
};

}  // namespace toolkit::detail
