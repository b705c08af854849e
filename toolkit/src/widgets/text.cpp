/*
 * Turns text and icon widgets into Paragraphs, which a RenderParagraph draws. Text merges its own
 * style with the inherited default and wraps the result in label semantics. Icon encodes its code
 * point as a string and centers it in a square box, adding no semantics of its own.
 */
#include "toolkit/widgets/text.h"

#include "rendering/render_paragraph.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/semantics.h"

namespace toolkit {

TextStyle DefaultTextStyle::of(BuildContext& context) {
  // Without a DefaultTextStyle to inherit from, callers get a value-initialized style.
  if (const auto* inherited = context.dependOn<DefaultTextStyle>()) return inherited->style();
  return {};
}

WidgetPtr Text::build(BuildContext& context) const {
  return make<Semantics>(
      SemanticsProperties{.role = SemanticsRole::label, .name = _text},
      make<Paragraph>(_text, _style.over(DefaultTextStyle::of(context)), _align));
}

namespace {
// The leading byte carries the top bits and each following byte six more. U+E5CD takes the
// three-byte branch and becomes EE 97 8D.
std::string toUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}
}  // namespace

WidgetPtr Icon::build(BuildContext& context) const {
  // Icons are drawn by code point, never by ligature name: the name would show as text when the
  // font lacks the ligature.
  TextStyle style{.family = _icon.family, .size = _size, .letterSpacing = 0.0};
  // An explicit color wins; otherwise the icon follows the surrounding text's color.
  style.color = _color ? _color : DefaultTextStyle::of(context).color;
  return make<SizedBox>(SizedBox::Options{
      .width = _size,
      .height = _size,
      .child = make<Center>(make<Paragraph>(toUtf8(_icon.codePoint), style, TextAlign::start))});
}

std::unique_ptr<detail::RenderBox> Paragraph::createRenderObject() const {
  return std::make_unique<detail::RenderParagraph>(_text, _style, _align);
}

void Paragraph::updateRenderObject(detail::RenderBox& box) const {
  static_cast<detail::RenderParagraph&>(box).set(_text, _style, _align);
}

}  // namespace toolkit
