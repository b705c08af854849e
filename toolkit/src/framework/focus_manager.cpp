/*
 * Keeps the focused element of a window and tells those concerned when it changes. Tab goes
 * through moveFocus(), which picks a neighbour in tree order and hands it to requestFocus(); that
 * tells the targets, then the observers above them, then the window's listener.
 */
#include "framework/focus_manager.h"

#include <algorithm>

#include "framework/element.h"

namespace toolkit::detail {

void FocusManager::registerTarget(const FocusTarget& target) {
  // Registering again replaces the earlier entry, so an element has at most one.
  unregisterTarget(*target.element);
  _targets.push_back(target);
}

void FocusManager::unregisterTarget(Element& element) {
  std::erase_if(_targets, [&](const FocusTarget& t) { return t.element == &element; });
}

void FocusManager::registerObserver(Element& element, std::function<void(bool)> onFocusWithin) {
  _observers[&element] = std::move(onFocusWithin);
}

void FocusManager::unregisterObserver(Element& element) {
  _observers.erase(&element);
}

void FocusManager::forget(Element& element) {
  if (_focused == &element) {
    _focused = nullptr;
    if (_onMoved) _onMoved(nullptr);
  }
  unregisterTarget(element);
  unregisterObserver(element);
}

void FocusManager::requestFocus(Element& element) {
  if (_focused == &element) return;
  // Changed before anyone is told, so callbacks that ask focused() see the new element.
  Element* previous = std::exchange(_focused, &element);
  // Works on a copy because a callback may register or unregister targets.
  for (const FocusTarget& target : std::vector(_targets)) {
    if (target.element == previous && target.onFocusChange) target.onFocusChange(false);
    if (target.element == &element && target.onFocusChange) target.onFocusChange(true);
  }
  // An observer above both elements hears false and then true, and so ends up as focused.
  notifyObservers(previous, false);
  notifyObservers(&element, true);
  if (_onMoved) _onMoved(_focused);
}

bool FocusManager::isTarget(const Element& element) const {
  return std::any_of(_targets.begin(), _targets.end(),
                     [&](const FocusTarget& t) { return t.element == &element; });
}

void FocusManager::activateFocused() {
  for (const FocusTarget& target : _targets) {
    if (target.element == _focused && target.onActivate) {
      target.onActivate();
      return;
    }
  }
}

void FocusManager::notifyObservers(Element* element, bool focused) {
  for (Element* e = element; e != nullptr; e = e->parent()) {
    auto found = _observers.find(e);
    if (found != _observers.end()) {
      auto observer = found->second;
      observer(focused);
    }
  }
}

std::vector<Element*> FocusManager::tabOrder(Element& root) const {
  std::vector<Element*> order;
  std::function<void(Element&)> walk = [&](Element& element) {
    for (const FocusTarget& target : _targets) {
      if (target.element == &element) order.push_back(&element);
    }
    element.visitChildren(walk);
  };
  walk(root);
  return order;
}

void FocusManager::moveFocus(Element& root, FocusDirection direction) {
  if (_targets.empty()) return;
  const std::vector<Element*> order = tabOrder(root);
  if (order.empty()) return;
  const bool backward = direction == FocusDirection::backward;
  auto current = std::find(order.begin(), order.end(), _focused);
  std::size_t index = 0;
  if (current != order.end()) {
    const auto position = static_cast<std::size_t>(current - order.begin());
    // With three targets, forward from 2 gives 3 % 3 = 0, and backward from 0 gives (0 + 3 - 1) %
    // 3 = 2. Adding the size first keeps the unsigned value from wrapping below zero.
    index = backward ? (position + order.size() - 1) % order.size() : (position + 1) % order.size();
  } else if (backward) {
    index = order.size() - 1;
  }
  requestFocus(*order[index]);
}

}  // namespace toolkit::detail
