#pragma once

#include <string>

#include "painting/c_library_types.h"
#include "toolkit/color.h"
#include "toolkit/geometry.h"
#include "toolkit/text_style.h"

namespace toolkit::detail {

// A TextStyle with every field decided.
struct ResolvedTextStyle {
  std::string family;
  double size;
  FontWeight weight;
  double letterSpacing;
  Color color;
  bool allCaps;

  static ResolvedTextStyle resolve(const TextStyle& style);
};

// Shaped text, measured in logical pixels and painted with its top-left at an offset.
class TextLayout {
 public:
  TextLayout(const std::string& text, const ResolvedTextStyle& style, double maxWidth);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  Size size() const { return _size; }
  // Where the glyphs' ink lies relative to the top left corner: it may reach past `size()`
  // (overhanging glyphs, accents above the line).
  Rect inkRect() const { return _ink; }
  // Glyphs the chosen font could not draw: shown as boxes, so a missing font is a fault.
  int unknownGlyphs() const;
  void paint(cairo_t* cr, Offset topLeft, Color color) const;

 private:
  PangoLayout* _layout;
  Size _size;
  Rect _ink;
};

}  // namespace toolkit::detail
