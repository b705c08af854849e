#pragma once

// Widgets that take input: presses, the pointer, keyboard focus. Start with
// `make<GestureDetector>(...)` around what is to be pressed; the Material buttons use these.

#include <functional>
#include <string>

#include "toolkit/geometry.h"
#include "toolkit/widgets/layout.h"

namespace toolkit {

struct GestureHandlers {
  std::function<void(Offset local)> onTapDown;
  std::function<void()> onTapUp;
  std::function<void()> onTap;
  std::function<void()> onTapCancel;
  std::function<void()> onLongPress;
  std::function<void()> onLongPressEnd;
};

// Recognises presses on its child: a tap is a press released over the child; a long press is one
// held for half a second.
class GestureDetector final : public SingleChildWidget {
 public:
  GestureDetector(GestureHandlers handlers, WidgetPtr child)
      : SingleChildWidget(std::move(child)), _handlers(std::move(handlers)) {}
  const GestureHandlers& handlers() const { return _handlers; }
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  GestureHandlers _handlers;
};

enum class MouseCursor { basic, click };

struct MouseHandlers {
  std::function<void()> onEnter;
  std::function<void()> onExit;
  MouseCursor cursor = MouseCursor::basic;
};

// Reports the pointer entering and leaving its child, and shows a cursor over it.
class MouseRegion final : public SingleChildWidget {
 public:
  MouseRegion(MouseHandlers handlers, WidgetPtr child)
      : SingleChildWidget(std::move(child)), _handlers(std::move(handlers)) {}
  std::unique_ptr<detail::RenderBox> createRenderObject() const override;
  void updateRenderObject(detail::RenderBox& box) const override;

 private:
  MouseHandlers _handlers;
};

struct FocusHandlers {
  std::function<void(bool focused)> onFocusChange;
  // Enter or Space while focused.
  std::function<void()> onActivate;
};

// Makes its child reachable with Tab, in tree order.
class Focus final : public StatefulWidget {
 public:
  Focus(FocusHandlers handlers, WidgetPtr child)
      : _handlers(std::move(handlers)), _child(std::move(child)) {}
  const FocusHandlers& handlers() const { return _handlers; }
  const WidgetPtr& child() const { return _child; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  FocusHandlers _handlers;
  WidgetPtr _child;
};

// Names the window it is in.
class Title final : public StatefulWidget {
 public:
  Title(std::string title, WidgetPtr child) : _title(std::move(title)), _child(std::move(child)) {}
  const std::string& title() const { return _title; }
  const WidgetPtr& child() const { return _child; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  std::string _title;
  WidgetPtr _child;
};

}  // namespace toolkit
