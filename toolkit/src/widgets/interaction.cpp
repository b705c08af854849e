/*
 * Ties the interactive widgets to what carries out their work. Gesture and mouse widgets hand
 * their callbacks to render boxes, while focus and title each use a State that acts on the
 * window's view and builds to the child alone.
 */
#include "toolkit/widgets/interaction.h"

#include "framework/element.h"
#include "framework/window_view.h"
#include "rendering/gesture_boxes.h"

namespace toolkit {

using detail::RenderBox;

namespace {

detail::RenderMouseRegion::Callbacks toCallbacks(const MouseHandlers& handlers) {
  return {handlers.onEnter, handlers.onExit,
          handlers.cursor == MouseCursor::click ? detail::Cursor::hand : detail::Cursor::arrow};
}

class FocusState final : public State<Focus> {
 public:
  WidgetPtr build(BuildContext&) override { return widget().child(); }

 protected:
  void initState() override { registerTarget(); }
  // Registered again because the target carries handlers from the widget, and an update may bring
  // new ones.
  void didUpdateWidget(const Widget&) override { registerTarget(); }
  // The target holds a plain pointer to the element, so it has to leave the view before the
  // element goes.
  void dispose() override {
    context().element().view().focus().unregisterTarget(context().element());
  }

 private:
  void registerTarget() {
    detail::Element& element = context().element();
    element.view().focus().registerTarget(
        {&element, widget().handlers().onFocusChange, widget().handlers().onActivate});
  }
};

class TitleState final : public State<Title> {
 public:
  WidgetPtr build(BuildContext& context) override {
    // Set during build, so a rebuild with a new title reaches the window too.
    context.element().view().setTitle(widget().title());
    return widget().child();
  }
};

}  // namespace

std::unique_ptr<RenderBox> GestureDetector::createRenderObject() const {
  return std::make_unique<detail::RenderGestureBox>(_handlers);
}
void GestureDetector::updateRenderObject(RenderBox& box) const {
  // The cast relies on createRenderObject() above having made this box.
  static_cast<detail::RenderGestureBox&>(box).setCallbacks(_handlers);
}

std::unique_ptr<RenderBox> MouseRegion::createRenderObject() const {
  return std::make_unique<detail::RenderMouseRegion>(toCallbacks(_handlers));
}
void MouseRegion::updateRenderObject(RenderBox& box) const {
  static_cast<detail::RenderMouseRegion&>(box).setCallbacks(toCallbacks(_handlers));
}

std::unique_ptr<StateBase> Focus::createState() const {
  return std::make_unique<FocusState>();
}
std::unique_ptr<StateBase> Title::createState() const {
  return std::make_unique<TitleState>();
}

}  // namespace toolkit
