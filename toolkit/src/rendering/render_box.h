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

  // Lays out under `constraints` and stores the chosen size. A box laid out before under the same
  // constraints and not marked since keeps its size and lays out only the boxes marked below it.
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

  // Where the box's own painting may reach (shadows, glyph ink), in local coordinates: empty for
  // a box that paints nothing but its children, whose painting is counted box by box.
  virtual Rect paintBounds() const { return {}; }

  // The box's layout depends on something that changed. Marks the boxes above it too, up to the
  // nearest one whose size cannot change with it (laid out under tight constraints).
  void markNeedsLayout();
  // What changed is read by the parent's layout (where it places this box, its share of a row).
  void markParentNeedsLayout();
  // Every box from here down is laid out again on the next frame, whatever its constraints.
  void markSubtreeNeedsLayout();
  void markNeedsPaint();

  // Damage bookkeeping, called by the window after layout.
  void collectDamage(std::vector<Rect>& damage, Offset parentOrigin);

 protected:
  virtual Size performLayout(const BoxConstraints& constraints);
  virtual bool hitTestSelf(Offset /*position*/) { return false; }
  // Whether repainting this box changes how its children look (an opacity layer): its repaint
  // then damages everything painted below it.
  virtual bool repaintChangesChildren() const { return false; }
  RenderBox* onlyChild() const { return _children.empty() ? nullptr : _children.front(); }
  Rect boxBounds() const { return Rect::fromOffsetSize({}, _size); }

 private:
  bool isRelayoutBoundary() const;
  // Lays out again the boxes marked below this one, each under its last constraints.
  void layoutMarkedChildren();

  WindowView* _view = nullptr;
  RenderBox* _parent = nullptr;
  std::vector<RenderBox*> _children;
  BoxConstraints _constraints;
  Size _size;
  Offset _offset;
  Offset _globalOrigin;
  Rect _paintedRect;  // window coordinates of the last paint, for damage
  Rect _subtreeRect;  // the same for this box and every box below it
  bool _painted = false;
  bool _needsPaint = true;
  bool _needsLayout = true;
  bool _childNeedsLayout = false;  // some box below is marked, and this one is not
};

}  // namespace toolkit::detail
