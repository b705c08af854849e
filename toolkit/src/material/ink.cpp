/*
 * Lays out a child and paints the ink beneath it: first the state layer over the whole box, then
 * the ripple circle, then the child. The widget holds only a style; it creates the render object
 * with that style and later hands it new ones through setStyle().
 */
#include "material/ink.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

#include "rendering/paint_boxes.h"

namespace toolkit::detail {
namespace {

class RenderInk final : public RenderBox {
 public:
  explicit RenderInk(const InkStyle& style) : _style(style) {}
  void setStyle(const InkStyle& style) {
    // An equal style costs no repaint. A changed one needs no new layout, since the style has no
    // part in the size.
    if (style == _style) return;
    _style = style;
    markNeedsPaint();
  }

  Size performLayout(const BoxConstraints& constraints) override {
    if (RenderBox* child = onlyChild()) {
      child->layout(constraints);
      child->setOffset({});
      return child->size();
    }
    // Without a child the ink fills the largest space offered.
    return constraints.biggest();
  }

  Rect paintBounds() const override { return boxBounds(); }

  void paint(PaintContext& context, Offset origin) override {
    cairo_t* cr = context.cr;
    if (_style.stateOpacity > 0) {
      setSourceColor(cr, _style.color.withOpacity(_style.stateOpacity));
      cairo_rectangle(cr, origin.x, origin.y, size().width, size().height);
      cairo_fill(cr);
    }
    if (_style.rippleOpacity > 0 && _style.rippleRadius > 0) {
      setSourceColor(cr, _style.color.withOpacity(_style.rippleOpacity));
      cairo_arc(cr, origin.x + _style.rippleCenter.x, origin.y + _style.rippleCenter.y,
                _style.rippleRadius, 0, 2 * std::numbers::pi);
      // Filling also clears the path, so the next shape drawn starts afresh.
      cairo_fill(cr);
    }
    paintChildren(context, origin);
  }

 private:
  InkStyle _style;
};

}  // namespace

std::unique_ptr<RenderBox> Ink::createRenderObject() const {
  return std::make_unique<RenderInk>(_style);
}

void Ink::updateRenderObject(RenderBox& box) const {
  static_cast<RenderInk&>(box).setStyle(_style);
}

}  // namespace toolkit::detail
