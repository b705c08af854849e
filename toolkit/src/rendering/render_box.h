#pragma once

// Render objects: the laid-out, painted, hit-testable boxes behind the widgets. Positions are in
// logical pixels relative to the parent.

#include <algorithm>
#include <functional>
#include <vector>

#include "painting/c_library_types.h"
#include "toolkit/geometry.h"

namespace toolkit::detail {

class WindowView;
class RenderBox;

struct PaintContext {
  cairo_t* cr;
  double scale;
  // What this frame repaints, in window coordinates (logical pixels): a box whose painting lies
  // wholly outside is not asked to paint.
  std::vector<Rect> damage;

  bool reaches(const Rect& rect) const {
    return std::any_of(damage.begin(), damage.end(),
                       [&](const Rect& damaged) { return damaged.overlaps(rect); });
  }
};

// The boxes under a point, deepest first.
struct HitTestResult {
  std::vector<RenderBox*> path;
};

class RenderBox {
 public:
  virtual ~RenderBox();
  RenderBox() = default;
  RenderBox(const RenderBox&) = delete;
  RenderBox& operator=(const RenderBox&) = delete;

  virtual void attach(WindowView& view) { _view = &view; }
  virtual void detach();
  WindowView* view() const { return _view; }

  RenderBox* parent() const { return _parent; }
  const std::vector<RenderBox*>& children() const { return _children; }
  void setChildren(std::vector<RenderBox*> children);

  // Lays out under `constraints` and stores the chosen size.
  void layout(const BoxConstraints& constraints);
  Size size() const { return _size; }
  Offset offset() const { return _offset; }
  void setOffset(Offset offset) { _offset = offset; }
  // The box in window coordinates as of the last layout.
  Rect globalRect() const;

  virtual void paint(PaintContext& context, Offset origin);
  void paintChildren(PaintContext& context, Offset origin);

  // Adds the boxes under `position` (local coordinates) to `result`; true when this box is hit.
  virtual bool hitTest(HitTestResult& result, Offset position);

  // Where painting may reach outside the box (shadows), in local coordinates.
  virtual Rect paintBounds() const { return Rect::fromOffsetSize({}, _size); }

  void markNeedsLayout();
  void markNeedsPaint();

  // Damage bookkeeping, called by the window after layout.
  void collectDamage(std::vector<Rect>& damage, Offset parentOrigin);
  void forgetPaintedRects(std::vector<Rect>& damage);

 protected:
  virtual Size performLayout(const BoxConstraints& constraints);
  virtual bool hitTestSelf(Offset /*position*/) { return false; }
  RenderBox* onlyChild() const { return _children.empty() ? nullptr : _children.front(); }

 private:
  WindowView* _view = nullptr;
  RenderBox* _parent = nullptr;
  std::vector<RenderBox*> _children;
  Size _size;
  Offset _offset;
  Offset _globalOrigin;
  Rect _paintedRect;  // window coordinates of the last paint, for damage
  Rect _subtreeRect;  // the same for this box and every box below it
  bool _painted = false;
  bool _needsPaint = true;
};

}  // namespace toolkit::detail
