/*
 * Finds the boxes under the pointer by hit testing and calls their handlers. Each pointer event
 * first updates the hovered regions and the cursor; a press then picks a tap target and a
 * long-press target, which stay chosen until the release or until the long-press timer fires.
 * Boxes are held by plain pointers, so they have to unregister before they are destroyed.
 * Exceptions from handlers run by an event are reported here and do not reach the host.
 */
#include "framework/pointer_router.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/uncaught_error.h"
#include "host/host.h"
#include "rendering/gesture_boxes.h"
#include "rendering/render_box.h"
#include "rendering/scroll_boxes.h"

namespace toolkit::detail {
namespace {
constexpr auto kLongPressDelay = std::chrono::milliseconds(500);
}  // namespace

PointerRouter::~PointerRouter() {
  // The timer's callback captures this router, so it must not outlive it.
  cancelLongPressTimer();
}

void PointerRouter::cancelLongPressTimer() {
  if (_longPressTimer != 0) _loop.cancelTimer(_longPressTimer);
  _longPressTimer = 0;
}

// A box may leave in the middle of a press. Clearing the targets means that the release, or the
// timer, no longer reaches it.
void PointerRouter::unregisterGestureBox(RenderGestureBox& box) {
  _gestureBoxes.erase(&box);
  if (_tapTarget == &box) _tapTarget = nullptr;
  if (_longPressTarget == &box) {
    _longPressTarget = nullptr;
    cancelLongPressTimer();
  }
}

void PointerRouter::unregisterMouseRegion(RenderMouseRegion& region) {
  _mouseRegions.erase(&region);
  std::erase(_hovered, &region);
}

void PointerRouter::handlePointer(RenderBox* root, const PointerEvent& event) {
  try {
    // Kept for handleScroll(), which is given no position of its own.
    _pointer = event.position;
    updateHover(root, event.position, event.kind != PointerKind::leave);
    if (event.kind == PointerKind::down) startPress(root, event.position);
    if (event.kind == PointerKind::up) finishPress(event.position);
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
}

void PointerRouter::startPress(RenderBox* root, Offset position) {
  HitTestResult hit;
  if (root != nullptr) root->hitTest(hit, position);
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
    // Handlers get the position relative to the box: a press at (110, 45) on a box whose corner is
    // at (100, 40) arrives as (10, 5).
    _tapTarget->callbacks().onTapDown(position - _tapTarget->globalRect().topLeft());
  }
  if (_longPressTarget != nullptr) {
    _longPressTimer = _loop.startTimer(_loop.now() + kLongPressDelay, [this] {
      _longPressTimer = 0;
      if (_longPressTarget == nullptr) return;
      _longPressFired = true;
      // Once the long press wins, the tap is cancelled and its target cleared, so the coming
      // release cannot count as a tap too.
      if (RenderGestureBox* tap = std::exchange(_tapTarget, nullptr)) {
        if (tap->callbacks().onTapCancel) tap->callbacks().onTapCancel();
      }
      _longPressTarget->callbacks().onLongPress();
    });
  }
}

void PointerRouter::finishPress(Offset position) {
  cancelLongPressTimer();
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
  // The box is asked for its place before any handler runs and is not used afterwards, since a
  // handler may remove it. A release outside it cancels the tap.
  if (tap->globalRect().contains(position)) {
    if (callbacks.onTapUp) callbacks.onTapUp();
    if (callbacks.onTap) callbacks.onTap();
  } else if (callbacks.onTapCancel) {
    callbacks.onTapCancel();
  }
}

// Compares the regions under the pointer with those of the previous event. Going from [A, B] to
// [B, C] calls onExit of A, then onEnter of C, and nothing on B. When the pointer has left the
// window the new list is empty, so every hovered region is exited.
void PointerRouter::updateHover(RenderBox* root, Offset position, bool inside) {
  std::vector<RenderMouseRegion*> now;
  if (inside && root != nullptr) {
    HitTestResult hit;
    root->hitTest(hit, position);
    for (RenderBox* box : hit.path) {
      if (auto* region = dynamic_cast<RenderMouseRegion*>(box)) now.push_back(region);
    }
  }
  for (RenderMouseRegion* region : std::vector(_hovered)) {
    // An earlier handler in this loop may have unregistered the region, so it is looked up before
    // it is dereferenced.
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
  _window.setCursor(now.empty() ? Cursor::arrow : now.front()->callbacks().cursor);
}

void PointerRouter::handleScroll(RenderBox* root, double dy) {
  try {
    if (root == nullptr) return;
    HitTestResult hit;
    root->hitTest(hit, _pointer);
    // The innermost box that can still move takes the wheel; one at its end passes it outwards.
    for (RenderBox* box : hit.path) {
      auto* scrollable = dynamic_cast<RenderScrollBox*>(box);
      if (scrollable != nullptr && scrollable->scrollBy(dy)) return;
    }
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
}

}  // namespace toolkit::detail
