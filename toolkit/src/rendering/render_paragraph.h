/*
 * Declares the box that shows a paragraph and keeps its shaped layout until the width, or
 * something in the content other than the colour, changes.
 */
#pragma once

#include <memory>
#include <string>

#include "painting/text_layout.h"
#include "rendering/render_box.h"
#include "toolkit/widgets/text.h"

namespace toolkit::detail {

class RenderParagraph final : public RenderBox {
 public:
  RenderParagraph(std::string text, const TextStyle& style, TextAlign align);
  void set(const std::string& text, const TextStyle& style, TextAlign align);
  const std::string& text() const { return _text; }
  void paint(PaintContext& context, Offset origin) override;
  Rect paintBounds() const override;

 protected:
  Size performLayout(const BoxConstraints& constraints) override;

 private:
  // Where the layout's top left corner sits in the box.
  Offset layoutOffset() const;

  std::string _text;
  ResolvedTextStyle _style;
  TextAlign _align;
  // Null before the first layout and after set() changes more than the colour.
  std::unique_ptr<TextLayout> _layout;
  double _layoutWidth = -1;
};

}  // namespace toolkit::detail
