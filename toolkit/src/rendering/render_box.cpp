#include "rendering/render_box.h"

#include <algorithm>

#include "framework/window_view.h"

namespace toolkit::detail {

RenderBox::~RenderBox() = default;

void RenderBox::detach() {
  // The boxes below are detached one by one too, each adding its own painting.
  if (_view != nullptr && _painted && !_paintedRect.isEmpty()) _view->addDamage(_paintedRect);
  _painted = false;
  _view = nullptr;
}

void RenderBox::setChildren(std::vector<RenderBox*> children) {
  if (children == _children) return;
  // Children that leave are not touched here: their elements may have destroyed them already,
  // and each one added its painted area to the damage when it was detached.
  _children = std::move(children);
  for (RenderBox* child : _children) child->_parent = this;
  markNeedsLayout();
}

void RenderBox::layout(const BoxConstraints& constraints) {
  if (!_needsLayout && constraints == _constraints) {
    if (_childNeedsLayout) layoutMarkedChildren();
    return;
  }
  _constraints = constraints;
  // The layout below visits every child, and each child the boxes marked below it.
  _childNeedsLayout = false;
  _size = constraints.constrain(performLayout(constraints));
  _needsLayout = false;
  if (_view != nullptr) _view->noteLayout();
}

void RenderBox::layoutMarkedChildren() {
  _childNeedsLayout = false;
  for (RenderBox* child : _children) {
    // A marked child here is a relayout boundary: its size stays, so this box's layout does too.
    if (child->_needsLayout) {
      child->layout(child->_constraints);
    } else if (child->_childNeedsLayout) {
      child->layoutMarkedChildren();
    }
  }
}

bool RenderBox::isRelayoutBoundary() const {
  return _parent == nullptr || (_constraints.minWidth == _constraints.maxWidth &&
                                _constraints.minHeight == _constraints.maxHeight);
}

Size RenderBox::performLayout(const BoxConstraints& constraints) {
  // By default a box is as big as its only child, placed at its origin.
  if (RenderBox* child = onlyChild()) {
    child->layout(constraints);
    child->setOffset({});
    return child->size();
  }
  return constraints.smallest();
}

Rect RenderBox::globalRect() const {
  return Rect::fromOffsetSize(_globalOrigin, _size);
}

void RenderBox::paint(PaintContext& context, Offset origin) {
  paintChildren(context, origin);
}

void RenderBox::paintChildren(PaintContext& context, Offset origin) {
  for (RenderBox* child : _children) {
    if (context.reaches(child->_subtreeRect)) child->paint(context, origin + child->offset());
  }
}

bool RenderBox::hitTest(HitTestResult& result, Offset position) {
  if (!Rect::fromOffsetSize({}, _size).contains(position)) return false;
  // Topmost first, by iterators: std::views::reverse does not compile with clang 14 and
  // libstdc++ 12, which the sanitizer build uses.
  // NOLINTNEXTLINE(modernize-loop-convert)
  for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
    if ((*it)->hitTest(result, position - (*it)->offset())) {
      result.path.push_back(this);
      return true;
    }
  }
  if (hitTestSelf(position)) {
    result.path.push_back(this);
    return true;
  }
  return false;
}

void RenderBox::markNeedsLayout() {
  // A marked box's parent is marked too, or the boxes above it know of it: a box never laid out
  // is marked from the start, and whoever adds it to a parent marks that parent.
  if (_needsLayout) return;
  _needsLayout = true;
  if (!isRelayoutBoundary()) {
    _parent->markNeedsLayout();
    return;
  }
  for (RenderBox* above = _parent; above != nullptr && !above->_childNeedsLayout;
       above = above->_parent) {
    above->_childNeedsLayout = true;
  }
  // Layout alone repaints nothing: boxes that move or resize are found by comparing rectangles.
  if (_view != nullptr) _view->scheduleFrame();
}

void RenderBox::markParentNeedsLayout() {
  markNeedsLayout();
  if (_parent != nullptr) _parent->markNeedsLayout();
}

void RenderBox::markSubtreeNeedsLayout() {
  _needsLayout = true;
  for (RenderBox* child : _children) child->markSubtreeNeedsLayout();
}

void RenderBox::markNeedsPaint() {
  _needsPaint = true;
  if (_view != nullptr) _view->scheduleFrame();
}

void RenderBox::collectDamage(std::vector<Rect>& damage, Offset parentOrigin) {
  const auto add = [&damage](const Rect& rect) {
    if (!rect.isEmpty()) damage.push_back(rect);
  };
  _globalOrigin = parentOrigin + _offset;
  const Rect now = paintBounds().translate(_globalOrigin);
  if (_needsPaint || !_painted || !(now == _paintedRect)) {
    if (_painted) add(_paintedRect);
    add(now);
  }
  const bool repaintsChildren = _needsPaint && _painted && repaintChangesChildren();
  const Rect paintedBelow = _subtreeRect;
  _paintedRect = now;
  _painted = true;
  _needsPaint = false;
  _subtreeRect = now;
  for (RenderBox* child : _children) {
    child->collectDamage(damage, _globalOrigin);
    _subtreeRect = _subtreeRect.unite(child->_subtreeRect);
  }
  if (repaintsChildren) {
    add(paintedBelow);
    add(_subtreeRect);
  }
}

}  // namespace toolkit::detail
