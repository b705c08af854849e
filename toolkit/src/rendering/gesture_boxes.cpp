#include "rendering/gesture_boxes.h"

#include "framework/window_view.h"

namespace toolkit::detail {

void RenderGestureBox::attach(WindowView& view) {
  RenderBox::attach(view);
  view.registerGestureBox(*this);
}

void RenderGestureBox::detach() {
  if (WindowView* owner = view()) owner->unregisterGestureBox(*this);
  RenderBox::detach();
}

void RenderMouseRegion::attach(WindowView& view) {
  RenderBox::attach(view);
  view.registerMouseRegion(*this);
}

void RenderMouseRegion::detach() {
  if (WindowView* owner = view()) owner->unregisterMouseRegion(*this);
  RenderBox::detach();
}

}  // namespace toolkit::detail
