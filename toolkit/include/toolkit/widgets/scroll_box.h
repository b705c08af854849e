#pragma once

// A box of fixed height whose taller child scrolls with the mouse wheel. Start with
// `make<ScrollBox>(ScrollBox::Options{.height = 200, .child = ...})`.

#include <optional>

#include "toolkit/color.h"
#include "toolkit/widgets/layout.h"

namespace toolkit {

// A box of fixed height whose child may be taller: the child is clipped to the box and moves
// with the mouse wheel over it. A thin bar at the end edge shows which part is in view.
class ScrollBox final : public SingleChildWidget {
 public:
  struct Options {
    double height = 0;
    std::optional<Color> borderColor;  // a 1-wide line around the box
    EdgeInsets padding;                // inside the border, scrolled with the child
    WidgetPtr child;
  };
  // How far one notch of the wheel moves the content.
  static constexpr double kWheelStep = 48;

  explicit ScrollBox(Options options)
      : SingleChildWidget(std::move(options.child)),
        _height(options.height),
        _borderColor(options.borderColor),
        _padding(options.padding) {}
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  double _height;
  std::optional<Color> _borderColor;
  EdgeInsets _padding;
};

}  // namespace toolkit
