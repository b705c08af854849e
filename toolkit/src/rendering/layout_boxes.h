/*
 * RenderExpanded and RenderPositioned carry values that RenderFlex and RenderStack look for among
 * their direct children; the container does the sizing and placing. The centre, padding and sized
 * boxes work on a single child. Constraints go down and sizes come back up through performLayout,
 * and a setter marks layout when its value changes.
 */
#pragma once

// Render objects that size and place their children.

#include "rendering/render_box.h"
#include "toolkit/widgets/layout.h"

namespace toolkit::detail {

// Fills each bounded axis and wraps the child on an unbounded one.
class RenderCenter final : public RenderBox {
 protected:
  Size performLayout(const BoxConstraints& constraints) override;
};

class RenderPadding final : public RenderBox {
 public:
  explicit RenderPadding(EdgeInsets padding) : _padding(padding) {}
  void setPadding(EdgeInsets padding);

 protected:
  Size performLayout(const BoxConstraints& constraints) override;

 private:
  EdgeInsets _padding;
};

class RenderSizedBox final : public RenderBox {
 public:
  RenderSizedBox(std::optional<double> width, std::optional<double> height)
      : _width(width), _height(height) {}
  void setSize(std::optional<double> width, std::optional<double> height);

 protected:
  Size performLayout(const BoxConstraints& constraints) override;

 private:
  std::optional<double> _width;
  std::optional<double> _height;
};

// With no performLayout of its own, it hands the constraints RenderFlex gives it straight on to
// its child.
class RenderExpanded final : public RenderBox {
 public:
  explicit RenderExpanded(int flex) : _flex(flex) {}
  int flex() const { return _flex; }
  void setFlex(int flex);

 private:
  int _flex;
};

class RenderFlex final : public RenderBox {
 public:
  // When the options equal the member defaults, set returns early; a new box starts out marked for
  // layout anyway.
  RenderFlex(Axis axis, const Flex::Options& options) { set(axis, options); }
  void set(Axis axis, const Flex::Options& options);

 protected:
  Size performLayout(const BoxConstraints& constraints) override;

 private:
  // Along the main axis and across it.
  struct Extent {
    // The children's extents added up, spacing included, whereas cross holds the largest one.
    double main = 0;
    double cross = 0;
  };
  Extent layoutInflexibleChildren(const BoxConstraints& constraints);
  // Shares the main-axis space the others leave among the Expanded children, by their flex.
  void layoutFlexibleChildren(const BoxConstraints& constraints, double maxMain, Extent& used);
  void placeChildren(Size size, double usedMain);
  double mainOf(Size size) const;
  double crossOf(Size size) const;
  BoxConstraints childConstraints(const BoxConstraints& constraints, double minMain,
                                  double maxMain) const;

  Axis _axis = Axis::vertical;
  MainAxisAlignment _main = MainAxisAlignment::start;
  CrossAxisAlignment _cross = CrossAxisAlignment::center;
  MainAxisSize _mainSize = MainAxisSize::max;
  double _spacing = 0;
};

// RenderStack reads the position of a direct child; a box in between would hide it.
class RenderPositioned final : public RenderBox {
 public:
  explicit RenderPositioned(Position position) : _position(position) {}
  const Position& position() const { return _position; }
  void setPosition(const Position& position);

 private:
  Position _position;
};

// Later children are painted over earlier ones and hit first, following the child order in
// RenderBox.
class RenderStack final : public RenderBox {
 protected:
  Size performLayout(const BoxConstraints& constraints) override;
};

}  // namespace toolkit::detail
