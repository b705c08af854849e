/*
 * Draws surfaces and translucent groups with cairo. A surface paints its shadow, fill, clipped
 * children and border in that order; an opacity box paints its children into a group and blends
 * that once. A changed style or opacity marks the box for painting, and RenderBox::collectDamage
 * turns the mark into areas to repaint.
 */
#include "rendering/paint_boxes.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

#include "painting/shadow.h"

namespace toolkit::detail {

void addShapePath(cairo_t* cr, const Rect& rect, ShapeKind shape, double cornerRadius) {
  if (shape == ShapeKind::circle) {
    const Offset c = rect.center();
    // Without a new sub-path, cairo_arc would draw a line from the current point to the start of
    // the arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, std::min(rect.width, rect.height) / 2, 0, 2 * std::numbers::pi);
    return;
  }
  // Half the shorter side is the limit: a 40 by 20 box with radius 16 gets 10.
  const double r = std::min({cornerRadius, rect.width / 2, rect.height / 2});
  if (r <= 0) {
    cairo_rectangle(cr, rect.left, rect.top, rect.width, rect.height);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, rect.right() - r, rect.top + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, rect.right() - r, rect.bottom() - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, rect.left + r, rect.bottom() - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, rect.left + r, rect.top + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

void setSourceColor(cairo_t* cr, Color color) {
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
}

void RenderSurface::setStyle(const SurfaceStyle& style) {
  if (style == _style) return;
  _style = style;
  markNeedsPaint();
}

Rect RenderSurface::paintBounds() const {
  return boxBounds().inflate(shadowExtent(_style.elevation));
}

bool RenderSurface::hitTest(HitTestResult& result, Offset position) {
  if (_style.shape == ShapeKind::circle) {
    const double dx = position.x - size().width / 2;
    const double dy = position.y - size().height / 2;
    const double r = std::min(size().width, size().height) / 2;
    // In a 40 by 40 box the point (2, 2) gives 648 against 400 and misses.
    if (dx * dx + dy * dy > r * r) return false;
  }
  return RenderBox::hitTest(result, position);
}

void RenderSurface::paint(PaintContext& context, Offset origin) {
  cairo_t* cr = context.cr;
  const Rect rect = Rect::fromOffsetSize(origin, size());
  if (_style.shape == ShapeKind::circle) {
    paintCircleShadow(cr, rect.center(), std::min(rect.width, rect.height) / 2, _style.elevation,
                      context.scale);
  } else {
    paintRectShadow(cr, rect, _style.cornerRadius, _style.elevation, context.scale);
  }
  // The shadow is already painted, since the clip would cut it off; the border follows the restore
  // so that children cannot cover it.
  cairo_save(cr);
  addShapePath(cr, rect, _style.shape, _style.cornerRadius);
  setSourceColor(cr, _style.color);
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  paintChildren(context, origin);
  cairo_restore(cr);
  if (_style.borderColor) {
    // Half a unit inwards, the line of width 1 lies wholly inside the box.
    addShapePath(cr, rect.inflate(-0.5), _style.shape, _style.cornerRadius);
    setSourceColor(cr, *_style.borderColor);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

void RenderOpacity::setOpacity(double opacity) {
  if (opacity == _opacity) return;
  _opacity = opacity;
  markNeedsPaint();
}

void RenderOpacity::paint(PaintContext& context, Offset origin) {
  // Nothing is painted at 0, yet hit testing is unchanged, so the children can still be pressed.
  if (_opacity <= 0) return;
  if (_opacity >= 1) {
    paintChildren(context, origin);
    return;
  }
  // The group makes overlapping children fade as one picture; painting each with the opacity would
  // let one show through another.
  cairo_push_group(context.cr);
  paintChildren(context, origin);
  cairo_pop_group_to_source(context.cr);
  cairo_paint_with_alpha(context.cr, _opacity);
}

}  // namespace toolkit::detail
