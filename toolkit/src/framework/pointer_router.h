#pragma once

// Routes one window's pointer to its boxes: presses to the gesture detectors under them (taps and
// long presses), movement to the mouse regions it enters and leaves, the wheel to what scrolls.

#include <set>
#include <vector>

#include "foundation/event_loop.h"
#include "toolkit/geometry.h"

namespace toolkit::detail {

class HostWindow;
class RenderBox;
class RenderGestureBox;
class RenderMouseRegion;

enum class PointerKind { move, down, up, leave };
struct PointerEvent {
  PointerKind kind;
  Offset position;
};

class PointerRouter {
 public:
  // `window` shows the cursor; `loop` times long presses. Both outlive the router.
  PointerRouter(foundation::EventLoop& loop, HostWindow& window) : _loop(loop), _window(window) {}
  ~PointerRouter();
  PointerRouter(const PointerRouter&) = delete;
  PointerRouter& operator=(const PointerRouter&) = delete;

  // `root` is the window's root box, or nullptr before it has one.
  void handlePointer(RenderBox* root, const PointerEvent& event);
  // The mouse wheel at the last pointer position; positive `dy` asks to see what lies below.
  void handleScroll(RenderBox* root, double dy);

  void registerGestureBox(RenderGestureBox& box) { _gestureBoxes.insert(&box); }
  void unregisterGestureBox(RenderGestureBox& box);
  void registerMouseRegion(RenderMouseRegion& region) { _mouseRegions.insert(&region); }
  void unregisterMouseRegion(RenderMouseRegion& region);

 private:
  void updateHover(RenderBox* root, Offset position, bool inside);
  void startPress(RenderBox* root, Offset position);
  void finishPress(Offset position);
  void cancelLongPressTimer();

  foundation::EventLoop& _loop;
  HostWindow& _window;
  std::set<RenderGestureBox*> _gestureBoxes;
  std::set<RenderMouseRegion*> _mouseRegions;
  std::vector<RenderMouseRegion*> _hovered;
  RenderGestureBox* _tapTarget = nullptr;
  RenderGestureBox* _longPressTarget = nullptr;
  foundation::TimerId _longPressTimer = 0;
  bool _longPressFired = false;
  Offset _pointer;
};

}  // namespace toolkit::detail
