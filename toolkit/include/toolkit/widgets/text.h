#pragma once

// Text and icons, and the default text style that text below it starts from. Start with
// `make<Text>("Hello")` or `make<Text>("42", Theme::of(context).textTheme.headlineMedium)`.

#include <string>

#include "toolkit/text_style.h"
#include "toolkit/widget.h"

namespace toolkit {

// The text style that Text widgets below it start from.
class DefaultTextStyle final : public InheritedWidget {
 public:
  DefaultTextStyle(TextStyle style, WidgetPtr child)
      : InheritedWidget(std::move(child)), _style(std::move(style)) {}
  const TextStyle& style() const { return _style; }
  bool updateShouldNotify(const InheritedWidget& previous) const override {
    return static_cast<const DefaultTextStyle&>(previous)._style != _style;
  }
  // The style in effect at `context`: the nearest DefaultTextStyle's, or the toolkit's default.
  static TextStyle of(BuildContext& context);

 private:
  TextStyle _style;
};

enum class TextAlign { start, center };

// A run of text in one style, wrapped to the width it is given.
class Text final : public StatelessWidget {
 public:
  explicit Text(std::string text, TextStyle style = {}, TextAlign align = TextAlign::start)
      : _text(std::move(text)), _style(std::move(style)), _align(align) {}
  const std::string& text() const { return _text; }
  const TextStyle& style() const { return _style; }
  WidgetPtr build(BuildContext& context) const override;

 private:
  std::string _text;
  TextStyle _style;
  TextAlign _align;
};

// A glyph of an icon font, given by its code point.
struct IconData {
  char32_t codePoint;
  std::string family;
  friend bool operator==(const IconData&, const IconData&) = default;
};

class Icon final : public StatelessWidget {
 public:
  explicit Icon(IconData icon, double size = 24, std::optional<Color> color = std::nullopt)
      : _icon(std::move(icon)), _size(size), _color(color) {}
  const IconData& icon() const { return _icon; }
  WidgetPtr build(BuildContext& context) const override;

 private:
  IconData _icon;
  double _size;
  std::optional<Color> _color;
};

// The render-level paragraph that Text and Icon build: a fully resolved style.
class Paragraph final : public RenderObjectWidget {
 public:
  Paragraph(std::string text, TextStyle style, TextAlign align)
      : _text(std::move(text)), _style(std::move(style)), _align(align) {}
  const std::string& text() const { return _text; }
  const TextStyle& style() const { return _style; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  std::string _text;
  TextStyle _style;
  TextAlign _align;
};

}  // namespace toolkit
