/*
 * Connects the Surface and Opacity widgets to their render objects. Creation passes the widget's
 * current value to a new object, and an update sets it on the existing one.
 */
#include "toolkit/widgets/paint.h"

#include "rendering/paint_boxes.h"

namespace toolkit {

std::unique_ptr<detail::RenderBox> Surface::createRenderObject() const {
  return std::make_unique<detail::RenderSurface>(_style);
}
void Surface::updateRenderObject(detail::RenderBox& box) const {
  static_cast<detail::RenderSurface&>(box).setStyle(_style);
}

std::unique_ptr<detail::RenderBox> Opacity::createRenderObject() const {
  return std::make_unique<detail::RenderOpacity>(_opacity);
}
void Opacity::updateRenderObject(detail::RenderBox& box) const {
  static_cast<detail::RenderOpacity&>(box).setOpacity(_opacity);
}

}  // namespace toolkit
