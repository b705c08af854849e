#pragma once

// What a test looks for in a widget tree: a text, an icon, a key, a type, a node a screen reader
// sees, in the whole window or only in its overlay.

#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

#include "toolkit/widget.h"
#include "toolkit/widgets/semantics.h"
#include "toolkit/widgets/text.h"

namespace toolkit::testing {

// Where a finder looks: the whole window, or only the overlay, the layer above the page where
// transient widgets such as tooltips show.
enum class FinderScope { window, overlay };

// Finds elements in the tree. Matches are in tree order.
struct Finder {
  std::string description;
  std::function<bool(const Widget&)> matches;
  FinderScope scope = FinderScope::window;
  // Used instead of `matches` when set, by finders that need more than the widget.
  std::function<bool(detail::Element&)> matchesElement;
};
Finder findText(const std::string& text);
Finder findIcon(const IconData& icon);
Finder findKey(const std::string& key);
template <typename W>
Finder findWidget() {
  return {"widget " + std::string(typeid(W).name()),
          [](const Widget& widget) { return dynamic_cast<const W*>(&widget) != nullptr; }};
}
// Widgets of type W for which `matches` holds; `description` names them in failures.
template <typename W>
Finder findWidget(std::string description, std::function<bool(const W&)> matches) {
  return {std::move(description), [matches = std::move(matches)](const Widget& widget) {
            const auto* found = dynamic_cast<const W*>(&widget);
            return found != nullptr && matches(*found);
          }};
}
// The semantics node a reader sees with this role and name (its own, or that of the nodes folded
// into it).
Finder findSemantics(SemanticsRole role, const std::string& name);
// The same matches, but only among what is shown in the overlay.
Finder inOverlay(Finder finder);

}  // namespace toolkit::testing
