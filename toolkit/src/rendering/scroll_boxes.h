#pragma once

#include <optional>

#include "rendering/render_box.h"
#include "toolkit/color.h"

namespace toolkit::detail {

// A viewport of fixed height onto a child laid out at its natural height.
class RenderScrollBox final : public RenderBox {
 public:
  struct Style {
    double height = 0;
    std::optional<Color> borderColor;
    EdgeInsets padding;
  };
  explicit RenderScrollBox(const Style& style) : _style(style) {}
  void setStyle(const Style& style);

  // Moves the content by `dy` (positive shows what lies further down), within its range.
  // Returns whether it moved, so that a box at its end lets an outer one scroll instead.
  bool scrollBy(double dy);
  double scrollOffset() const { return _scroll; }
  double maxScrollOffset() const;

  void paint(PaintContext& context, Offset origin) override;
  Rect paintBounds() const override { return boxBounds(); }

 protected:
  Size performLayout(const BoxConstraints& constraints) override;
  bool hitTestSelf(Offset) override { return true; }

 private:
  void placeChild();

  Style _style;
  double _scroll = 0;
  double _contentHeight = 0;
};

}  // namespace toolkit::detail
