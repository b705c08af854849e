#pragma once

// A short label shown for a widget on hover, focus and long press. Start with
// `make<Tooltip>("Increment", child)`, or a button's `.tooltip` option.

#include <string>

#include "toolkit/widget.h"

namespace toolkit {

// A short label for its child, shown above everything else: after the pointer rests on the child,
// when the child takes keyboard focus, and on a long press.
class Tooltip final : public StatefulWidget {
 public:
  Tooltip(std::string message, WidgetPtr child)
      : _message(std::move(message)), _child(std::move(child)) {}
  const std::string& message() const { return _message; }
  const WidgetPtr& child() const { return _child; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  std::string _message;
  WidgetPtr _child;
};

}  // namespace toolkit
