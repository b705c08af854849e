#pragma once

// Widgets that paint behind or over their child: surfaces with a colour, a shape and a shadow,
// and opacity. Start with `make<Surface>(style, child)`.

#include <optional>

#include "toolkit/color.h"
#include "toolkit/widgets/layout.h"

namespace toolkit {

enum class ShapeKind { rectangle, circle };

struct SurfaceStyle {
  Color color{0xFFFFFFFF};
  ShapeKind shape = ShapeKind::rectangle;
  double cornerRadius = 0;
  double elevation = 0;  // casts a shadow of this many dp
  std::optional<Color> borderColor;
  friend bool operator==(const SurfaceStyle&, const SurfaceStyle&) = default;
};

// A filled shape with an optional elevation shadow and border; the child is clipped to it.
class Surface final : public SingleChildWidget {
 public:
  Surface(SurfaceStyle style, WidgetPtr child)
      : SingleChildWidget(std::move(child)), _style(style) {}
  const SurfaceStyle& style() const { return _style; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  SurfaceStyle _style;
};

// Paints its child with the given opacity (0 hides it).
class Opacity final : public SingleChildWidget {
 public:
  Opacity(double opacity, WidgetPtr child)
      : SingleChildWidget(std::move(child)), _opacity(opacity) {}
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  double _opacity;
};

}  // namespace toolkit
