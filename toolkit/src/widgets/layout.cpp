/*
 * Turns each layout widget into the render box that does its measuring and placing. The create
 * methods build a box from the widget's settings, and the update methods pass the settings of a
 * newer widget to a box that already exists, so the box need not be made anew.
 */
#include "toolkit/widgets/layout.h"

#include "rendering/layout_boxes.h"

namespace toolkit {

using detail::RenderBox;

// There are no settings to hand over, so no update method goes with this one; the same holds for
// Stack.
std::unique_ptr<RenderBox> Center::createRenderObject() const {
  return std::make_unique<detail::RenderCenter>();
}

std::unique_ptr<RenderBox> Padding::createRenderObject() const {
  return std::make_unique<detail::RenderPadding>(_padding);
}
void Padding::updateRenderObject(RenderBox& box) const {
  // The cast holds only for a box that Padding itself created; the update methods below rest on
  // the same rule.
  static_cast<detail::RenderPadding&>(box).setPadding(_padding);
}

std::unique_ptr<RenderBox> SizedBox::createRenderObject() const {
  return std::make_unique<detail::RenderSizedBox>(_width, _height);
}
void SizedBox::updateRenderObject(RenderBox& box) const {
  static_cast<detail::RenderSizedBox&>(box).setSize(_width, _height);
}

std::unique_ptr<RenderBox> Flex::createRenderObject() const {
  return std::make_unique<detail::RenderFlex>(_axis, _options);
}
void Flex::updateRenderObject(RenderBox& box) const {
  static_cast<detail::RenderFlex&>(box).set(_axis, _options);
}

std::unique_ptr<RenderBox> Expanded::createRenderObject() const {
  return std::make_unique<detail::RenderExpanded>(_flex);
}
void Expanded::updateRenderObject(RenderBox& box) const {
  static_cast<detail::RenderExpanded&>(box).setFlex(_flex);
}

std::unique_ptr<RenderBox> Stack::createRenderObject() const {
  return std::make_unique<detail::RenderStack>();
}

std::unique_ptr<RenderBox> Positioned::createRenderObject() const {
  return std::make_unique<detail::RenderPositioned>(_position);
}
void Positioned::updateRenderObject(RenderBox& box) const {
  static_cast<detail::RenderPositioned&>(box).setPosition(_position);
}

}  // namespace toolkit
