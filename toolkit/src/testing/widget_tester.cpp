#include "toolkit/testing/widget_tester.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/element.h"
#include "framework/window_view.h"
#include "host/headless/headless_host.h"
#include "painting/cairo_owners.h"
#include "rendering/render_box.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/scroll_box.h"
#include "widgets/overlay_root.h"

namespace toolkit::testing {

using detail::BindingAccess;
using detail::Element;
using detail::WindowView;

// ---- Image ----

namespace {

// Rows of a Cairo image surface are `stride` bytes apart, not `width` pixels.
const std::uint32_t* surfaceRow(cairo_surface_t* surface, int y) {
  const auto offset = static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + offset);
}

Image imageOf(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.pixels.reserve(static_cast<std::size_t>(image.width) *
                       static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* row = surfaceRow(surface, y);
    for (int x = 0; x < image.width; ++x) image.pixels.push_back(row[x] | 0xFF000000u);
  }
  return image;
}

}  // namespace

std::uint32_t Image::at(int x, int y) const {
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
}

void Image::savePng(const std::string& path) const {
  const detail::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  for (int y = 0; y < height; ++y) {
    auto* row = const_cast<std::uint32_t*>(surfaceRow(surface.get(), y));
    for (int x = 0; x < width; ++x) row[x] = at(x, y);
  }
  cairo_surface_mark_dirty(surface.get());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write PNG " + path + ": " + cairo_status_to_string(status));
  }
}

Image Image::loadPng(const std::string& path) {
  const detail::CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot read PNG " + path + ": " +
                             cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  return imageOf(surface.get());
}

Image Image::crop(int x, int y, int w, int h) const {
  Image out{w, h, {}};
  out.pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) out.pixels.push_back(at(col, row));
  }
  return out;
}

ImageDifference compareImages(const Image& expected, const Image& actual, int channelTolerance) {
  ImageDifference result;
  result.sameSize = expected.width == actual.width && expected.height == actual.height;
  if (!result.sameSize) return result;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((expected.pixels[i] >> shift) & 0xFF);
      const int b = static_cast<int>((actual.pixels[i] >> shift) & 0xFF);
      worst = std::max(worst, std::abs(a - b));
    }
    result.largestChannelDifference = std::max(result.largestChannelDifference, worst);
    if (worst > channelTolerance) ++result.differingPixels;
  }
  return result;
}

// ---- Finders ----

Finder findText(const std::string& text) {
  return {"text \"" + text + "\"", [text](const Widget& widget) {
            const auto* paragraph = dynamic_cast<const Paragraph*>(&widget);
            return paragraph != nullptr && paragraph->text() == text;
          }};
}

Finder findIcon(const IconData& icon) {
  return {"icon U+" + std::to_string(static_cast<unsigned>(icon.codePoint)),
          [icon](const Widget& widget) {
            const auto* found = dynamic_cast<const Icon*>(&widget);
            return found != nullptr && found->icon() == icon;
          }};
}

Finder findKey(const std::string& key) {
  return {"key \"" + key + "\"",
          [key](const Widget& widget) { return widget.key() && widget.key()->value == key; }};
}

Finder findSemantics(SemanticsRole role, const std::string& name) {
  Finder finder{std::string(roleName(role)) + " \"" + name + "\"",
                [](const Widget&) { return false; }};
  finder.matchesElement = [role, name](Element& element) {
    detail::SemanticsOwner& semantics = element.view().semantics();
    const auto id = semantics.idOf(element);
    // Nodes folded into another are not seen on their own.
    return id && semantics.parent(*id) && semantics.properties(*id).role == role &&
           semantics.name(*id) == name;
  };
  return finder;
}

Finder inOverlay(Finder finder) {
  finder.description += " in the overlay";
  finder.scope = FinderScope::overlay;
  return finder;
}

// ---- WidgetTester ----

struct WidgetTester::Impl {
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
  _impl->previousHandler = foundation::setUncaughtErrorHandler(
      [impl = _impl.get()](const std::exception_ptr& error) { impl->errors.push_back(error); });
}

WidgetTester::~WidgetTester() {
  BindingAccess::uninstall();
  foundation::setUncaughtErrorHandler(std::move(_impl->previousHandler));
}

std::vector<std::string> WidgetTester::takeReportedErrors() {
  std::vector<std::string> messages;
  for (const auto& error : _impl->errors) messages.push_back(foundation::describeError(error));
  _impl->errors.clear();
  return messages;
}

void WidgetTester::rethrowReportedError() {
  if (_impl->errors.empty()) return;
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
  WindowView* latest = nullptr;
  BindingAccess::forEachView(*_impl->binding, [&](WindowView& v) {
    if (latest == nullptr || v.id() > latest->id()) latest = &v;
  });
  if (latest == nullptr) throw std::logic_error("the tester has no window: call pumpWidget first");
  return *latest;
}

void WidgetTester::pumpWidget(WidgetPtr root) {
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
  rethrowReportedError();
}

void WidgetTester::pumpAndSettle() {
  using namespace std::chrono_literals;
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

void WidgetTester::visitScope(const Finder& finder,
                              const std::function<bool(Element&)>& visit) const {
  bool going = true;
  bool inScope = finder.scope == FinderScope::window;
  std::function<void(Element&)> walk = [&](Element& element) {
    if (!going) return;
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
  return static_cast<detail::HeadlessWindow&>(view().host()).title();
}

bool WidgetTester::showsHandCursor() const {
  return static_cast<detail::HeadlessWindow&>(view().host()).cursor() == detail::Cursor::hand;
}

std::vector<Rect> WidgetTester::lastDamage() const {
  return view().lastDamage();
}

std::vector<std::vector<Rect>> WidgetTester::takePresents() {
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
  const Offset at = rectOf(finder).center();
  pressDown(at);
  release(at);
}

void WidgetTester::longPress(const Finder& finder) {
  using namespace std::chrono_literals;
  const Offset at = rectOf(finder).center();
  pressDown(at);
  pump(600ms);
  release(at);
}

void WidgetTester::hover(const Finder& finder) {
  _impl->pointer = rectOf(finder).center();
  view().handlePointer({detail::PointerKind::move, _impl->pointer});
  pump();
}

void WidgetTester::scroll(const Finder& finder, int notches) {
  hover(finder);
  view().handleScroll(notches * ScrollBox::kWheelStep);
  pump();
}

void WidgetTester::moveMouseAway() {
  view().handlePointer({detail::PointerKind::leave, {}});
  pump();
}

void WidgetTester::pressDown(Offset position) {
  view().handlePointer({detail::PointerKind::move, position});
  view().handlePointer({detail::PointerKind::down, position});
  pump();
}

void WidgetTester::release(Offset position) {
  view().handlePointer({detail::PointerKind::up, position});
  pump();
}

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
    if (interactive && (!node || judged.insert(*node).second)) {
      const Rect at = element.renderBox() != nullptr ? element.renderBox()->globalRect() : Rect{};
      const Widget& widget = element.widget();
      std::ostringstream where;
      where << detail::typeName(typeid(widget)) << " at (" << at.left << ", " << at.top << ")";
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
  const Image actual = capture();
  const char* update = std::getenv("UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    actual.savePng(path);
    return {true, "golden written to " + path};
  }
  if (!std::filesystem::exists(path)) {
    return {false, "golden " + path + " does not exist; run with UPDATE_GOLDENS=1 to create it"};
  }
  const ImageDifference difference = compareImages(Image::loadPng(path), actual, channelTolerance);
  if (difference.sameSize && difference.differingPixels <= allowedPixels) return {true, ""};
  const std::string actualPath =
      (std::filesystem::temp_directory_path() / std::filesystem::path(path).filename()).string();
  actual.savePng(actualPath);
  std::ostringstream message;
  message << "frame differs from golden " << path << ": ";
  if (!difference.sameSize) {
    message << "size differs";
  } else {
    message << difference.differingPixels << " pixels differ (largest channel difference "
            << difference.largestChannelDifference << ")";
  }
  message << "; actual frame written to " << actualPath;
  return {false, message.str()};
}

StateBase& WidgetTester::stateWhere(const std::function<bool(StateBase&)>& matches) const {
  StateBase* found = nullptr;
  std::function<void(Element&)> walk = [&](Element& element) {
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
