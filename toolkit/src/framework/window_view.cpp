/*
 * Turns requests for change into frames for one window. Dirty elements, added damage, new tickers
 * and resizes all lead to scheduleFrame, which keeps at most one request open until drawFrame
 * answers it. A frame runs ticks, then rebuilds, layout, painting and the semantics flush, each
 * step working on what the earlier ones left. Damage starts in logical pixels and becomes whole,
 * non-overlapping device rectangles, which limit both drawing and presenting. The dirty lists hold
 * raw element pointers, so an element has to go through forgetElement before it dies.
 */
#include "framework/window_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/element.h"
#include "painting/cairo_owners.h"
#include "rendering/render_box.h"
#include "widgets/overlay_root.h"

namespace toolkit::detail {
namespace {

using namespace std::chrono_literals;
constexpr auto kFrameInterval = 16ms;

// Device pixels that cover `logical` entirely.
Rect toDevice(const Rect& logical, double scale) {
  // Rounds outward, so partly covered pixels count: left 10.3 and width 5 at scale 1.5 span 15.45
  // to 22.95, giving left 15 and width 8.
  const double left = std::floor(logical.left * scale);
  const double top = std::floor(logical.top * scale);
  return {left, top, std::ceil(logical.right() * scale) - left,
          std::ceil(logical.bottom() * scale) - top};
}

// A rectangle wholly outside the bounds comes out with zero width or height, never a negative one.
Rect clipTo(const Rect& rect, Size bounds) {
  const double left = std::max(0.0, rect.left);
  const double top = std::max(0.0, rect.top);
  const double right = std::min(bounds.width, rect.right());
  const double bottom = std::min(bounds.height, rect.bottom());
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// Merges overlapping rectangles so that nothing is painted or sent twice.
std::vector<Rect> mergeOverlapping(const std::vector<Rect>& rects) {
  std::vector<Rect> merged;
  for (const Rect& rect : rects) {
    if (rect.isEmpty()) continue;
    Rect current = rect;
    // The entries of `merged` never overlap each other. A union can reach entries that were
    // already passed, so the search restarts after each one: with 0-10 and 20-30 stored, 8-22
    // first grows to 0-22 and then to 0-30. Each restart removes an entry, so the loop ends.
    for (bool grew = true; grew;) {
      grew = false;
      for (auto it = merged.begin(); it != merged.end(); ++it) {
        if (it->overlaps(current)) {
          current = current.unite(*it);
          merged.erase(it);
          grew = true;
          break;
        }
      }
    }
    merged.push_back(current);
  }
  return merged;
}

}  // namespace

WindowView::WindowView(Binding& binding, WindowId id, WidgetPtr root,
                       std::unique_ptr<HostWindow> host)
    : _binding(binding), _id(id), _host(std::move(host)), _pointer(binding.loop(), *_host) {
  // Set before the tree is inflated, so that focus moved during inflation already reaches the
  // semantics.
  _focus.setFocusMoved([this](Element* focused) { _semantics.focusMoved(focused); });
  _rootElement = Element::inflate(make<OverlayRoot>(std::move(root)), nullptr, *this);
  _rootBox = _rootElement->renderBox();
  scheduleFrame();
}

// The timer's callback captures `this`, so it is cancelled first. The tree is taken down here by
// hand because `_rootElement` is declared before the tickers, focus manager and semantics owner;
// left to member destruction, it would outlive them.
WindowView::~WindowView() {
  if (_tickTimer != 0) loop().cancelTimer(_tickTimer);
  _rootElement->unmount();
  _rootElement.reset();
}

foundation::EventLoop& WindowView::loop() {
  return _binding.loop();
}
foundation::SteadyTime WindowView::now() {
  return loop().now();
}

// ---- tree ----

void WindowView::scheduleBuildFor(Element& element) {
  _dirtyElements.push_back(&element);
  scheduleFrame();
}

void WindowView::forgetElement(Element& element) {
  std::erase(_dirtyElements, &element);
  // Cleared rather than erased: flushBuild may be iterating over the batch right now, and erasing
  // would invalidate its iterators.
  std::replace(_buildBatch.begin(), _buildBatch.end(), &element, static_cast<Element*>(nullptr));
  _focus.forget(element);
}

void WindowView::noteBuild(Element& /*element*/) {
  ++BindingAccess::statistics(_binding).builds;
}

void WindowView::noteLayout() {
  ++BindingAccess::statistics(_binding).layouts;
}

void WindowView::setTitle(const std::string& title) {
  if (title == _title) return;
  _title = title;
  _host->setTitle(title);
}

// ---- frames ----

void WindowView::scheduleFrame() {
  if (_frameScheduled) return;
  _frameScheduled = true;
  BindingAccess::host(_binding).frameScheduled();
}

void WindowView::addDamage(const Rect& logical) {
  _pendingDamage.push_back(logical);
  scheduleFrame();
}

void WindowView::drawFrame() {
  runTickers();
  flushBuild();
  // Ticks and builds above ask for a frame: this one.
  _frameScheduled = false;
  std::vector<Rect> damage;
  layoutAndCollectDamage(damage);
  paint(damage);
  _semantics.flush();
  ++BindingAccess::statistics(_binding).frames;
  // Tickers keep frames coming through a one-shot timer, at most one at a time: with the loop at
  // 100 ms, the next frame is asked for at 116 ms. With no tickers left, no timer is set and the
  // window goes idle.
  if (!_tickers.empty() && _tickTimer == 0) {
    _tickTimer = loop().startTimer(now() + kFrameInterval, [this] {
      _tickTimer = 0;
      scheduleFrame();
    });
  }
}

void WindowView::flushBuild() {
  // Rebuilds may mark further elements dirty. Those collect in `_dirtyElements` and form the next
  // batch, still within this frame and before layout.
  while (!_dirtyElements.empty()) {
    _buildBatch.swap(_dirtyElements);
    _dirtyElements.clear();
    // Parents first: rebuilding a parent may rebuild or remove its dirty descendants, and an
    // element that is removed clears its entry in the batch.
    std::stable_sort(_buildBatch.begin(), _buildBatch.end(),
                     [](Element* a, Element* b) { return a->depth() < b->depth(); });
    for (Element* element : _buildBatch) {
      if (element != nullptr) {
        // One failing rebuild is reported and the rest of the batch still runs.
        try {
          element->rebuild();
        } catch (...) {
          foundation::reportUncaughtError(std::current_exception());
        }
      }
    }
    _buildBatch.clear();
  }
}

void WindowView::layoutAndCollectDamage(std::vector<Rect>& damage) {
  const Size size = _host->logicalSize();
  if (size != _laidOutSize) _fullRepaint = true;
  if (_rootBox != nullptr) {
    // A frame that repaints everything lays out everything; others lay out only the boxes marked
    // since the last frame, and the boxes above them up to one whose size cannot change.
    if (_fullRepaint) _rootBox->markSubtreeNeedsLayout();
    _rootBox->layout(BoxConstraints::tight(size));
    _rootBox->setOffset({});
    _laidOutSize = size;
  }
  if (_rootBox != nullptr) _rootBox->collectDamage(damage, {});
  damage.insert(damage.end(), _pendingDamage.begin(), _pendingDamage.end());
  _pendingDamage.clear();
  if (_fullRepaint) {
    damage = {Rect::fromOffsetSize({}, size)};
    _fullRepaint = false;
  }
  // Outward rounding can pass the surface's edge: a width of 101 at scale 1.25 is 126.25, which
  // rounds up to 127 while the surface is 126 wide, hence the clip. Merging comes after the
  // conversion because neighbours may overlap only once rounded: 0-10.5 and 10.5-20 at scale 1
  // become 0-11 and 10-20.
  const double scale = _host->scale();
  const Size device{std::round(size.width * scale), std::round(size.height * scale)};
  std::vector<Rect> deviceRects;
  deviceRects.reserve(damage.size());
  for (const Rect& rect : damage) deviceRects.push_back(clipTo(toDevice(rect, scale), device));
  damage = mergeOverlapping(deviceRects);
}

void WindowView::paint(const std::vector<Rect>& deviceDamage) {
  if (deviceDamage.empty()) return;
  _lastDamage = deviceDamage;
  if (deviceDamage.size() == 1) {
    paintAndPresent(deviceDamage);
    return;
  }
  // Several separate regions: the smallest is painted and shown on its own first, then the rest
  // together. What changed in a small region (a count) reaches the screen without waiting for a
  // larger one (a button's ripple and shadow), for one more round trip to the display per frame.
  const auto smallest = std::min_element(
      deviceDamage.begin(), deviceDamage.end(),
      [](const Rect& a, const Rect& b) { return a.width * a.height < b.width * b.height; });
  // The rest keeps its order, and since the rectangles do not overlap, no pixel is painted in both
  // passes.
  std::vector<Rect> rest;
  rest.reserve(deviceDamage.size() - 1);
  rest.insert(rest.end(), deviceDamage.begin(), smallest);
  rest.insert(rest.end(), std::next(smallest), deviceDamage.end());
  paintAndPresent({*smallest});
  paintAndPresent(rest);
}

void WindowView::paintAndPresent(const std::vector<Rect>& deviceRects) {
  cairo_surface_t* surface = _host->frameSurface();
  {
    // Finished before the surface is flushed and presented.
    const CairoContext cr(cairo_create(surface));
    // The rectangles are device pixels, so the clip is set before the scale is applied. White then
    // replaces the old pixels inside it, and the boxes paint over that in logical units.
    for (const Rect& rect : deviceRects)
      cairo_rectangle(cr.get(), rect.left, rect.top, rect.width, rect.height);
    cairo_clip(cr.get());
    const double scale = _host->scale();
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    PaintContext context{cr.get(), scale, {}};
    context.damage.reserve(deviceRects.size());
    for (const Rect& rect : deviceRects) {
      context.damage.push_back(
          {rect.left / scale, rect.top / scale, rect.width / scale, rect.height / scale});
    }
    if (_rootBox != nullptr) _rootBox->paint(context, {});
  }
  cairo_surface_flush(surface);
  _host->present(deviceRects);
}

TickerId WindowView::addTicker(std::function<bool(foundation::SteadyTime)> tick) {
  const TickerId id = _nextTicker++;
  _tickers.emplace(id, std::move(tick));
  scheduleFrame();
  return id;
}

void WindowView::removeTicker(TickerId id) {
  _tickers.erase(id);
}

void WindowView::runTickers() {
  const auto time = now();
  std::vector<TickerId> finished;
  // Copy the ids: a tick may add or remove tickers.
  std::vector<TickerId> ids;
  for (const auto& [id, tick] : _tickers) ids.push_back(id);
  for (TickerId id : ids) {
    auto found = _tickers.find(id);
    if (found == _tickers.end()) continue;
    // Runs a copy, because a tick that removes its own ticker would otherwise destroy the function
    // while it runs. Changes a callback makes to values it captured by copy are therefore lost by
    // the next frame.
    auto tick = found->second;
    if (!tick(time)) _tickers.erase(id);
  }
}

// ---- input ----

void WindowView::handlePointer(const PointerEvent& event) {
  _pointer.handlePointer(_rootBox, event);
}

void WindowView::handleScroll(double dy) {
  _pointer.handleScroll(_rootBox, dy);
}

void WindowView::handleKey(const KeyEvent& event) {
  try {
    switch (event.key) {
      case KeyName::tab:
        _focus.moveFocus(*_rootElement,
                         event.shift ? FocusDirection::backward : FocusDirection::forward);
        break;
      case KeyName::enter:
      case KeyName::space:
        _focus.activateFocused();
        break;
      default:
        break;
    }
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
}

// Only marks the window: layout reads the host's size when the frame is drawn, so several resizes
// before it cost one layout.
void WindowView::handleResize() {
  _fullRepaint = true;
  scheduleFrame();
}

// ---- overlay ----

OverlayHost& WindowView::overlay() {
  if (_overlay == nullptr) throw std::logic_error("this window has no overlay");
  return *_overlay;
}

}  // namespace toolkit::detail
