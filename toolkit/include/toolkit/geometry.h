/*
 * Small value types for layout arithmetic, whose operations return new values and leave their
 * operands alone. A Rect stores its origin and extent, and works out its right and bottom edges
 * from them. In layout, BoxConstraints carries a range for each axis: deflate() takes insets off
 * the range, and constrain() brings a wanted size into it.
 */
#pragma once

// Sizes, offsets, rectangles, insets and the constraints of layout, in logical pixels. Start
// with `Size{width, height}` and `EdgeInsets::all(16)`.

#include <algorithm>
#include <cmath>
#include <limits>

namespace toolkit {

// Logical pixels: the window's scale factor turns them into device pixels when painting.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Offset {
  double x = 0;
  double y = 0;
  friend Offset operator+(Offset a, Offset b) { return {a.x + b.x, a.y + b.y}; }
  friend Offset operator-(Offset a, Offset b) { return {a.x - b.x, a.y - b.y}; }
  friend bool operator==(Offset, Offset) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;

  static Rect fromOffsetSize(Offset offset, Size size) {
    return {offset.x, offset.y, size.width, size.height};
  }
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  Offset topLeft() const { return {left, top}; }
  Offset center() const { return {left + width / 2, top + height / 2}; }
  Size size() const { return {width, height}; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  // The left and top edges are inside, the right and bottom ones outside. Of two boxes side by
  // side, {0, 0, 10, 10} and {10, 0, 10, 10}, only the second contains the point (10, 5).
  bool contains(Offset point) const {
    return point.x >= left && point.x < right() && point.y >= top && point.y < bottom();
  }
  // The comparisons are strict, so rectangles that merely share an edge do not overlap.
  bool overlaps(const Rect& other) const {
    return left < other.right() && other.left < right() && top < other.bottom() &&
           other.top < bottom();
  }
  Rect inflate(double by) const { return {left - by, top - by, width + 2 * by, height + 2 * by}; }
  Rect translate(Offset by) const { return {left + by.x, top + by.y, width, height}; }
  // An empty operand is skipped, so a default Rect can start a running union without pulling it to
  // the origin. For {10, 10, 5, 5} and {20, 0, 5, 5} the result is {10, 0, 15, 15}.
  Rect unite(const Rect& other) const {
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    const double l = std::min(left, other.left);
    const double t = std::min(top, other.top);
    return {l, t, std::max(right(), other.right()) - l, std::max(bottom(), other.bottom()) - t};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static EdgeInsets all(double value) { return {value, value, value, value}; }
  static EdgeInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  double horizontal() const { return left + right; }
  double vertical() const { return top + bottom; }
};

// The sizes a parent allows a child during layout: the child picks a size within them.
struct BoxConstraints {
  double minWidth = 0;
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;

  static BoxConstraints tight(Size size) {
    return {size.width, size.width, size.height, size.height};
  }
  static BoxConstraints loose(Size size) { return {0, size.width, 0, size.height}; }

  // std::clamp needs each minimum to be no greater than its maximum.
  Size constrain(Size size) const {
    return {std::clamp(size.width, minWidth, maxWidth),
            std::clamp(size.height, minHeight, maxHeight)};
  }
  // An axis without a bound comes back infinite here; hasBoundedWidth() and hasBoundedHeight()
  // tell beforehand.
  Size biggest() const { return constrain({kInfinity, kInfinity}); }
  Size smallest() const { return constrain({0, 0}); }
  BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  // Neither limit drops below zero, and each maximum is held at or above its minimum, as
  // constrain() needs. With 16 on every side, widths 100 to 300 become 68 to 268, while a tight 20
  // becomes 0 to 0. An infinite maximum stays infinite.
  BoxConstraints deflate(const EdgeInsets& insets) const {
    const double minW = std::max(0.0, minWidth - insets.horizontal());
    const double minH = std::max(0.0, minHeight - insets.vertical());
    return {minW, std::max(minW, maxWidth - insets.horizontal()), minH,
            std::max(minH, maxHeight - insets.vertical())};
  }
  bool hasBoundedWidth() const { return maxWidth < kInfinity; }
  bool hasBoundedHeight() const { return maxHeight < kInfinity; }
  friend bool operator==(const BoxConstraints&, const BoxConstraints&) = default;
};

}  // namespace toolkit
