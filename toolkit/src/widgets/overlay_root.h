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

}  // namespace toolkit::detail
