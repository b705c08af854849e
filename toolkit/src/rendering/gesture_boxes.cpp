/*
 * Ties two kinds of box to the window's pointer handling: each registers when attached and
 * unregisters when detached.
 */
#include "rendering/gesture_boxes.h"

#include "framework/window_view.h"

namespace toolkit::detail {

void RenderGestureBox::attach(WindowView& view) {
  RenderBox::attach(view);
  view.pointer().registerGestureBox(*this);
}

void RenderGestureBox::detach() {
  // The base detach clears the view, so the box must unregister first.
  if (WindowView* owner = view()) owner->pointer().unregisterGestureBox(*this);
  RenderBox::detach();
}

void RenderMouseRegion::attach(WindowView& view) {
  RenderBox::attach(view);
  view.pointer().registerMouseRegion(*this);
}

void RenderMouseRegion::detach() {
  if (WindowView* owner = view()) owner->pointer().unregisterMouseRegion(*this);
  RenderBox::detach();
}

}  // namespace toolkit::detail
