#include "rendering/render_box.h"

#include <algorithm>

#include "framework/window_view.h"

namespace toolkit::detail {

RenderBox::~RenderBox() = default;

void RenderBox::detach() {
  if (_view != nullptr && _painted) _view->addDamage(_paintedRect);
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
  _size = constraints.constrain(performLayout(constraints));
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
  // Layout alone repaints nothing: boxes that move or resize are found by comparing rectangles.
  if (_view != nullptr) _view->markNeedsLayout();
}

void RenderBox::markNeedsPaint() {
  _needsPaint = true;
  if (_view != nullptr) _view->scheduleFrame();
}

void RenderBox::collectDamage(std::vector<Rect>& damage, Offset parentOrigin) {
  _globalOrigin = parentOrigin + _offset;
  const Rect now = paintBounds().translate(_globalOrigin);
  if (_needsPaint || !_painted || !(now == _paintedRect)) {
    if (_painted) damage.push_back(_paintedRect);
    damage.push_back(now);
  }
  _paintedRect = now;
  _painted = true;
  _needsPaint = false;
  _subtreeRect = now;
  for (RenderBox* child : _children) {
    child->collectDamage(damage, _globalOrigin);
    _subtreeRect = _subtreeRect.unite(child->_subtreeRect);
  }
}

void RenderBox::forgetPaintedRects(std::vector<Rect>& damage) {
  if (_painted) damage.push_back(_paintedRect);
  _painted = false;
  for (RenderBox* child : _children) child->forgetPaintedRects(damage);
}

}  // namespace toolkit::detail
