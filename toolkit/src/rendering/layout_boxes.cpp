/*
 * Computes sizes and offsets for boxes that centre, pad, fix, line up or stack their children.
 * RenderBox::layout calls performLayout, which lays a child out before reading its size, sets the
 * child's offset and returns a size that layout constrains once more. The setters compare first
 * and mark layout only on a real change; those whose values the parent reads mark the parent as
 * well.
 */
#include "rendering/layout_boxes.h"

#include <algorithm>
#include <cmath>

namespace toolkit::detail {

Size RenderCenter::performLayout(const BoxConstraints& constraints) {
  RenderBox* child = onlyChild();
  const Size size = constraints.biggest();
  // An axis without a bound cannot be filled, so it counts as 0 here and takes the child's extent
  // below.
  const Size own{constraints.hasBoundedWidth() ? size.width : 0,
                 constraints.hasBoundedHeight() ? size.height : 0};
  if (child == nullptr) return constraints.constrain(own);
  child->layout(constraints.loosen());
  const Size childSize = child->size();
  const Size result =
      constraints.constrain({constraints.hasBoundedWidth() ? own.width : childSize.width,
                             constraints.hasBoundedHeight() ? own.height : childSize.height});
  // Whole pixels keep centred text crisp.
  child->setOffset({std::round((result.width - childSize.width) / 2),
                    std::round((result.height - childSize.height) / 2)});
  return result;
}

void RenderPadding::setPadding(EdgeInsets padding) {
  if (padding.left == _padding.left && padding.top == _padding.top &&
      padding.right == _padding.right && padding.bottom == _padding.bottom) {
    return;
  }
  _padding = padding;
  markNeedsLayout();
}

Size RenderPadding::performLayout(const BoxConstraints& constraints) {
  RenderBox* child = onlyChild();
  if (child == nullptr) {
    return constraints.constrain({_padding.horizontal(), _padding.vertical()});
  }
  child->layout(constraints.deflate(_padding));
  child->setOffset({_padding.left, _padding.top});
  // With little room the sum can exceed the constraints; RenderBox::layout then cuts it back.
  return {child->size().width + _padding.horizontal(), child->size().height + _padding.vertical()};
}

void RenderSizedBox::setSize(std::optional<double> width, std::optional<double> height) {
  if (width == _width && height == _height) return;
  _width = width;
  _height = height;
  markNeedsLayout();
}

Size RenderSizedBox::performLayout(const BoxConstraints& constraints) {
  BoxConstraints inner = constraints;
  // The parent's limits win: a width of 500 under a maximum of 300 gives 300. With both width and
  // height set the child gets tight constraints, which makes it a relayout boundary. An unset axis
  // keeps the parent's range.
  if (_width)
    inner.minWidth = inner.maxWidth =
        std::clamp(*_width, constraints.minWidth, constraints.maxWidth);
  if (_height) {
    inner.minHeight = inner.maxHeight =
        std::clamp(*_height, constraints.minHeight, constraints.maxHeight);
  }
  if (RenderBox* child = onlyChild()) {
    child->layout(inner);
    child->setOffset({});
    return child->size();
  }
  return inner.smallest();
}

void RenderExpanded::setFlex(int flex) {
  if (flex == _flex) return;
  _flex = flex;
  // RenderFlex reads the flex when it shares out space, and under tight constraints a mark on this
  // box alone would not reach it.
  markParentNeedsLayout();
}

void RenderFlex::set(Axis axis, const Flex::Options& options) {
  if (axis == _axis && options.mainAxisAlignment == _main && options.crossAxisAlignment == _cross &&
      options.mainAxisSize == _mainSize && options.spacing == _spacing) {
    return;
  }
  _axis = axis;
  _main = options.mainAxisAlignment;
  _cross = options.crossAxisAlignment;
  _mainSize = options.mainAxisSize;
  _spacing = options.spacing;
  markNeedsLayout();
}

namespace {
// The child as an Expanded one, which shares the free space; nullptr for a child of fixed size.
const RenderExpanded* asExpanded(const RenderBox& child) {
  return dynamic_cast<const RenderExpanded*>(&child);
}
}  // namespace

double RenderFlex::mainOf(Size size) const {
  return _axis == Axis::vertical ? size.height : size.width;
}

double RenderFlex::crossOf(Size size) const {
  return _axis == Axis::vertical ? size.width : size.height;
}

BoxConstraints RenderFlex::childConstraints(const BoxConstraints& constraints, double minMain,
                                            double maxMain) const {
  // Stretch forces the child to the full cross extent; other alignments let it be smaller. The
  // container's own minimum cross extent is not passed on but applied to its final size.
  const double maxCross = _axis == Axis::vertical ? constraints.maxWidth : constraints.maxHeight;
  const double minCross = _cross == CrossAxisAlignment::stretch ? maxCross : 0;
  return _axis == Axis::vertical ? BoxConstraints{minCross, maxCross, minMain, maxMain}
                                 : BoxConstraints{minMain, maxMain, minCross, maxCross};
}

Size RenderFlex::performLayout(const BoxConstraints& constraints) {
  const double maxMain = _axis == Axis::vertical ? constraints.maxHeight : constraints.maxWidth;
  // Children of fixed size first, then the flexible ones share what is left.
  Extent used = layoutInflexibleChildren(constraints);
  layoutFlexibleChildren(constraints, maxMain, used);
  // An unbounded main axis cannot be filled, so even MainAxisSize::max then wraps the children.
  const double mainExtent =
      _mainSize == MainAxisSize::max && maxMain < kInfinity ? maxMain : used.main;
  const Size size = constraints.constrain(_axis == Axis::vertical ? Size{used.cross, mainExtent}
                                                                  : Size{mainExtent, used.cross});
  placeChildren(size, used.main);
  return size;
}

RenderFlex::Extent RenderFlex::layoutInflexibleChildren(const BoxConstraints& constraints) {
  // Gaps are counted up front for all children, Expanded ones included: three children with
  // spacing 8 start at 16. The empty check keeps the unsigned size() - 1 from wrapping round.
  Extent used{_spacing * static_cast<double>(children().empty() ? 0 : children().size() - 1), 0};
  for (RenderBox* child : children()) {
    if (asExpanded(*child) != nullptr) continue;
    child->layout(childConstraints(constraints, 0, kInfinity));
    used.main += mainOf(child->size());
    used.cross = std::max(used.cross, crossOf(child->size()));
  }
  return used;
}

void RenderFlex::layoutFlexibleChildren(const BoxConstraints& constraints, double maxMain,
                                        Extent& used) {
  int totalFlex = 0;
  for (RenderBox* child : children()) {
    if (const RenderExpanded* expanded = asExpanded(*child)) totalFlex += expanded->flex();
  }
  // Fixed before the loop below, which makes used.main grow. With 300 available, 100 used and flex
  // values 1 and 3, the shares are 50 and 150. On an unbounded axis used.main stands in for the
  // maximum, leaving nothing to share.
  const double free = std::max(0.0, (maxMain < kInfinity ? maxMain : used.main) - used.main);
  for (RenderBox* child : children()) {
    const RenderExpanded* expanded = asExpanded(*child);
    if (expanded == nullptr) continue;
    const double share = totalFlex > 0 ? free * expanded->flex() / totalFlex : 0;
    child->layout(childConstraints(constraints, share, share));
    used.main += mainOf(child->size());
    used.cross = std::max(used.cross, crossOf(child->size()));
  }
}

void RenderFlex::placeChildren(Size size, double usedMain) {
  // Children that overflow give 0, so centred or end-aligned content starts at the edge rather
  // than before it.
  const double leftover = std::max(0.0, mainOf(size) - usedMain);
  double position = 0;
  double between = _spacing;
  switch (_main) {
    case MainAxisAlignment::start:
      break;
    case MainAxisAlignment::center:
      position = leftover / 2;
      break;
    case MainAxisAlignment::end:
      position = leftover;
      break;
    case MainAxisAlignment::spaceBetween:
      // usedMain already holds the spacing, so leftover comes on top: three children of 60 with
      // spacing 10 in 300 leave 100, making each gap 60 and the positions 0, 120 and 240. A lone
      // child stays at the start.
      if (children().size() > 1) between += leftover / static_cast<double>(children().size() - 1);
      break;
  }
  for (RenderBox* child : children()) {
    double crossPosition = 0;
    const double crossFree = crossOf(size) - crossOf(child->size());
    if (_cross == CrossAxisAlignment::center) crossPosition = std::round(crossFree / 2);
    if (_cross == CrossAxisAlignment::end) crossPosition = crossFree;
    // Only the offset is rounded; position keeps its fraction, so rounding errors do not add up.
    // Children of 10.4 without spacing land at 0, 10 and 21.
    const double mainPosition = std::round(position);
    child->setOffset(_axis == Axis::vertical ? Offset{crossPosition, mainPosition}
                                             : Offset{mainPosition, crossPosition});
    position += mainOf(child->size()) + between;
  }
}

void RenderPositioned::setPosition(const Position& position) {
  if (position == _position) return;
  _position = position;
  markParentNeedsLayout();
}

Size RenderStack::performLayout(const BoxConstraints& constraints) {
  // The size comes from the constraints alone; no child can change it.
  const Size size = constraints.biggest();
  for (RenderBox* child : children()) {
    auto* positioned = dynamic_cast<RenderPositioned*>(child);
    if (positioned == nullptr) {
      // A null cast means only that the child is not positioned: children are never null.
      // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): see above
      child->layout(constraints.loosen());
      child->setOffset({});
      continue;
    }
    const Position& p = positioned->position();
    BoxConstraints inner{0, size.width, 0, size.height};
    // An explicit width wins over left and right together. In a stack 200 wide, left 20 and right
    // 30 give a width of 150; with neither rule the child may choose up to 200.
    if (p.width) {
      inner.minWidth = inner.maxWidth = *p.width;
    } else if (p.left && p.right) {
      inner.minWidth = inner.maxWidth = std::max(0.0, size.width - *p.left - *p.right);
    }
    if (p.height) {
      inner.minHeight = inner.maxHeight = *p.height;
    } else if (p.top && p.bottom) {
      inner.minHeight = inner.maxHeight = std::max(0.0, size.height - *p.top - *p.bottom);
    }
    child->layout(inner);
    const Size childSize = child->size();
    // Left wins over right. A child 50 wide with only right 30 set lands at 120 in a stack of 200.
    // The result is not clamped, so a child can lie partly outside.
    const double x = p.left ? *p.left : p.right ? size.width - *p.right - childSize.width : 0;
    const double y = p.top ? *p.top : p.bottom ? size.height - *p.bottom - childSize.height : 0;
    child->setOffset({x, y});
  }
  return size;
}

}  // namespace toolkit::detail
