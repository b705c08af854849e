/*
 * Shows a window of set height onto its child, moving the child up and down and drawing a thumb
 * and an optional border over it. Layout measures the content and pulls the scroll position back
 * into range; scrollBy() then only shifts the child's offset and asks for a repaint, with no new
 * layout. Both go through placeChild(), so offset and scroll position stay in step.
 */
#include "rendering/scroll_boxes.h"

#include <cairo.h>

#include <algorithm>

#include "rendering/paint_boxes.h"

namespace toolkit::detail {
namespace {

constexpr double kThumbWidth = 4;
constexpr double kThumbInset = 2;
constexpr double kMinThumbLength = 16;
const Color kThumbColor{0x61000000};  // black 38 %

bool sameStyle(const RenderScrollBox::Style& a, const RenderScrollBox::Style& b) {
  const auto& p = a.padding;
  const auto& q = b.padding;
  return a.height == b.height && a.borderColor == b.borderColor && p.left == q.left &&
         p.top == q.top && p.right == q.right && p.bottom == q.bottom;
}

}  // namespace

void RenderScrollBox::setStyle(const Style& style) {
  if (sameStyle(style, _style)) return;
  _style = style;
  markNeedsLayout();
  markNeedsPaint();
}

// Content 400 high with 20 of vertical padding in a box of 100 can move by 320; content that fits
// gives 0.
double RenderScrollBox::maxScrollOffset() const {
  return std::max(0.0, _contentHeight + _style.padding.vertical() - size().height);
}

Size RenderScrollBox::performLayout(const BoxConstraints& constraints) {
  const Size box = constraints.constrain({constraints.maxWidth, _style.height});
  _contentHeight = 0;
  if (RenderBox* child = onlyChild()) {
    const double width = std::max(0.0, box.width - _style.padding.horizontal());
    child->layout({width, width, 0, kInfinity});
    _contentHeight = child->size().height;
  }
  // The limit comes from the box about to be returned, not from size(), so content that shrank
  // cannot leave the view scrolled past its end.
  const double limit = std::max(0.0, _contentHeight + _style.padding.vertical() - box.height);
  _scroll = std::clamp(_scroll, 0.0, limit);
  placeChild();
  return box;
}

void RenderScrollBox::placeChild() {
  if (RenderBox* child = onlyChild()) {
    child->setOffset({_style.padding.left, _style.padding.top - _scroll});
  }
}

bool RenderScrollBox::scrollBy(double dy) {
  const double next = std::clamp(_scroll + dy, 0.0, maxScrollOffset());
  if (next == _scroll) return false;
  _scroll = next;
  placeChild();
  markNeedsPaint();
  return true;
}

void RenderScrollBox::paint(PaintContext& context, Offset origin) {
  cairo_t* cr = context.cr;
  const Rect rect = Rect::fromOffsetSize(origin, size());
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width, rect.height);
  cairo_clip(cr);
  paintChildren(context, origin);
  if (const double range = maxScrollOffset(); range > 0) {
    const double total = _contentHeight + _style.padding.vertical();
    const double track = rect.height - 2 * kThumbInset;
    // With a height of 100 and a total of 400, the track is 96 and the thumb 24; halfway through
    // the range it starts 38 below the top.
    const double length = std::max(kMinThumbLength, track * rect.height / total);
    const double top = rect.top + kThumbInset + (track - length) * (_scroll / range);
    addShapePath(cr, {rect.right() - kThumbInset - kThumbWidth, top, kThumbWidth, length},
                 ShapeKind::rectangle, kThumbWidth / 2);
    setSourceColor(cr, kThumbColor);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  if (_style.borderColor) {
    const Rect line = rect.inflate(-0.5);
    cairo_rectangle(cr, line.left, line.top, line.width, line.height);
    setSourceColor(cr, *_style.borderColor);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

}  // namespace toolkit::detail
