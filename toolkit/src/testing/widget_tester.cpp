/*
 * Drives a widget tree without a screen: it opens windows on a headless host, feeds them pointer,
 * key and scroll events and reads back texts, boxes, semantics and frames. Input goes to the
 * newest window's view and is followed by pump(), which moves time on, draws frames and throws the
 * first error recorded. Finders are resolved by walking the element tree afresh on each call, so
 * nothing found is kept between calls. pumpWidget() must come first, because view() throws without
 * a window.
 */
#include "toolkit/testing/widget_tester.h"

#include <set>
#include <sstream>
#include <stdexcept>

#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/element.h"
#include "framework/window_view.h"
#include "host/headless/headless_host.h"
#include "rendering/render_box.h"
#include "testing/surface_image.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/scroll_box.h"
#include "widgets/overlay_root.h"

namespace toolkit::testing {

using detail::BindingAccess;
using detail::Element;
using detail::WindowView;

struct WidgetTester::Impl {
  // Borrowed: ownership of the host passes to BindingAccess::install() in the constructor.
  detail::HeadlessHost* host = nullptr;
  Binding* binding = nullptr;
  Offset pointer{-1, -1};
  std::vector<std::exception_ptr> errors;
  foundation::UncaughtErrorHandler previousHandler;
};

WidgetTester::WidgetTester(Size windowSize, double scale) : _impl(std::make_unique<Impl>()) {
  auto host = std::make_unique<detail::HeadlessHost>(windowSize, scale);
  _impl->host = host.get();
  _impl->binding = &BindingAccess::install(std::move(host));
  // The handler holds a plain pointer to the Impl, so the destructor must put the former one back
  // before the Impl goes.
  _impl->previousHandler = foundation::setUncaughtErrorHandler(
      [impl = _impl.get()](const std::exception_ptr& error) { impl->errors.push_back(error); });
}

WidgetTester::~WidgetTester() {
  // The recording handler is still in place here, so an error reported while the binding goes down
  // reaches this tester and not the former handler.
  BindingAccess::uninstall();
  foundation::setUncaughtErrorHandler(std::move(_impl->previousHandler));
}

std::vector<std::string> WidgetTester::takeReportedErrors() {
  std::vector<std::string> messages;
  for (const auto& error : _impl->errors) messages.push_back(foundation::describeError(error));
  // Emptied, so that the next pump() does not throw what has been handed out here.
  _impl->errors.clear();
  return messages;
}

void WidgetTester::rethrowReportedError() {
  if (_impl->errors.empty()) return;
  // Copied before the list is cleared; the errors after the first are dropped with it.
  auto first = _impl->errors.front();
  _impl->errors.clear();
  std::rethrow_exception(first);
}

Binding& WidgetTester::binding() {
  return *_impl->binding;
}
foundation::VirtualClock& WidgetTester::clock() {
  return _impl->host->clock();
}

WindowView& WidgetTester::view() const {
  // The window with the highest id wins, so input and finders go to that one when several are
  // open.
  WindowView* latest = nullptr;
  BindingAccess::forEachView(*_impl->binding, [&](WindowView& v) {
    if (latest == nullptr || v.id() > latest->id()) latest = &v;
  });
  if (latest == nullptr) throw std::logic_error("the tester has no window: call pumpWidget first");
  return *latest;
}

void WidgetTester::pumpWidget(WidgetPtr root) {
  // Ids are gathered first, so that no window closes while the views are being visited.
  std::vector<WindowId> open;
  BindingAccess::forEachView(*_impl->binding, [&](WindowView& v) { open.push_back(v.id()); });
  for (WindowId id : open) _impl->binding->closeWindow(id);
  _impl->binding->openWindow(std::move(root), WindowOptions{.size = _impl->host->windowSize()});
  pump();
}

void WidgetTester::pump(std::chrono::milliseconds elapsed) {
  _impl->host->manualLoop().advance(elapsed);
  BindingAccess::drawScheduledFrames(*_impl->binding);
  _impl->host->manualLoop().runUntilIdle();
  // Comes last, so that errors recorded in any of the steps above come out of this call.
  rethrowReportedError();
}

void WidgetTester::pumpAndSettle() {
  using namespace std::chrono_literals;
  // 625 frames of 16 ms make 10 seconds. A tree already at rest returns without a single pump.
  for (int frame = 0; frame < 625; ++frame) {
    bool busy = false;
    BindingAccess::forEachView(*_impl->binding, [&](WindowView& v) {
      busy = busy || v.animating() || v.frameScheduled();
    });
    if (!busy) return;
    pump(16ms);
  }
  throw std::runtime_error("pumpAndSettle: still animating after ten seconds");
}

void WidgetTester::rebuildEverything() {
  std::function<void(Element&)> mark = [&](Element& element) {
    element.markNeedsBuild();
    element.visitChildren(mark);
  };
  mark(*view().rootElement());
  pump();
}

void WidgetTester::runUntilIdle() {
  _impl->binding->run();
}

// Walks depth first, parents before children, and makes no more visits once `visit` returns false.
// Window scope takes in the whole tree, the overlay included; overlay scope takes in only overlay
// layers and what lies beneath them.
void WidgetTester::visitScope(const Finder& finder,
                              const std::function<bool(Element&)>& visit) const {
  bool going = true;
  bool inScope = finder.scope == FinderScope::window;
  std::function<void(Element&)> walk = [&](Element& element) {
    if (!going) return;
    // Only the layer that switched inScope on switches it off again; one nested inside finds it
    // set and leaves it alone.
    const bool entersOverlay = !inScope && detail::isOverlayLayer(element.widget());
    if (entersOverlay) inScope = true;
    if (inScope) going = visit(element);
    element.visitChildren(walk);
    if (entersOverlay) inScope = false;
  };
  walk(*view().rootElement());
}

bool WidgetTester::matches(const Finder& finder, Element& element) {
  return finder.matchesElement ? finder.matchesElement(element) : finder.matches(element.widget());
}

Element* WidgetTester::find(const Finder& finder) const {
  Element* found = nullptr;
  visitScope(finder, [&](Element& element) {
    // Returning false stops the walk, so the first match in tree order is the one found.
    if (matches(finder, element)) found = &element;
    return found == nullptr;
  });
  return found;
}

const Widget& WidgetTester::widgetOf(const Finder& finder) const {
  Element* element = find(finder);
  if (element == nullptr) throw std::runtime_error("found no " + finder.description);
  return element->widget();
}

std::size_t WidgetTester::count(const Finder& finder) const {
  std::size_t matches = 0;
  visitScope(finder, [&](Element& element) {
    // The qualified name is needed because the local counter hides the method.
    if (WidgetTester::matches(finder, element)) ++matches;
    return true;
  });
  return matches;
}

Rect WidgetTester::rectOf(const Finder& finder) const {
  Element* element = find(finder);
  if (element == nullptr) throw std::runtime_error("found no " + finder.description);
  detail::RenderBox* box = element->renderBox();
  if (box == nullptr) throw std::runtime_error(finder.description + " has no box on screen");
  return box->globalRect();
}

// Takes no finder and so no scope: the texts of the whole tree are listed in tree order, overlay
// included.
std::vector<std::string> WidgetTester::texts() const {
  std::vector<std::string> result;
  std::function<void(Element&)> walk = [&](Element& element) {
    if (const auto* paragraph = dynamic_cast<const Paragraph*>(&element.widget())) {
      result.push_back(paragraph->text());
    }
    element.visitChildren(walk);
  };
  walk(*view().rootElement());
  return result;
}

std::string WidgetTester::windowTitle() const {
  // The casts to HeadlessWindow rest on the constructor having installed a HeadlessHost.
  return static_cast<detail::HeadlessWindow&>(view().host()).title();
}

bool WidgetTester::showsHandCursor() const {
  return static_cast<detail::HeadlessWindow&>(view().host()).cursor() == detail::Cursor::hand;
}

std::vector<Rect> WidgetTester::lastDamage() const {
  return view().lastDamage();
}

std::vector<std::vector<Rect>> WidgetTester::takePresents() {
  // Presents come in device pixels: at scale 2, a width of 20 becomes 10 logical units.
  const double scale = view().host().scale();
  std::vector<std::vector<Rect>> presents =
      static_cast<detail::HeadlessWindow&>(view().host()).takePresents();
  for (std::vector<Rect>& rects : presents) {
    for (Rect& rect : rects)
      rect = {rect.left / scale, rect.top / scale, rect.width / scale, rect.height / scale};
  }
  return presents;
}

std::vector<Rect> WidgetTester::takePaintedRects() {
  std::vector<Rect> rects;
  for (const std::vector<Rect>& present : takePresents())
    rects.insert(rects.end(), present.begin(), present.end());
  return rects;
}

void WidgetTester::tap(const Finder& finder) {
  // The point is fixed before the press, so the release lands there even if the press moves the
  // widget.
  const Offset at = rectOf(finder).center();
  pressDown(at);
  release(at);
}

void WidgetTester::longPress(const Finder& finder) {
  using namespace std::chrono_literals;
  const Offset at = rectOf(finder).center();
  pressDown(at);
  // The 600 ms are advanced by hand between press and release, so the button counts as held for
  // that long.
  pump(600ms);
  release(at);
}

void WidgetTester::hover(const Finder& finder) {
  _impl->pointer = rectOf(finder).center();
  view().handlePointer({detail::PointerKind::move, _impl->pointer});
  pump();
}

void WidgetTester::scroll(const Finder& finder, int notches) {
  // Puts the pointer over the target first, as handleScroll() is given no position.
  hover(finder);
  view().handleScroll(notches * ScrollBox::kWheelStep);
  pump();
}

void WidgetTester::moveMouseAway() {
  view().handlePointer({detail::PointerKind::leave, {}});
  pump();
}

void WidgetTester::pressDown(Offset position) {
  // The move comes first so that the view has the pointer in place before the button goes down.
  view().handlePointer({detail::PointerKind::move, position});
  view().handlePointer({detail::PointerKind::down, position});
  pump();
}

void WidgetTester::release(Offset position) {
  view().handlePointer({detail::PointerKind::up, position});
  pump();
}

// All three events arrive before the one pump, so no frame is drawn between press and release as
// happens in tap().
void WidgetTester::click(Offset position) {
  view().handlePointer({detail::PointerKind::move, position});
  view().handlePointer({detail::PointerKind::down, position});
  view().handlePointer({detail::PointerKind::up, position});
  pump();
}

void WidgetTester::pressTab() {
  view().handleKey({detail::KeyName::tab});
  pump();
}

void WidgetTester::pressShiftTab() {
  view().handleKey({.key = detail::KeyName::tab, .shift = true});
  pump();
}

void WidgetTester::pressEnter() {
  view().handleKey({detail::KeyName::enter});
  pump();
}

void WidgetTester::pressSpace() {
  view().handleKey({detail::KeyName::space});
  pump();
}

void WidgetTester::resize(Size logicalSize) {
  // As the user resizes it: the window takes the size, and the view hears of it.
  view().host().resize(logicalSize, {});
  view().handleResize();
  pump();
}

// Clicks through the semantics node, with no pointer event, and throws when there is no node or it
// refuses the click.
void WidgetTester::performClick(const Finder& finder) {
  Element* element = find(finder);
  if (element == nullptr) throw std::runtime_error("found no " + finder.description);
  detail::SemanticsOwner& semantics = view().semantics();
  const auto node = semantics.nodeFor(element);
  if (!node || !semantics.click(*node)) {
    throw std::runtime_error(finder.description + " offers no click action");
  }
  pump();
}

std::vector<std::string> WidgetTester::semanticsProblems() const {
  detail::SemanticsOwner& semantics = view().semantics();
  std::vector<std::string> problems;
  // A control is a Focus and a GestureDetector under one node: each node is judged once.
  std::set<detail::SemanticsId> judged;
  std::function<void(Element&)> walk = [&](Element& element) {
    const auto* gestures = dynamic_cast<const GestureDetector*>(&element.widget());
    const bool interactive =
        view().focus().isTarget(element) || (gestures != nullptr && gestures->handlers().onTap);
    const auto node = semantics.nodeFor(&element);
    // insert() reports false for a node seen before, so the second element of a control is passed
    // over. Interactive elements without a node are each reported.
    if (interactive && (!node || judged.insert(*node).second)) {
      const Rect at = element.renderBox() != nullptr ? element.renderBox()->globalRect() : Rect{};
      const Widget& widget = element.widget();
      std::ostringstream where;
      where << detail::typeName(typeid(widget)) << " at (" << at.left << ", " << at.top << ")";
      // An element yields one problem at most: a missing node hides a wrong role, and a wrong role
      // hides a missing name.
      if (!node) {
        problems.push_back(where.str() + " takes input but has no semantics node");
      } else if (semantics.properties(*node).role != SemanticsRole::pushButton) {
        problems.push_back(where.str() + " takes input but is read as a " +
                           roleName(semantics.properties(*node).role));
      } else if (semantics.name(*node).empty()) {
        problems.push_back(where.str() + " is a push button without a name");
      }
    }
    element.visitChildren(walk);
  };
  walk(*view().rootElement());
  return problems;
}

void WidgetTester::checkSemantics() const {
  const std::vector<std::string> problems = semanticsProblems();
  if (problems.empty()) return;
  std::string message = "a reader cannot use this window:";
  for (const std::string& problem : problems) message += "\n  " + problem;
  throw std::runtime_error(message);
}

Image WidgetTester::capture() const {
  return imageOf(view().host().frameSurface());
}

GoldenResult WidgetTester::matchesGolden(const std::string& path, int channelTolerance,
                                         std::size_t allowedPixels) const {
  // Compares the frame as it stands: no pump runs here, so changes must be drawn beforehand.
  return matchGolden(capture(), path, channelTolerance, allowedPixels);
}

// Returns the first state in tree order that fits, or throws. The state stays with its element, so
// the reference is not for keeping across rebuilds that may remove it.
StateBase& WidgetTester::stateWhere(const std::function<bool(StateBase&)>& matches) const {
  StateBase* found = nullptr;
  std::function<void(Element&)> walk = [&](Element& element) {
    // Siblings are still visited after a match, so each call has to check.
    if (found != nullptr) return;
    if (auto* stateful = dynamic_cast<detail::StatefulElement*>(&element)) {
      if (matches(stateful->state())) {
        found = &stateful->state();
        return;
      }
    }
    element.visitChildren(walk);
  };
  walk(*view().rootElement());
  if (found == nullptr) throw std::runtime_error("found no state of the requested type");
  return *found;
}

}  // namespace toolkit::testing
