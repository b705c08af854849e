/*
 * Creates the scroll box's render object and later restyles it in place; both paths must list
 * height, border color and padding alike.
 */
#include "toolkit/widgets/scroll_box.h"

#include "rendering/scroll_boxes.h"

namespace toolkit {

std::unique_ptr<detail::RenderBox> ScrollBox::createRenderObject() const {
  return std::make_unique<detail::RenderScrollBox>(
      detail::RenderScrollBox::Style{_height, _borderColor, _padding});
}

void ScrollBox::updateRenderObject(detail::RenderBox& box) const {
  static_cast<detail::RenderScrollBox&>(box).setStyle({_height, _borderColor, _padding});
}

}  // namespace toolkit
