#pragma once

// Widgets are immutable descriptions of part of a window. The toolkit keeps a retained tree of
// elements that matches each new description with the previous one by type and key, keeps state
// objects across rebuilds and turns the descriptions into laid-out, painted render objects. Start
// by deriving from `StatelessWidget`, or from `StatefulWidget` with a `State<...>` whose
// `setState()` changes what `build()` returns.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace toolkit {

namespace detail {
class Element;
class StatefulElement;
class RenderBox;
class WindowView;
}  // namespace detail

class Widget;
using WidgetPtr = std::shared_ptr<const Widget>;

// Makes a widget description: `make<Text>("Hello")`.
template <typename W, typename... Args>
std::shared_ptr<const W> make(Args&&... args) {
  return std::make_shared<const W>(std::forward<Args>(args)...);
}

// Tells apart siblings of the same type, so that reordering keeps each one's state.
struct Key {
  std::string value;
  friend bool operator==(const Key&, const Key&) = default;
};

class Widget {
 public:
  explicit Widget(std::optional<Key> key = std::nullopt) : _key(std::move(key)) {}
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  const std::optional<Key>& key() const { return _key; }

  // Whether an element showing `previous` can show `next` instead of being replaced.
  static bool canUpdate(const Widget& previous, const Widget& next) {
    return typeid(previous) == typeid(next) && previous.key() == next.key();
  }

  virtual std::unique_ptr<detail::Element> createElement() const = 0;

 private:
  std::optional<Key> _key;
};

// What a build operation knows about where it is in the tree.
class BuildContext {
 public:
  virtual ~BuildContext() = default;

  // The nearest enclosing widget of type W that rebuilds its dependants when it changes, or
  // nullptr. The calling element is rebuilt whenever that widget is replaced by a different one.
  template <typename W>
  const W* dependOn() {
    return static_cast<const W*>(dependOnType(typeid(W)));
  }

  virtual const Widget& widget() const = 0;
  virtual detail::Element& element() = 0;

 protected:
  virtual const Widget* dependOnType(const std::type_info& type) = 0;
};

class StatelessWidget : public Widget {
 public:
  using Widget::Widget;
  virtual WidgetPtr build(BuildContext& context) const = 0;
  std::unique_ptr<detail::Element> createElement() const override;
};

// The mutable half of a stateful widget: created once by the toolkit when the widget first
// appears, kept while widgets of the same type and key replace it, and asked to build again after
// each setState.
class StateBase : public std::enable_shared_from_this<StateBase> {
 public:
  virtual ~StateBase() = default;
  StateBase() = default;
  StateBase(const StateBase&) = delete;
  StateBase& operator=(const StateBase&) = delete;

  virtual WidgetPtr build(BuildContext& context) = 0;

  // Runs `change` at once, then marks this state for rebuild on the next frame. Calling it on a
  // state that has left the tree is a mistake and throws std::logic_error. Work that outlives a
  // callback (a task awaiting something) keeps the state alive with shared_from_this().
  void setState(const std::function<void()>& change);

  bool mounted() const { return _element != nullptr; }
  BuildContext& context() const;

 protected:
  virtual void initState() {}
  virtual void didUpdateWidget(const Widget& /*previous*/) {}
  virtual void dispose() {}

 private:
  friend class detail::StatefulElement;
  detail::StatefulElement* _element = nullptr;
  bool _everMounted = false;
};

class StatefulWidget : public Widget {
 public:
  using Widget::Widget;
  virtual std::unique_ptr<StateBase> createState() const = 0;
  std::unique_ptr<detail::Element> createElement() const override;
};

// Typed access to the widget a state belongs to; it changes when the parent rebuilds.
template <typename W>
class State : public StateBase {
 public:
  const W& widget() const { return static_cast<const W&>(context().widget()); }
};

// Shares data with a subtree; dependants rebuild when it is replaced by one that differs.
class InheritedWidget : public Widget {
 public:
  InheritedWidget(WidgetPtr child, std::optional<Key> key = std::nullopt)
      : Widget(std::move(key)), _child(std::move(child)) {}
  const WidgetPtr& child() const { return _child; }
  virtual bool updateShouldNotify(const InheritedWidget& previous) const = 0;
  std::unique_ptr<detail::Element> createElement() const override;

 private:
  WidgetPtr _child;
};

// A widget that makes a render object: the leaves of the tree that lay out and paint.
class RenderObjectWidget : public Widget {
 public:
  using Widget::Widget;
  virtual std::unique_ptr<detail::RenderBox> createRenderObject() const = 0;
  virtual void updateRenderObject(detail::RenderBox& renderObject) const = 0;
  // Children in paint order; empty for leaves.
  virtual std::vector<WidgetPtr> children() const { return {}; }
  std::unique_ptr<detail::Element> createElement() const override;
};

}  // namespace toolkit
