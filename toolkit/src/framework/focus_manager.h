#pragma once

// Keyboard focus in one window: which element has it, the order Tab moves it in, and who is told
// when it moves.

#include <functional>
#include <map>
#include <vector>

namespace toolkit::detail {

class Element;

// A widget that takes keyboard focus registers one of these for as long as it is mounted.
struct FocusTarget {
  Element* element = nullptr;
  std::function<void(bool focused)> onFocusChange;
  std::function<void()> onActivate;
};

enum class FocusDirection { forward, backward };

class FocusManager {
 public:
  void registerTarget(const FocusTarget& target);
  void unregisterTarget(Element& element);
  // Told when focus enters or leaves the subtree under `element` (tooltips show on focus).
  void registerObserver(Element& element, std::function<void(bool)> onFocusWithin);
  void unregisterObserver(Element& element);
  // Drops everything known about an element that leaves the tree.
  void forget(Element& element);

  void requestFocus(Element& element);
  // Tab order is the order of the tree under `root`, and wraps around at either end.
  void moveFocus(Element& root, FocusDirection direction);
  // Enter or Space: the focused target's action.
  void activateFocused();
  Element* focused() const { return _focused; }
  bool isTarget(const Element& element) const;
  // Told of every move, after the targets and observers: the window's semantics follow focus.
  void setFocusMoved(std::function<void(Element*)> onMoved) { _onMoved = std::move(onMoved); }

 private:
  void notifyObservers(Element* element, bool focused);
  std::vector<Element*> tabOrder(Element& root) const;

  std::vector<FocusTarget> _targets;
  std::map<Element*, std::function<void(bool)>> _observers;
  Element* _focused = nullptr;
  std::function<void(Element*)> _onMoved;
};

}  // namespace toolkit::detail
