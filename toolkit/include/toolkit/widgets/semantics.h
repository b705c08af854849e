#pragma once

// What a widget is for a reader: assistive technology (a screen reader) sees the window as a tree
// of semantics nodes, each with a role, a name, a value, states and actions. Widgets describe their
// node with a Semantics widget around what they draw; the toolkit works out the tree, the states
// (focusable, focused, enabled, showing) and the bounds from the widgets around and below it.
// Start with `make<Semantics>(SemanticsProperties{...}, child)`.

#include <functional>
#include <string>

#include "toolkit/widget.h"

namespace toolkit {

enum class SemanticsRole { label, heading, pushButton, progressBar, dialog };

struct SemanticsProperties {
  SemanticsRole role = SemanticsRole::label;
  std::string name;
  // What the node currently shows beyond its name: a progress bar's "40%", say.
  std::string value;
  // Folds the nodes below into this one, which is named by their names when it has none of its
  // own: a button is read as one thing, not as a button and a label.
  bool mergeDescendants = false;
  // The "click" action: what a reader's press does. A push button without one is disabled.
  std::function<void()> onClick;
};

class Semantics final : public StatefulWidget {
 public:
  Semantics(SemanticsProperties properties, WidgetPtr child)
      : _properties(std::move(properties)), _child(std::move(child)) {}
  const SemanticsProperties& properties() const { return _properties; }
  const WidgetPtr& child() const { return _child; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  SemanticsProperties _properties;
  WidgetPtr _child;
};

// The role's name as readers say it ("push button"), for messages and logs.
const char* roleName(SemanticsRole role);

}  // namespace toolkit
