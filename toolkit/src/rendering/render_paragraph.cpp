/*
 * Shapes a piece of styled text and paints it, holding on to the shaped layout between passes. A
 * change through set() throws the layout away unless it concerns colour alone, performLayout()
 * makes a new one when none is held or the width has changed, and painting reads what layout left
 * behind.
 */
#include "rendering/render_paragraph.h"

#include <cmath>

namespace toolkit::detail {
namespace {
bool sameStyle(const ResolvedTextStyle& a, const ResolvedTextStyle& b) {
  return a.family == b.family && a.size == b.size && a.weight == b.weight &&
         a.letterSpacing == b.letterSpacing && a.color == b.color && a.allCaps == b.allCaps;
}
}  // namespace

RenderParagraph::RenderParagraph(std::string text, const TextStyle& style, TextAlign align)
    : _text(std::move(text)), _style(ResolvedTextStyle::resolve(style)), _align(align) {}

void RenderParagraph::set(const std::string& text, const TextStyle& style, TextAlign align) {
  const ResolvedTextStyle resolved = ResolvedTextStyle::resolve(style);
  if (text == _text && sameStyle(resolved, _style) && align == _align) return;
  const bool colourOnly = text == _text && align == _align && resolved.family == _style.family &&
                          resolved.size == _style.size && resolved.weight == _style.weight &&
                          resolved.letterSpacing == _style.letterSpacing &&
                          resolved.allCaps == _style.allCaps;
  _text = text;
  _style = resolved;
  _align = align;
  // paint() hands the colour over on each call, so a new colour needs a repaint but no new
  // shaping.
  if (!colourOnly) {
    _layout.reset();
    markNeedsLayout();
  }
  markNeedsPaint();
}

Size RenderParagraph::performLayout(const BoxConstraints& constraints) {
  // Shaping is the costly part of text: keep the layout while the text and width stay the same.
  if (!_layout || _layoutWidth != constraints.maxWidth) {
    _layout = std::make_unique<TextLayout>(_text, _style, constraints.maxWidth);
    _layoutWidth = constraints.maxWidth;
  }
  const Size measured = _layout->size();
  // Centred text takes the whole bounded width, which gives layoutOffset() the spare room to share
  // out.
  if (_align == TextAlign::center && constraints.hasBoundedWidth()) {
    return {constraints.maxWidth, measured.height};
  }
  return {std::ceil(measured.width), std::ceil(measured.height)};
}

Offset RenderParagraph::layoutOffset() const {
  if (_align != TextAlign::center) return {};
  // A box 200 wide and text 81 wide give 59.5, rounded to 60. Both callers check _layout before
  // coming here.
  return {std::round((size().width - _layout->size().width) / 2), 0};
}

Rect RenderParagraph::paintBounds() const {
  const Rect box = boxBounds();
  // Ink may reach past the measured box, so the bounds cover both.
  return _layout ? box.unite(_layout->inkRect().translate(layoutOffset())) : box;
}

void RenderParagraph::paint(PaintContext& context, Offset origin) {
  if (!_layout) return;
  _layout->paint(context.cr, origin + layoutOffset(), _style.color);
}

}  // namespace toolkit::detail
