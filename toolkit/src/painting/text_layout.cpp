/*
 * Shapes text with Pango once, in the constructor, and keeps the layout together with its measured
 * rectangles. The size and ink getters return those stored numbers, while painting and the
 * unknown-glyph count go back to the layout. Colour plays no part in shaping; the caller hands one
 * to paint.
 */
#include "painting/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "painting/fonts.h"

namespace toolkit::detail {

ResolvedTextStyle ResolvedTextStyle::resolve(const TextStyle& style) {
  return {style.family.value_or(kTextFamily),        style.size.value_or(14),
          style.weight.value_or(FontWeight::normal), style.letterSpacing.value_or(0),
          style.color.value_or(Color(0xDE000000)),   style.allCaps.value_or(false)};
}

TextLayout::TextLayout(const std::string& text, const ResolvedTextStyle& style, double maxWidth)
    : _layout(pango_layout_new(FontSystem::instance().context())) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.family.c_str());
  pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
  // An absolute size is in device units rather than points, so the font resolution does not scale
  // it.
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_layout_set_font_description(_layout, font);
  pango_font_description_free(font);

  if (style.letterSpacing != 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    // The list takes ownership of the attribute, and the layout holds its own reference to the
    // list, so only the list is released below.
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(
                                           std::lround(style.letterSpacing * PANGO_SCALE))));
    pango_layout_set_attributes(_layout, attributes);
    pango_attr_list_unref(attributes);
  }
  // Without a width the layout breaks lines only where the text itself does. With one, a word too
  // long for a line is broken between characters.
  if (maxWidth < kInfinity) {
    pango_layout_set_width(_layout, static_cast<int>(maxWidth * PANGO_SCALE));
    pango_layout_set_wrap(_layout, PANGO_WRAP_WORD_CHAR);
  }
  if (style.allCaps) {
    std::string upper = text;
    // Taking the byte as unsigned char keeps values above 127 from reaching toupper as negative
    // numbers, for which it is undefined.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    pango_layout_set_text(_layout, upper.c_str(), static_cast<int>(upper.size()));
  } else {
    pango_layout_set_text(_layout, text.c_str(), static_cast<int>(text.size()));
  }
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_extents(_layout, &ink, &logical);
  _size = {static_cast<double>(logical.width) / PANGO_SCALE,
           static_cast<double>(logical.height) / PANGO_SCALE};
  _ink = {static_cast<double>(ink.x) / PANGO_SCALE, static_cast<double>(ink.y) / PANGO_SCALE,
          static_cast<double>(ink.width) / PANGO_SCALE,
          static_cast<double>(ink.height) / PANGO_SCALE};
}

TextLayout::~TextLayout() {
  g_object_unref(_layout);
}

int TextLayout::unknownGlyphs() const {
  return pango_layout_get_unknown_glyphs_count(_layout);
}

void TextLayout::paint(cairo_t* cr, Offset topLeft, Color color) const {
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
  cairo_move_to(cr, topLeft.x, topLeft.y);
  pango_cairo_show_layout(cr, _layout);
}

}  // namespace toolkit::detail
