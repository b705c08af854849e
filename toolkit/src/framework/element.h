#pragma once

// The retained tree. Each element shows one widget description, keeps its children, and is
// updated in place when a new description of the same type and key arrives.

#include <memory>
#include <set>
#include <vector>

#include "toolkit/widget.h"

namespace toolkit::detail {

class RenderBox;
class RenderObjectElement;
class InheritedElement;
class WindowView;

class Element : public BuildContext {
 public:
  ~Element() override;

  const Widget& widget() const override { return *_widget; }
  const WidgetPtr& widgetPtr() const { return _widget; }
  Element& element() override { return *this; }
  Element* parent() const { return _parent; }
  WindowView& view() const { return *_view; }
  int depth() const { return _depth; }
  bool active() const { return _active; }
  bool dirty() const { return _dirty; }

  virtual void mount(Element* parent, WindowView& view);
  // Shows `next`, which Widget::canUpdate accepts in place of the current widget.
  virtual void update(WidgetPtr next);
  virtual void unmount();
  virtual void visitChildren(const std::function<void(Element&)>& visitor) = 0;

  void markNeedsBuild();
  // Rebuilds if marked; called by the window in depth order.
  void rebuild();

  // The render object this element contributes to its parent's render children: its own, or its
  // only child's.
  virtual RenderBox* renderBox() = 0;
  // The nearest ancestor that owns a render object, whose children must be refreshed when this
  // subtree's top render object changes.
  RenderObjectElement* renderParent() const;

  // Brings `child` (may be null) in line with `next` (may be null): updates it in place, replaces
  // it, removes it or creates it. Returns the element that now shows `next`.
  std::unique_ptr<Element> updateChild(std::unique_ptr<Element> child, const WidgetPtr& next);

  // Makes and mounts the element for `widget` under `parent` (null for a window's root).
  static std::unique_ptr<Element> inflate(const WidgetPtr& widget, Element* parent,
                                          WindowView& view);

 protected:
  explicit Element(WidgetPtr widget) : _widget(std::move(widget)) {}

  virtual void performRebuild() {}
  // Rebuilds now, without waiting for the frame: used when the parent hands over a new widget.
  void rebuildNow() {
    _dirty = true;
    rebuild();
  }
  void markClean() { _dirty = false; }
  const Widget* dependOnType(const std::type_info& type) override;

 private:
  friend class InheritedElement;
  WidgetPtr _widget;
  Element* _parent = nullptr;
  WindowView* _view = nullptr;
  int _depth = 0;
  bool _active = false;
  bool _dirty = true;
  std::set<InheritedElement*> _dependencies;
};

// Elements that build one child from their widget or state.
class ComponentElement : public Element {
 public:
  explicit ComponentElement(WidgetPtr widget) : Element(std::move(widget)) {}
  void mount(Element* parent, WindowView& view) override;
  void unmount() override;
  void visitChildren(const std::function<void(Element&)>& visitor) override;
  RenderBox* renderBox() override { return _child ? _child->renderBox() : nullptr; }

 protected:
  virtual WidgetPtr build() = 0;
  void performRebuild() override;

 private:
  std::unique_ptr<Element> _child;
  bool _hasBuilt = false;  // the first build is synced by the parent that mounts this element
};

class StatelessElement final : public ComponentElement {
 public:
  explicit StatelessElement(WidgetPtr widget) : ComponentElement(std::move(widget)) {}
  void update(WidgetPtr next) override;

 protected:
  WidgetPtr build() override;
};

class StatefulElement final : public ComponentElement {
 public:
  explicit StatefulElement(WidgetPtr widget);
  ~StatefulElement() override;
  void mount(Element* parent, WindowView& view) override;
  void update(WidgetPtr next) override;
  void unmount() override;
  StateBase& state() { return *_state; }

 protected:
  WidgetPtr build() override;

 private:
  std::shared_ptr<StateBase> _state;
};

class InheritedElement final : public ComponentElement {
 public:
  explicit InheritedElement(WidgetPtr widget) : ComponentElement(std::move(widget)) {}
  void update(WidgetPtr next) override;
  void unmount() override;
  void addDependant(Element& dependant) { _dependants.insert(&dependant); }
  void removeDependant(Element& dependant) { _dependants.erase(&dependant); }

 protected:
  WidgetPtr build() override;

 private:
  std::set<Element*> _dependants;
};

// Owns a render object and the elements of its children.
class RenderObjectElement final : public Element {
 public:
  explicit RenderObjectElement(WidgetPtr widget);
  ~RenderObjectElement() override;
  void mount(Element* parent, WindowView& view) override;
  void update(WidgetPtr next) override;
  void unmount() override;
  void visitChildren(const std::function<void(Element&)>& visitor) override;
  RenderBox* renderBox() override { return _renderObject.get(); }

  // Hands the render object the current top render objects of its child elements.
  void syncRenderChildren();

 private:
  void updateChildren();
  const RenderObjectWidget& renderWidget() const {
    return static_cast<const RenderObjectWidget&>(widget());
  }

  std::unique_ptr<RenderBox> _renderObject;
  std::vector<std::unique_ptr<Element>> _children;
};

// A readable name for a widget type in error messages.
std::string typeName(const std::type_info& type);

}  // namespace toolkit::detail
