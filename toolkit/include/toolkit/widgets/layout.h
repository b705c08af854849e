#pragma once

// Widgets that size and place their children: centring, padding, fixed sizes, rows, columns and
// stacks. Start with `make<Center>(child)` or `make<Column>(Column::Options{.children = {...}})`.

#include <optional>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/widget.h"

namespace toolkit {

// A wrapper whose render object lays out one child.
class SingleChildWidget : public RenderObjectWidget {
 public:
  explicit SingleChildWidget(WidgetPtr child, std::optional<Key> key = std::nullopt)
      : RenderObjectWidget(std::move(key)), _child(std::move(child)) {}
  const WidgetPtr& child() const { return _child; }
  std::vector<WidgetPtr> children() const override {
    return _child ? std::vector<WidgetPtr>{_child} : std::vector<WidgetPtr>{};
  }

 private:
  WidgetPtr _child;
};

// Places its child in its middle. As big as allowed; along an unbounded axis, as big as the child.
class Center final : public SingleChildWidget {
 public:
  explicit Center(WidgetPtr child) : SingleChildWidget(std::move(child)) {}
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox&) const override {}
};

class Padding final : public SingleChildWidget {
 public:
  Padding(EdgeInsets padding, WidgetPtr child)
      : SingleChildWidget(std::move(child)), _padding(padding) {}
  const EdgeInsets& padding() const { return _padding; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  EdgeInsets _padding;
};

// Forces a width and/or height on its child (or takes that space when it has none).
class SizedBox final : public SingleChildWidget {
 public:
  struct Options {
    std::optional<double> width;
    std::optional<double> height;
    WidgetPtr child;
  };
  explicit SizedBox(Options options)
      : SingleChildWidget(std::move(options.child)),
        _width(options.width),
        _height(options.height) {}
  std::optional<double> width() const { return _width; }
  std::optional<double> height() const { return _height; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  std::optional<double> _width;
  std::optional<double> _height;
};

enum class Axis { horizontal, vertical };
enum class MainAxisAlignment { start, center, end, spaceBetween };
enum class CrossAxisAlignment { start, center, end, stretch };
enum class MainAxisSize { min, max };

// Lays its children out in a line. Children wrapped in Expanded share the space left over.
class Flex : public RenderObjectWidget {
 public:
  // Written `Column::Options` or `Row::Options` where one is made.
  struct Options {
    std::vector<WidgetPtr> children;
    MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
    CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
    MainAxisSize mainAxisSize = MainAxisSize::max;
    double spacing = 0;  // between neighbouring children
  };

  Flex(Axis axis, Options options) : _axis(axis), _options(std::move(options)) {}
  Axis axis() const { return _axis; }
  const Options& options() const { return _options; }
  std::vector<WidgetPtr> children() const override { return _options.children; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  Axis _axis;
  Options _options;
};

class Column final : public Flex {
 public:
  explicit Column(Options options) : Flex(Axis::vertical, std::move(options)) {}
};

class Row final : public Flex {
 public:
  explicit Row(Options options) : Flex(Axis::horizontal, std::move(options)) {}
};

// Inside a Flex: takes a share of the space that the other children leave.
class Expanded final : public SingleChildWidget {
 public:
  explicit Expanded(WidgetPtr child, int flex = 1)
      : SingleChildWidget(std::move(child)), _flex(flex) {}
  int flex() const { return _flex; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  int _flex;
};

// Paints its children on top of each other; Positioned children are placed by their edges, the
// others fill the stack's top-left corner loosely.
class Stack final : public RenderObjectWidget {
 public:
  explicit Stack(std::vector<WidgetPtr> children) : _children(std::move(children)) {}
  std::vector<WidgetPtr> children() const override { return _children; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox&) const override {}

 private:
  std::vector<WidgetPtr> _children;
};

struct Position {
  std::optional<double> left;
  std::optional<double> top;
  std::optional<double> right;
  std::optional<double> bottom;
  std::optional<double> width;
  std::optional<double> height;
  friend bool operator==(const Position&, const Position&) = default;
};

class Positioned final : public SingleChildWidget {
 public:
  Positioned(Position position, WidgetPtr child, std::optional<Key> key = std::nullopt)
      : SingleChildWidget(std::move(child), std::move(key)), _position(position) {}
  const Position& position() const { return _position; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  Position _position;
};

}  // namespace toolkit
