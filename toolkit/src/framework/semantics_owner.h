#pragma once

// One window's semantics tree. Semantics elements register their node here while mounted; the
// tree's shape (which node is whose child) follows the element tree and is worked out per node on
// demand, then kept until a node is added or removed below it. With a listener attached (a
// platform bridge), each frame ends by telling it what changed: children, names, values, states;
// focus moves are told at once. Without one the owner only keeps the map of nodes.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/widgets/semantics.h"

namespace toolkit::detail {

class Element;
class WindowView;

// Node ids are unique in the process and never reused; 0 stands for the window itself. 64 bits:
// a program that made a node every nanosecond would run out after 292 years.
using SemanticsId = std::int64_t;
inline constexpr SemanticsId kWindowNode = 0;

struct SemanticsStates {
  bool focusable = false;
  bool focused = false;
  bool enabled = true;
  bool showing = false;
  friend bool operator==(const SemanticsStates&, const SemanticsStates&) = default;
};

class SemanticsListener {
 public:
  virtual ~SemanticsListener() = default;
  virtual void childrenChanged(SemanticsId parent, const std::vector<SemanticsId>& added,
                               const std::vector<SemanticsId>& removed) = 0;
  // The node left the tree (kWindowNode: the window closed): whoever still holds it must see it
  // as gone.
  virtual void nodeRemoved(SemanticsId node) = 0;
  virtual void nameChanged(SemanticsId node) = 0;
  virtual void valueChanged(SemanticsId node) = 0;
  virtual void statesChanged(SemanticsId node, const SemanticsStates& before,
                             const SemanticsStates& now) = 0;
  virtual void focusMoved(std::optional<SemanticsId> from, std::optional<SemanticsId> to) = 0;
};

class SemanticsOwner {
 public:
  explicit SemanticsOwner(WindowView& view) : _view(view) {}
  ~SemanticsOwner();
  SemanticsOwner(const SemanticsOwner&) = delete;
  SemanticsOwner& operator=(const SemanticsOwner&) = delete;

  // ---- kept by the Semantics elements ----
  SemanticsId add(Element& element);
  void changed(SemanticsId node);
  void remove(SemanticsId node);
  // Told by the focus manager whenever focus moves.
  void focusMoved(Element* focused);

  // ---- read by bridges and the tester ----
  void setListener(SemanticsListener* listener);
  bool listening() const { return _listener != nullptr; }
  // Tells the listener what changed since the last flush; the window calls it after each frame's
  // layout.
  void flush();

  bool contains(SemanticsId node) const { return _elements.contains(node); }
  // The node's widget properties; throws std::out_of_range for a node not in the tree.
  const SemanticsProperties& properties(SemanticsId node) const;
  // Its own name, or the names of the nodes folded into it.
  std::string name(SemanticsId node) const;
  // The nodes a reader sees below `node` (kWindowNode for the window's top nodes), in reading
  // order: by where they are in the window as of the last layout, top to bottom and, within a
  // line, from the left; in tree order where that does not tell.
  const std::vector<SemanticsId>& children(SemanticsId node);
  // The node a reader sees above; kWindowNode for top nodes, nullopt for a folded or unknown one.
  std::optional<SemanticsId> parent(SemanticsId node) const;
  // Window coordinates, logical pixels, as of the last layout.
  Rect bounds(SemanticsId node) const;
  SemanticsStates states(SemanticsId node) const;
  // Runs the node's click action; false when it has none.
  bool click(SemanticsId node);
  std::optional<SemanticsId> focusedNode() const;
  // The element's own node, when it is a Semantics element.
  std::optional<SemanticsId> idOf(const Element& element) const;
  // The node a reader sees for `element`: the nearest at or above it, or the one it is folded in.
  std::optional<SemanticsId> nodeFor(const Element* element) const;

 private:
  struct Published {
    std::string name;
    std::string value;
    SemanticsStates states;
  };
  Element& elementOf(SemanticsId node) const;
  // The nearest node strictly above `element`, ignoring folding.
  std::optional<SemanticsId> nodeAbove(const Element* element) const;
  // The outermost node above `node` that folds its descendants into itself.
  std::optional<SemanticsId> foldedInto(SemanticsId node) const;
  void invalidateChildrenOf(std::optional<SemanticsId> parent);
  Published snapshot(SemanticsId node) const;
  void publishAll();

  WindowView& _view;
  std::map<SemanticsId, Element*> _elements;
  std::map<const Element*, SemanticsId> _ids;
  // Worked out on demand, and kept until a node comes or goes below it or a layout moves nodes.
  std::map<SemanticsId, std::vector<SemanticsId>> _children;

  SemanticsListener* _listener = nullptr;
  std::map<SemanticsId, Published> _published;
  std::map<SemanticsId, std::vector<SemanticsId>> _publishedChildren;
  std::set<SemanticsId> _changed;
  std::set<SemanticsId> _childrenChanged;
  std::optional<SemanticsId> _focusedNode;
};

}  // namespace toolkit::detail
