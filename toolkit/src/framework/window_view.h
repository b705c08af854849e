#pragma once

// One top-level window's share of the toolkit: its retained tree, the frame pipeline (build,
// layout, paint, present only what changed) and the input it receives.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "host/host.h"
#include "toolkit/binding.h"
#include "toolkit/widget.h"

namespace toolkit::detail {

class Element;
class RenderBox;
class RenderGestureBox;
class RenderMouseRegion;

enum class PointerKind { move, down, up, leave };
struct PointerEvent {
  PointerKind kind;
  Offset position;
};

enum class KeyName { tab, enter, space, escape, other };
struct KeyEvent {
  KeyName key;
  bool shift = false;
};

// A widget that takes keyboard focus registers one of these for as long as it is mounted.
struct FocusTarget {
  Element* element = nullptr;
  std::function<void(bool focused)> onFocusChange;
  std::function<void()> onActivate;
};

// Where transient widgets such as tooltips go: above everything else in the window.
class OverlayHost {
 public:
  virtual ~OverlayHost() = default;
  virtual int insert(WidgetPtr entry) = 0;
  virtual void replace(int id, WidgetPtr entry) = 0;
  virtual void remove(int id) = 0;
};

using TickerId = int;

class WindowView {
 public:
  WindowView(Binding& binding, WindowId id, WidgetPtr root, std::unique_ptr<HostWindow> host);
  ~WindowView();

  WindowId id() const { return _id; }
  Binding& binding() { return _binding; }
  HostWindow& host() { return *_host; }
  foundation::EventLoop& loop();
  foundation::SteadyTime now();

  // ---- tree ----
  void scheduleBuildFor(Element& element);
  void forgetElement(Element& element);
  void noteBuild(Element& element);
  void setRootRenderBox(RenderBox* box) { _rootBox = box; }
  Element* rootElement() const { return _rootElement.get(); }
  RenderBox* rootRenderBox() const { return _rootBox; }
  void setTitle(const std::string& title);
  const std::string& title() const { return _title; }

  // ---- frames ----
  void scheduleFrame();
  bool frameScheduled() const { return _frameScheduled; }
  bool animating() const { return !_tickers.empty(); }
  void markNeedsLayout();
  void addDamage(const Rect& logical);
  // Builds, lays out and paints what changed, and presents it. Returns the painted rectangles.
  std::vector<Rect> drawFrame();
  // Calls `tick` on every frame until it returns false.
  TickerId addTicker(std::function<bool(foundation::SteadyTime)> tick);
  void removeTicker(TickerId id);

  // ---- input ----
  void handlePointer(const PointerEvent& event);
  void handleKey(const KeyEvent& event);
  // The mouse wheel at the last pointer position; positive `dy` asks to see what lies below.
  void handleScroll(double dy);
  void handleResize();
  void registerGestureBox(RenderGestureBox& box) { _gestureBoxes.insert(&box); }
  void unregisterGestureBox(RenderGestureBox& box);
  void registerMouseRegion(RenderMouseRegion& region) { _mouseRegions.insert(&region); }
  void unregisterMouseRegion(RenderMouseRegion& region);

  // ---- focus ----
  void registerFocusTarget(const FocusTarget& target);
  void unregisterFocusTarget(Element& element);
  void requestFocus(Element& element);
  // Told when focus enters or leaves the subtree under `element` (tooltips show on focus).
  void registerFocusObserver(Element& element, std::function<void(bool)> onFocusWithin);
  void unregisterFocusObserver(Element& element);
  Element* focusedElement() const { return _focused; }

  // ---- overlay ----
  void setOverlayHost(OverlayHost* overlay) { _overlay = overlay; }
  OverlayHost& overlay();

 private:
  void flushBuild();
  void layoutAndCollectDamage(std::vector<Rect>& damage);
  void paint(const std::vector<Rect>& damage);
  void runTickers();
  void moveFocus(bool backwards);
  void updateHover(Offset position, bool inside);
  void startPress(Offset position);
  void finishPress(Offset position);
  void notifyFocusObservers(Element* element, bool focused);

  Binding& _binding;
  WindowId _id;
  std::unique_ptr<HostWindow> _host;
  std::unique_ptr<Element> _rootElement;
  RenderBox* _rootBox = nullptr;
  std::string _title;

  std::vector<Element*> _dirtyElements;
  std::vector<Element*> _buildBatch;
  bool _frameScheduled = false;
  bool _needsLayout = true;
  bool _fullRepaint = true;
  Size _laidOutSize;
  std::vector<Rect> _pendingDamage;

  std::map<TickerId, std::function<bool(foundation::SteadyTime)>> _tickers;
  TickerId _nextTicker = 1;
  foundation::TimerId _tickTimer = 0;

  std::set<RenderGestureBox*> _gestureBoxes;
  std::set<RenderMouseRegion*> _mouseRegions;
  std::vector<RenderMouseRegion*> _hovered;
  RenderGestureBox* _tapTarget = nullptr;
  RenderGestureBox* _longPressTarget = nullptr;
  foundation::TimerId _longPressTimer = 0;
  bool _longPressFired = false;
  Offset _pointer;

  std::vector<FocusTarget> _focusTargets;
  std::map<Element*, std::function<void(bool)>> _focusObservers;
  Element* _focused = nullptr;
  OverlayHost* _overlay = nullptr;
};

}  // namespace toolkit::detail
