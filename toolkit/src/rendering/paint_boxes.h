#pragma once

#include "rendering/render_box.h"
#include "toolkit/widgets/paint.h"

namespace toolkit::detail {

// Adds the outline of a rectangle with round corners (or a circle inscribed in it) to the path.
void addShapePath(cairo_t* cr, const Rect& rect, ShapeKind shape, double cornerRadius);
void setSourceColor(cairo_t* cr, Color color);

class RenderSurface final : public RenderBox {
 public:
  explicit RenderSurface(const SurfaceStyle& style) : _style(style) {}
  void setStyle(const SurfaceStyle& style);
  void paint(PaintContext& context, Offset origin) override;
  Rect paintBounds() const override;
  // Presses outside the shape (the corners of a circle's box) go to what lies beneath.
  bool hitTest(HitTestResult& result, Offset position) override;

 protected:
  bool hitTestSelf(Offset) override { return true; }

 private:
  SurfaceStyle _style;
};

class RenderOpacity final : public RenderBox {
 public:
  explicit RenderOpacity(double opacity) : _opacity(opacity) {}
  void setOpacity(double opacity);
  void paint(PaintContext& context, Offset origin) override;

 protected:
  bool repaintChangesChildren() const override { return true; }

 private:
  double _opacity;
};

}  // namespace toolkit::detail
