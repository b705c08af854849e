#include "framework/window_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/element.h"
#include "painting/cairo_owners.h"
#include "rendering/gesture_boxes.h"
#include "rendering/render_box.h"
#include "rendering/scroll_boxes.h"
#include "widgets/overlay_root.h"

namespace toolkit::detail {
namespace {

using namespace std::chrono_literals;
constexpr auto kFrameInterval = 16ms;
constexpr auto kLongPressDelay = 500ms;

// Device pixels that cover `logical` entirely.
Rect toDevice(const Rect& logical, double scale) {
  const double left = std::floor(logical.left * scale);
  const double top = std::floor(logical.top * scale);
  return {left, top, std::ceil(logical.right() * scale) - left,
          std::ceil(logical.bottom() * scale) - top};
}

Rect clipTo(const Rect& rect, Size bounds) {
  const double left = std::max(0.0, rect.left);
  const double top = std::max(0.0, rect.top);
  const double right = std::min(bounds.width, rect.right());
  const double bottom = std::min(bounds.height, rect.bottom());
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// Merges overlapping rectangles so that nothing is painted or sent twice.
std::vector<Rect> mergeOverlapping(std::vector<Rect> rects) {
  std::vector<Rect> merged;
  for (const Rect& rect : rects) {
    if (rect.isEmpty()) continue;
    Rect current = rect;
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
    : _binding(binding), _id(id), _host(std::move(host)) {
  _rootElement = Element::inflate(make<OverlayRoot>(std::move(root)), nullptr, *this);
  _rootBox = _rootElement->renderBox();
  scheduleFrame();
}

WindowView::~WindowView() {
  if (_tickTimer != 0) loop().cancelTimer(_tickTimer);
  if (_longPressTimer != 0) loop().cancelTimer(_longPressTimer);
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
  std::replace(_buildBatch.begin(), _buildBatch.end(), &element, static_cast<Element*>(nullptr));
  if (_focused == &element) _focused = nullptr;
  unregisterFocusTarget(element);
  _focusObservers.erase(&element);
}

void WindowView::noteBuild(Element& /*element*/) {
  ++BindingAccess::statistics(_binding).builds;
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

void WindowView::markNeedsLayout() {
  _needsLayout = true;
  scheduleFrame();
}

void WindowView::addDamage(const Rect& logical) {
  _pendingDamage.push_back(logical);
  scheduleFrame();
}

std::vector<Rect> WindowView::drawFrame() {
  runTickers();
  flushBuild();
  // Ticks and builds above ask for a frame: this one.
  _frameScheduled = false;
  std::vector<Rect> damage;
  layoutAndCollectDamage(damage);
  paint(damage);
  ++BindingAccess::statistics(_binding).frames;
  if (!_tickers.empty() && _tickTimer == 0) {
    _tickTimer = loop().startTimer(now() + kFrameInterval, [this] {
      _tickTimer = 0;
      scheduleFrame();
    });
  }
  return damage;
}

void WindowView::flushBuild() {
  while (!_dirtyElements.empty()) {
    _buildBatch.swap(_dirtyElements);
    _dirtyElements.clear();
    // Parents first: rebuilding a parent may rebuild or remove its dirty descendants, and an
    // element that is removed clears its entry in the batch.
    std::stable_sort(_buildBatch.begin(), _buildBatch.end(),
                     [](Element* a, Element* b) { return a->depth() < b->depth(); });
    for (std::size_t i = 0; i < _buildBatch.size(); ++i) {
      if (Element* element = _buildBatch[i]) {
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
  if (size != _laidOutSize) {
    _fullRepaint = true;
    _needsLayout = true;
  }
  if (_needsLayout && _rootBox != nullptr) {
    _rootBox->layout(BoxConstraints::tight(size));
    _rootBox->setOffset({});
    _laidOutSize = size;
    _needsLayout = false;
  }
  if (_rootBox != nullptr) _rootBox->collectDamage(damage, {});
  damage.insert(damage.end(), _pendingDamage.begin(), _pendingDamage.end());
  _pendingDamage.clear();
  if (_fullRepaint) {
    damage = {Rect::fromOffsetSize({}, size)};
    _fullRepaint = false;
  }
  const double scale = _host->scale();
  const Size device{std::round(size.width * scale), std::round(size.height * scale)};
  std::vector<Rect> deviceRects;
  for (const Rect& rect : damage) deviceRects.push_back(clipTo(toDevice(rect, scale), device));
  damage = mergeOverlapping(std::move(deviceRects));
}

void WindowView::paint(const std::vector<Rect>& deviceDamage) {
  if (deviceDamage.empty()) return;
  cairo_surface_t* surface = _host->frameSurface();
  {
    // Finished before the surface is flushed and presented.
    const CairoContext cr(cairo_create(surface));
    for (const Rect& rect : deviceDamage)
      cairo_rectangle(cr.get(), rect.left, rect.top, rect.width, rect.height);
    cairo_clip(cr.get());
    const double scale = _host->scale();
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    PaintContext context{cr.get(), scale};
    if (_rootBox != nullptr) _rootBox->paint(context, {});
  }
  cairo_surface_flush(surface);
  _host->present(deviceDamage);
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
    auto tick = found->second;
    if (!tick(time)) _tickers.erase(id);
  }
}

// ---- input ----

void WindowView::unregisterGestureBox(RenderGestureBox& box) {
  _gestureBoxes.erase(&box);
  if (_tapTarget == &box) _tapTarget = nullptr;
  if (_longPressTarget == &box) {
    _longPressTarget = nullptr;
    if (_longPressTimer != 0) loop().cancelTimer(_longPressTimer);
    _longPressTimer = 0;
  }
}

void WindowView::unregisterMouseRegion(RenderMouseRegion& region) {
  _mouseRegions.erase(&region);
  std::erase(_hovered, &region);
}

void WindowView::handlePointer(const PointerEvent& event) {
  try {
    _pointer = event.position;
    updateHover(event.position, event.kind != PointerKind::leave);
    if (event.kind == PointerKind::down) startPress(event.position);
    if (event.kind == PointerKind::up) finishPress(event.position);
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
}

void WindowView::startPress(Offset position) {
  HitTestResult hit;
  if (_rootBox != nullptr) _rootBox->hitTest(hit, position);
  _tapTarget = nullptr;
  _longPressTarget = nullptr;
  _longPressFired = false;
  // The innermost detector that wants taps gets the tap, and the innermost that wants long
  // presses gets those: a tooltip around a button sees the long press, the button the tap.
  for (RenderBox* box : hit.path) {
    auto* gesture = dynamic_cast<RenderGestureBox*>(box);
    if (gesture == nullptr) continue;
    const auto& c = gesture->callbacks();
    if (_tapTarget == nullptr && (c.onTap || c.onTapDown || c.onTapUp || c.onTapCancel)) {
      _tapTarget = gesture;
    }
    if (_longPressTarget == nullptr && c.onLongPress) _longPressTarget = gesture;
  }
  if (_tapTarget != nullptr && _tapTarget->callbacks().onTapDown) {
    _tapTarget->callbacks().onTapDown(position - _tapTarget->globalRect().topLeft());
  }
  if (_longPressTarget != nullptr) {
    _longPressTimer = loop().startTimer(now() + kLongPressDelay, [this] {
      _longPressTimer = 0;
      if (_longPressTarget == nullptr) return;
      _longPressFired = true;
      if (RenderGestureBox* tap = std::exchange(_tapTarget, nullptr)) {
        if (tap->callbacks().onTapCancel) tap->callbacks().onTapCancel();
      }
      _longPressTarget->callbacks().onLongPress();
    });
  }
}

void WindowView::finishPress(Offset position) {
  if (_longPressTimer != 0) loop().cancelTimer(_longPressTimer);
  _longPressTimer = 0;
  RenderGestureBox* longPress = std::exchange(_longPressTarget, nullptr);
  RenderGestureBox* tap = std::exchange(_tapTarget, nullptr);
  if (_longPressFired) {
    _longPressFired = false;
    if (longPress != nullptr && longPress->callbacks().onLongPressEnd) {
      longPress->callbacks().onLongPressEnd();
    }
    return;
  }
  if (tap == nullptr) return;
  // Copy: a handler may rebuild the tree and replace the detector's callbacks.
  const GestureHandlers callbacks = tap->callbacks();
  if (tap->globalRect().contains(position)) {
    if (callbacks.onTapUp) callbacks.onTapUp();
    if (callbacks.onTap) callbacks.onTap();
  } else if (callbacks.onTapCancel) {
    callbacks.onTapCancel();
  }
}

void WindowView::updateHover(Offset position, bool inside) {
  std::vector<RenderMouseRegion*> now;
  if (inside && _rootBox != nullptr) {
    HitTestResult hit;
    _rootBox->hitTest(hit, position);
    for (RenderBox* box : hit.path) {
      if (auto* region = dynamic_cast<RenderMouseRegion*>(box)) now.push_back(region);
    }
  }
  for (RenderMouseRegion* region : std::vector(_hovered)) {
    if (std::find(now.begin(), now.end(), region) == now.end() && _mouseRegions.count(region) &&
        region->callbacks().onExit) {
      region->callbacks().onExit();
    }
  }
  for (RenderMouseRegion* region : now) {
    if (std::find(_hovered.begin(), _hovered.end(), region) == _hovered.end() &&
        _mouseRegions.count(region) && region->callbacks().onEnter) {
      region->callbacks().onEnter();
    }
  }
  _hovered = now;
  _host->setCursor(now.empty() ? Cursor::arrow : now.front()->callbacks().cursor);
}

void WindowView::handleKey(const KeyEvent& event) {
  try {
    switch (event.key) {
      case KeyName::tab:
        moveFocus(event.shift);
        break;
      case KeyName::enter:
      case KeyName::space:
        for (const FocusTarget& target : _focusTargets) {
          if (target.element == _focused && target.onActivate) {
            target.onActivate();
            break;
          }
        }
        break;
      default:
        break;
    }
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
}

void WindowView::handleScroll(double dy) {
  try {
    if (_rootBox == nullptr) return;
    HitTestResult hit;
    _rootBox->hitTest(hit, _pointer);
    // The innermost box that can still move takes the wheel; one at its end passes it outwards.
    for (RenderBox* box : hit.path) {
      auto* scrollable = dynamic_cast<RenderScrollBox*>(box);
      if (scrollable != nullptr && scrollable->scrollBy(dy)) return;
    }
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
}

void WindowView::handleResize() {
  _fullRepaint = true;
  markNeedsLayout();
}

// ---- focus ----

void WindowView::registerFocusTarget(const FocusTarget& target) {
  unregisterFocusTarget(*target.element);
  _focusTargets.push_back(target);
}

void WindowView::unregisterFocusTarget(Element& element) {
  std::erase_if(_focusTargets, [&](const FocusTarget& t) { return t.element == &element; });
}

void WindowView::requestFocus(Element& element) {
  if (_focused == &element) return;
  Element* previous = std::exchange(_focused, &element);
  for (const FocusTarget& target : std::vector(_focusTargets)) {
    if (target.element == previous && target.onFocusChange) target.onFocusChange(false);
    if (target.element == &element && target.onFocusChange) target.onFocusChange(true);
  }
  notifyFocusObservers(previous, false);
  notifyFocusObservers(&element, true);
}

void WindowView::registerFocusObserver(Element& element, std::function<void(bool)> onFocusWithin) {
  _focusObservers[&element] = std::move(onFocusWithin);
}

void WindowView::unregisterFocusObserver(Element& element) {
  _focusObservers.erase(&element);
}

void WindowView::notifyFocusObservers(Element* element, bool focused) {
  for (Element* e = element; e != nullptr; e = e->parent()) {
    auto found = _focusObservers.find(e);
    if (found != _focusObservers.end()) {
      auto observer = found->second;
      observer(focused);
    }
  }
}

void WindowView::moveFocus(bool backwards) {
  if (_focusTargets.empty()) return;
  // Tab order is tree order: walk the elements and keep the registered ones.
  std::vector<Element*> order;
  std::function<void(Element&)> walk = [&](Element& element) {
    for (const FocusTarget& target : _focusTargets) {
      if (target.element == &element) order.push_back(&element);
    }
    element.visitChildren(walk);
  };
  walk(*_rootElement);
  if (order.empty()) return;
  auto current = std::find(order.begin(), order.end(), _focused);
  std::size_t index = 0;
  if (current != order.end()) {
    const auto position = static_cast<std::size_t>(current - order.begin());
    index =
        backwards ? (position + order.size() - 1) % order.size() : (position + 1) % order.size();
  } else if (backwards) {
    index = order.size() - 1;
  }
  requestFocus(*order[index]);
}

OverlayHost& WindowView::overlay() {
  if (_overlay == nullptr) throw std::logic_error("this window has no overlay");
  return *_overlay;
}

}  // namespace toolkit::detail
