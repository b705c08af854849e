#pragma once

#include <functional>

#include "host/host.h"
#include "rendering/render_box.h"

namespace toolkit::detail {

struct GestureCallbacks {
  std::function<void(Offset local)> onTapDown;
  std::function<void()> onTapUp;
  std::function<void()> onTap;
  std::function<void()> onTapCancel;
  std::function<void()> onLongPress;
  std::function<void()> onLongPressEnd;

  bool empty() const {
    return !onTapDown && !onTapUp && !onTap && !onTapCancel && !onLongPress && !onLongPressEnd;
  }
};

// Receives presses that land on it or its children. The innermost one under the pointer wins.
class RenderGestureBox final : public RenderBox {
 public:
  explicit RenderGestureBox(GestureCallbacks callbacks) : _callbacks(std::move(callbacks)) {}
  void attach(WindowView& view) override;
  void detach() override;
  const GestureCallbacks& callbacks() const { return _callbacks; }
  void setCallbacks(GestureCallbacks callbacks) { _callbacks = std::move(callbacks); }

 protected:
  bool hitTestSelf(Offset) override { return true; }

 private:
  GestureCallbacks _callbacks;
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
