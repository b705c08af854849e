/*
 * Turns widget descriptions into a tree of live elements and keeps it current. inflate() creates
 * an element, hands it its widget and mounts it, which brings up everything below; later
 * descriptions come through updateChild(). A component element builds one child and passes up that
 * child's render box, while a render object element owns a box and collects the top boxes of its
 * children. markNeedsBuild() queues an element with its window, and rebuild() does the work later.
 */
#include "framework/element.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "framework/window_view.h"
#include "rendering/render_box.h"

namespace toolkit::detail {

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

// ---- Element ----

Element::~Element() = default;

void Element::mount(Element* parent, WindowView& view) {
  _parent = parent;
  _view = &view;
  _depth = parent != nullptr ? parent->_depth + 1 : 0;
  // Set before any subclass work, so that inflate() knows to unmount an element whose mounting
  // fails after this point.
  _active = true;
}

void Element::update(WidgetPtr next) {
  _widget = std::move(next);
}

void Element::unmount() {
  visitChildren([](Element& child) { child.unmount(); });
  for (InheritedElement* provider : _dependencies) provider->removeDependant(*this);
  _dependencies.clear();
  _view->forgetElement(*this);
  _active = false;
}

void Element::markNeedsBuild() {
  // A marked element is queued already. A new element starts out dirty, so a call during
  // initState() schedules nothing; the first build, which follows at once, picks up the change.
  if (!_active || _dirty) return;
  _dirty = true;
  _view->scheduleBuildFor(*this);
}

void Element::rebuild() {
  // A queued element may have been built through its parent in the meantime; it is clean by then,
  // and this call does nothing.
  if (!_active || !_dirty) return;
  performRebuild();
  _dirty = false;
}

RenderObjectElement* Element::renderParent() const {
  for (Element* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
    if (auto* owner = dynamic_cast<RenderObjectElement*>(ancestor)) return owner;
  }
  return nullptr;
}

// The parameter holds the old child until its replacement has been inflated, so their render boxes
// never share an address. ComponentElement::performRebuild() relies on that when it compares
// pointers to see whether the box changed.
std::unique_ptr<Element> Element::updateChild(std::unique_ptr<Element> child,
                                              const WidgetPtr& next) {
  if (!next) {
    if (child) child->unmount();
    return nullptr;
  }
  if (child && Widget::canUpdate(child->widget(), *next)) {
    // The same description as before means nothing above it changed: the subtree stays as it
    // is, apart from what is marked dirty inside it.
    if (child->widgetPtr() != next) child->update(next);
    return child;
  }
  if (child) child->unmount();
  return inflate(next, this, *_view);
}

std::unique_ptr<Element> Element::inflate(const WidgetPtr& widget, Element* parent,
                                          WindowView& view) {
  auto created = widget->createElement();
  // The createElement() functions below pass no widget, so it must be set before mount() reads it.
  created->_widget = widget;
  try {
    created->mount(parent, view);
  } catch (...) {
    // Whatever part of the subtree was mounted leaves the window again before it is freed.
    if (created->_active) created->unmount();
    throw;
  }
  return created;
}

const Widget* Element::dependOnType(const std::type_info& type) {
  for (Element* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
    auto* provider = dynamic_cast<InheritedElement*>(ancestor);
    if (provider == nullptr) continue;
    // The types must match exactly: a provider of a derived type is passed over. The link is then
    // kept on both sides, so that either element can cut it when it leaves.
    if (const Widget& provided = provider->widget(); typeid(provided) != type) continue;
    provider->addDependant(*this);
    _dependencies.insert(provider);
    return &provider->widget();
  }
  return nullptr;
}

// ---- ComponentElement ----

void ComponentElement::mount(Element* parent, WindowView& view) {
  Element::mount(parent, view);
  rebuild();
}

void ComponentElement::unmount() {
  Element::unmount();
}

void ComponentElement::visitChildren(const std::function<void(Element&)>& visitor) {
  if (_child) visitor(*_child);
}

void ComponentElement::performRebuild() {
  WidgetPtr built = build();
  if (!built) {
    const Widget& current = widget();
    throw std::logic_error("build() of " + typeName(typeid(current)) +
                           " returned nothing: a build must return a widget");
  }
  view().noteBuild(*this);
  const bool firstBuild = !std::exchange(_hasBuilt, true);
  RenderBox* before = renderBox();
  // When a later build swaps box A for box B, the nearest render object above still lists A and
  // must collect its children again. With no such ancestor, the window's root box is replaced
  // instead.
  auto syncParent = [&] {
    if (firstBuild || renderBox() == before) return;
    if (RenderObjectElement* owner = renderParent()) {
      owner->syncRenderChildren();
    } else {
      view().setRootRenderBox(renderBox());
    }
  };
  try {
    _child = updateChild(std::move(_child), built);
  } catch (...) {
    // The old child is gone and the new one failed: the parent must stop painting the old one.
    syncParent();
    throw;
  }
  syncParent();
}

// ---- StatelessElement ----

void StatelessElement::update(WidgetPtr next) {
  Element::update(std::move(next));
  rebuildNow();
}

WidgetPtr StatelessElement::build() {
  return static_cast<const StatelessWidget&>(widget()).build(*this);
}

// ---- StatefulElement ----

StatefulElement::StatefulElement(WidgetPtr widget) : ComponentElement(std::move(widget)) {}
StatefulElement::~StatefulElement() = default;

void StatefulElement::mount(Element* parent, WindowView& view) {
  // Made before Element::mount(): if this fails the element is still inactive, so inflate() does
  // not call unmount(), which needs a state.
  _state = static_cast<const StatefulWidget&>(widget()).createState();
  if (!_state) {
    const Widget& current = widget();
    throw std::logic_error("createState() of " + typeName(typeid(current)) + " returned nothing");
  }
  _state->_element = this;
  _state->_everMounted = true;
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): initState() runs before the first build
  Element::mount(parent, view);
  _state->initState();
  rebuild();
}

void StatefulElement::update(WidgetPtr next) {
  WidgetPtr previous = widgetPtr();
  Element::update(std::move(next));
  // The widget is already the new one and the build is still to come, so changes made in
  // didUpdateWidget() show in that same build.
  _state->didUpdateWidget(*previous);
  rebuildNow();
}

void StatefulElement::unmount() {
  // The subtree goes first and the link to the element last: dispose() can still use context(),
  // but a later setState() throws.
  ComponentElement::unmount();
  _state->dispose();
  _state->_element = nullptr;
}

WidgetPtr StatefulElement::build() {
  return _state->build(*this);
}

// ---- InheritedElement ----

void InheritedElement::update(WidgetPtr next) {
  WidgetPtr previous = widgetPtr();
  Element::update(std::move(next));
  const auto& current = static_cast<const InheritedWidget&>(widget());
  if (current.updateShouldNotify(static_cast<const InheritedWidget&>(*previous))) {
    // If child() is the same pointer as before, updateChild() leaves the subtree alone, and only
    // these marks get the dependants below rebuilt.
    for (Element* dependant : _dependants) dependant->markNeedsBuild();
  }
  rebuildNow();
}

void InheritedElement::unmount() {
  // Dependants sit below this element and are unmounted by the last call here. Cutting their links
  // first keeps them from calling back into it.
  for (Element* dependant : _dependants) dependant->_dependencies.erase(this);
  _dependants.clear();
  ComponentElement::unmount();
}

WidgetPtr InheritedElement::build() {
  return static_cast<const InheritedWidget&>(widget()).child();
}

// ---- RenderObjectElement ----

RenderObjectElement::RenderObjectElement(WidgetPtr widget) : Element(std::move(widget)) {}
RenderObjectElement::~RenderObjectElement() = default;

void RenderObjectElement::mount(Element* parent, WindowView& view) {
  Element::mount(parent, view);
  _renderObject = renderWidget().createRenderObject();
  _renderObject->attach(view);
  updateChildren();
  markClean();
}

void RenderObjectElement::update(WidgetPtr next) {
  Element::update(std::move(next));
  renderWidget().updateRenderObject(*_renderObject);
  updateChildren();
}

void RenderObjectElement::unmount() {
  Element::unmount();
  _renderObject->detach();
}

void RenderObjectElement::visitChildren(const std::function<void(Element&)>& visitor) {
  for (auto& child : _children) visitor(*child);
}

// Rebuilds the child list out of old elements where it can. With old children [A keyed, x, y] and
// new ones [x, A keyed, y], A is found by key and y by position; x gets a new element, because the
// old child at its position has a key, and its old element is unmounted at the end.
void RenderObjectElement::updateChildren() {
  std::vector<WidgetPtr> next = renderWidget().children();
  std::vector<std::unique_ptr<Element>> previous = std::move(_children);
  _children.clear();

  // Keyed children find their old element wherever it was; the others match by position.
  std::map<std::string, std::size_t> keyed;
  for (std::size_t i = 0; i < previous.size(); ++i) {
    // With duplicate keys the first old child wins. A second new child with that key finds the
    // slot already emptied and gets a fresh element.
    if (const auto& key = previous[i]->widget().key()) keyed.emplace(key->value, i);
  }
  for (std::size_t i = 0; i < next.size(); ++i) {
    std::unique_ptr<Element> match;
    if (const auto& key = next[i]->key()) {
      if (auto found = keyed.find(key->value); found != keyed.end()) {
        match = std::move(previous[found->second]);
      }
    } else if (i < previous.size() && previous[i] && !previous[i]->widget().key()) {
      match = std::move(previous[i]);
    }
    _children.push_back(updateChild(std::move(match), next[i]));
  }
  for (auto& unused : previous) {
    if (unused) unused->unmount();
  }
  syncRenderChildren();
}

void RenderObjectElement::syncRenderChildren() {
  std::vector<RenderBox*> boxes;
  boxes.reserve(_children.size());
  for (auto& child : _children) {
    if (RenderBox* box = child->renderBox()) boxes.push_back(box);
  }
  _renderObject->setChildren(std::move(boxes));
}

}  // namespace toolkit::detail

namespace toolkit {

using detail::Element;

std::unique_ptr<Element> StatelessWidget::createElement() const {
  return std::make_unique<detail::StatelessElement>(nullptr);
}
std::unique_ptr<Element> StatefulWidget::createElement() const {
  return std::make_unique<detail::StatefulElement>(nullptr);
}
std::unique_ptr<Element> InheritedWidget::createElement() const {
  return std::make_unique<detail::InheritedElement>(nullptr);
}
std::unique_ptr<Element> RenderObjectWidget::createElement() const {
  return std::make_unique<detail::RenderObjectElement>(nullptr);
}

void StateBase::setState(const std::function<void()>& change) {
  if (_element == nullptr) {
    throw std::logic_error(_everMounted
                               ? "setState() called on a state whose widget has left the tree"
                               : "setState() called on a state before the toolkit mounted it");
  }
  change();
  _element->markNeedsBuild();
}

BuildContext& StateBase::context() const {
  if (_element == nullptr) {
    throw std::logic_error("context() used on a state that is not in the tree");
  }
  return *_element;
}

}  // namespace toolkit
