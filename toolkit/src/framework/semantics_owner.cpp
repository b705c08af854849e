/*
 * Presents the Semantics elements of a window as a smaller tree of numbered nodes and tells one
 * listener how that tree changes. Elements report through add(), changed() and remove(), which
 * mostly just note what is out of date; flush() then compares the noted nodes with what was last
 * published and sends the differences. Removals and focus moves are sent at once. The tree itself
 * is not stored: parents, names and states are worked out from the elements on request, and only
 * child lists are cached. Nodes below one that merges its descendants are folded into it.
 */
#include "framework/semantics_owner.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "foundation/uncaught_error.h"
#include "framework/element.h"
#include "framework/window_view.h"
#include "rendering/render_box.h"

namespace toolkit::detail {
namespace {

// The counter is shared by all owners in the process and starts after kWindowNode, so an id is
// never the window's and is not reused after its node is gone.
SemanticsId nextId() {
  static SemanticsId last = kWindowNode;
  return ++last;
}

const SemanticsProperties& propertiesOf(const Element& element) {
  // The cast is unchecked: only elements whose widget is a Semantics may be registered.
  return static_cast<const Semantics&>(element.widget()).properties();
}

// Sorts nodes in reading order by their bounds: lines from top to bottom, where a node whose
// vertical middle lies above the bottom of the line so far joins that line, and each line from the
// left. A stable sort keeps tree order for nodes at the same place (before the first layout, say).
void sortInReadingOrder(std::vector<SemanticsId>& nodes,
                        const std::function<Rect(SemanticsId)>& bounds) {
  struct Placed {
    SemanticsId id;
    Rect box;
    int line = 0;
  };
  std::vector<Placed> placed;
  placed.reserve(nodes.size());
  for (SemanticsId id : nodes) placed.push_back({id, bounds(id)});
  // The pass below goes through the nodes once and only ever opens a new line further down, so it
  // needs them ordered by top edge.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.box.top < b.box.top; });
  int line = 0;
  double lineBottom = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Rect& box = placed[i].box;
    const double bottom = box.top + box.height;
    // Take boxes with top and height (0, 20), (5, 20) and (22, 10). The second has its middle at
    // 15, above 20, so it joins the line and moves the bottom to 25. The third has its middle at
    // 27 and starts a new line.
    if (i > 0 && box.top + box.height / 2 >= lineBottom) {
      ++line;
      lineBottom = bottom;
    } else {
      lineBottom = i == 0 ? bottom : std::max(lineBottom, bottom);
    }
    placed[i].line = line;
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.line != b.line ? a.line < b.line : a.box.left < b.box.left;
  });
  for (std::size_t i = 0; i < placed.size(); ++i) nodes[i] = placed[i].id;
}

std::vector<SemanticsId> without(const std::vector<SemanticsId>& from,
                                 const std::vector<SemanticsId>& taken) {
  std::vector<SemanticsId> left;
  for (SemanticsId id : from) {
    if (std::find(taken.begin(), taken.end(), id) == taken.end()) left.push_back(id);
  }
  return left;
}

}  // namespace

SemanticsOwner::~SemanticsOwner() {
  // Taking away the window's node stands for everything below it; the remaining nodes are not
  // announced one by one.
  if (_listener != nullptr) _listener->nodeRemoved(kWindowNode);
}

// ---- kept by the Semantics elements ----

SemanticsId SemanticsOwner::add(Element& element) {
  const SemanticsId id = nextId();
  _elements[id] = &element;
  _ids[&element] = id;
  // The search goes up through the parents, so the element must already be linked into the tree.
  // With no node above it, it belongs to the window.
  invalidateChildrenOf(nodeAbove(&element).value_or(kWindowNode));
  if (_listener != nullptr) _changed.insert(id);
  return id;
}

void SemanticsOwner::changed(SemanticsId node) {
  if (_listener == nullptr || !contains(node)) return;
  // A node folded into another changes that one's name.
  _changed.insert(foldedInto(node).value_or(node));
}

void SemanticsOwner::remove(SemanticsId node) {
  auto found = _elements.find(node);
  if (found == _elements.end()) return;
  // Comes before the erasing below, while the element can still be looked up.
  invalidateChildrenOf(nodeAbove(found->second).value_or(kWindowNode));
  _ids.erase(found->second);
  _elements.erase(found);
  _children.erase(node);
  _changed.erase(node);
  _childrenChanged.erase(node);
  _publishedChildren.erase(node);
  if (_focusedNode == node) _focusedNode.reset();
  // A node that was added and removed between two flushes was never published, so the listener
  // hears nothing of it.
  if (_published.erase(node) != 0 && _listener != nullptr) _listener->nodeRemoved(node);
}

void SemanticsOwner::invalidateChildrenOf(std::optional<SemanticsId> parent) {
  if (!parent) return;
  _children.erase(*parent);
  if (_listener != nullptr) _childrenChanged.insert(*parent);
}

void SemanticsOwner::focusMoved(Element* focused) {
  const std::optional<SemanticsId> now = nodeFor(focused);
  // Moving between two focus targets inside one merged node ends at the same node and is not
  // reported.
  if (now == _focusedNode) return;
  const std::optional<SemanticsId> before = std::exchange(_focusedNode, now);
  if (_listener == nullptr) return;
  for (std::optional<SemanticsId> node : {before, now}) {
    // A node not published yet gets its focused state with its first snapshot in flush().
    if (!node || !_published.contains(*node)) continue;
    Published& published = _published[*node];
    const SemanticsStates current = states(*node);
    if (current != published.states) {
      _listener->statesChanged(*node, published.states, current);
      // Recorded here so that the next flush() does not report the same change again.
      published.states = current;
    }
  }
  _listener->focusMoved(before, now);
}

// ---- listening ----

void SemanticsOwner::setListener(SemanticsListener* listener) {
  _listener = listener;
  _changed.clear();
  _childrenChanged.clear();
  _published.clear();
  _publishedChildren.clear();
  // The current tree is recorded without any calls to the listener, which therefore hears only of
  // what changes from here on.
  if (_listener != nullptr) publishAll();
}

SemanticsOwner::Published SemanticsOwner::snapshot(SemanticsId node) const {
  return {name(node), properties(node).value, states(node)};
}

void SemanticsOwner::publishAll() {
  for (const auto& [id, element] : _elements) _published[id] = snapshot(id);
  _publishedChildren[kWindowNode] = children(kWindowNode);
  for (const auto& [id, element] : _elements) _publishedChildren[id] = children(id);
}

void SemanticsOwner::flush() {
  // The layout may have moved nodes, and with them the reading order.
  _children.clear();
  if (_listener == nullptr) return;
  // Children first, so that a reader told of a new node can already find it.
  for (SemanticsId parent : std::exchange(_childrenChanged, {})) {
    if (parent != kWindowNode && !contains(parent)) continue;
    const std::vector<SemanticsId>& now = children(parent);
    std::vector<SemanticsId>& before = _publishedChildren[parent];
    const auto added = without(now, before);
    const auto removed = without(before, now);
    before = now;
    // A list that was only reordered has nothing added or removed: the new order is recorded, but
    // no call is made.
    if (!added.empty() || !removed.empty()) _listener->childrenChanged(parent, added, removed);
  }
  for (SemanticsId node : std::exchange(_changed, {})) {
    if (!contains(node)) continue;
    const Published now = snapshot(node);
    auto found = _published.find(node);
    // A new node has no earlier values to compare with. Its arrival was told through its parent's
    // children, so this only records the starting point.
    if (found == _published.end()) {
      _published[node] = now;
      continue;
    }
    const Published before = std::exchange(found->second, now);
    if (now.name != before.name) _listener->nameChanged(node);
    if (now.value != before.value) _listener->valueChanged(node);
    if (now.states != before.states) _listener->statesChanged(node, before.states, now.states);
  }
}

// ---- reading ----

Element& SemanticsOwner::elementOf(SemanticsId node) const {
  auto found = _elements.find(node);
  // The window's node has no element and ends up here as well, so callers must handle kWindowNode
  // themselves.
  if (found == _elements.end()) {
    throw std::out_of_range("semantics node " + std::to_string(node) + " is not in the tree");
  }
  return *found->second;
}

const SemanticsProperties& SemanticsOwner::properties(SemanticsId node) const {
  return propertiesOf(elementOf(node));
}

std::optional<SemanticsId> SemanticsOwner::nodeAbove(const Element* element) const {
  for (Element* e = element->parent(); e != nullptr; e = e->parent()) {
    auto found = _ids.find(e);
    if (found != _ids.end()) return found->second;
  }
  return std::nullopt;
}

std::optional<SemanticsId> SemanticsOwner::foldedInto(SemanticsId node) const {
  std::optional<SemanticsId> outermost;
  for (auto above = nodeAbove(&elementOf(node)); above; above = nodeAbove(&elementOf(*above))) {
    // The search goes on after a match because the outermost merging node wins: if M1 merges and
    // contains M2, which merges too, a node inside M2 is folded into M1.
    if (properties(*above).mergeDescendants) outermost = above;
  }
  return outermost;
}

std::optional<SemanticsId> SemanticsOwner::idOf(const Element& element) const {
  auto found = _ids.find(&element);
  return found != _ids.end() ? std::optional(found->second) : std::nullopt;
}

std::optional<SemanticsId> SemanticsOwner::nodeFor(const Element* element) const {
  if (element == nullptr) return std::nullopt;
  auto own = _ids.find(element);
  const std::optional<SemanticsId> nearest =
      own != _ids.end() ? std::optional(own->second) : nodeAbove(element);
  if (!nearest) return std::nullopt;
  return foldedInto(*nearest).value_or(*nearest);
}

std::string SemanticsOwner::name(SemanticsId node) const {
  const SemanticsProperties& own = properties(node);
  // A name of its own always wins. Otherwise a merging node joins the names below it in tree
  // order, so "Save" and "Draft" become "Save Draft".
  if (!own.name.empty() || !own.mergeDescendants) return own.name;
  std::string joined;
  std::function<void(Element&)> walk = [&](Element& element) {
    auto found = _ids.find(&element);
    if (found != _ids.end() && found->second != node) {
      // Reads the plain property rather than calling name(): for a nested merging node, name()
      // would join parts that this walk also visits, and they would appear twice.
      const std::string& part = properties(found->second).name;
      if (!part.empty()) joined += (joined.empty() ? "" : " ") + part;
    }
    element.visitChildren(walk);
  };
  walk(elementOf(node));
  return joined;
}

const std::vector<SemanticsId>& SemanticsOwner::children(SemanticsId node) {
  auto cached = _children.find(node);
  if (cached != _children.end()) return cached->second;
  std::vector<SemanticsId> found;
  Element* top = node == kWindowNode ? _view.rootElement() : &elementOf(node);
  // A merging node reports no children, since those below it are folded into it.
  if (top != nullptr && (node == kWindowNode || !properties(node).mergeDescendants)) {
    std::function<void(Element&)> walk = [&](Element& element) {
      auto id = _ids.find(&element);
      if (id != _ids.end() && &element != top) {
        found.push_back(id->second);
        // Nodes further down belong to the one just found, so the walk stops at it.
        return;
      }
      element.visitChildren(walk);
    };
    walk(*top);
  }
  sortInReadingOrder(found, [this](SemanticsId id) { return bounds(id); });
  // The reference points into the cache and holds only until this entry is dropped, by flush() or
  // by a change to the node's children.
  return _children[node] = std::move(found);
}

std::optional<SemanticsId> SemanticsOwner::parent(SemanticsId node) const {
  if (!contains(node) || foldedInto(node)) return std::nullopt;
  return nodeAbove(&elementOf(node)).value_or(kWindowNode);
}

Rect SemanticsOwner::bounds(SemanticsId node) const {
  if (node == kWindowNode) return Rect::fromOffsetSize({}, _view.host().logicalSize());
  const RenderBox* box = elementOf(node).renderBox();
  // Without a render box the node gets an empty rectangle, which still lets it be sorted among its
  // siblings.
  return box != nullptr ? box->globalRect() : Rect{};
}

SemanticsStates SemanticsOwner::states(SemanticsId node) const {
  Element& top = elementOf(node);
  const SemanticsProperties& own = propertiesOf(top);
  SemanticsStates states;
  // Only a push button counts as disabled for lack of an onClick; nodes with other roles are
  // enabled regardless.
  states.enabled = own.role != SemanticsRole::pushButton || static_cast<bool>(own.onClick);
  const RenderBox* box = top.renderBox();
  states.showing =
      box != nullptr && box->view() != nullptr && box->size().width > 0 && box->size().height > 0;
  states.focused = _focusedNode == node;
  // Focusable when a focus target is its own: below it, but not inside a node of its own.
  std::function<void(Element&)> walk = [&](Element& element) {
    if (states.focusable) return;
    // A target inside another node makes that node focusable, not this one, unless this one merges
    // its descendants.
    if (&element != &top && _ids.contains(&element) && !own.mergeDescendants) return;
    states.focusable = _view.focus().isTarget(element);
    element.visitChildren(walk);
  };
  walk(top);
  return states;
}

bool SemanticsOwner::click(SemanticsId node) {
  // Copied because the action may rebuild the tree and replace the widget that holds it. The
  // result says that there was an action, even if it threw.
  const std::function<void()> action = properties(node).onClick;
  if (!action) return false;
  try {
    action();
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
  return true;
}

std::optional<SemanticsId> SemanticsOwner::focusedNode() const {
  return _focusedNode;
}

}  // namespace toolkit::detail
