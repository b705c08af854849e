#pragma once

#include "toolkit/widget.h"

namespace toolkit::detail {

// The top of every window's tree: the application's root with the overlay's entries (tooltips
// and the like) stacked above it.
class OverlayRoot final : public StatefulWidget {
 public:
  explicit OverlayRoot(WidgetPtr child) : _child(std::move(child)) {}
  const WidgetPtr& child() const { return _child; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  WidgetPtr _child;
};

// Whether `widget` is the layer that holds one of the overlay's entries, as opposed to the layer
// that holds the application's root.
bool isOverlayLayer(const Widget& widget);

}  // namespace toolkit::detail
