#pragma once

// One top-level window's share of the toolkit: its retained tree, the frame pipeline (build,
// layout, paint, present only what changed) and the input it receives, which it hands to its
// pointer router and its focus manager.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "framework/focus_manager.h"
#include "framework/pointer_router.h"
#include "framework/semantics_owner.h"
#include "host/host.h"
#include "toolkit/binding.h"
#include "toolkit/widget.h"

namespace toolkit::detail {

class Element;
class RenderBox;

enum class KeyName { tab, enter, space, escape, other };
struct KeyEvent {
  KeyName key;
  bool shift = false;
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
  void noteLayout();
  void setRootRenderBox(RenderBox* box) { _rootBox = box; }
  Element* rootElement() const { return _rootElement.get(); }
  RenderBox* rootRenderBox() const { return _rootBox; }
  void setTitle(const std::string& title);
  const std::string& title() const { return _title; }

  // ---- frames ----
  void scheduleFrame();
  bool frameScheduled() const { return _frameScheduled; }
  bool animating() const { return !_tickers.empty(); }
  void addDamage(const Rect& logical);
  // Builds, lays out and paints what changed, and presents it: at once when it is one region, or
  // else the smallest region first on its own and then the rest.
  void drawFrame();
  // The device-pixel rectangles of the last frame that painted anything.
  const std::vector<Rect>& lastDamage() const { return _lastDamage; }
  // Calls `tick` on every frame until it returns false.
  TickerId addTicker(std::function<bool(foundation::SteadyTime)> tick);
  void removeTicker(TickerId id);

  // ---- input ----
  void handlePointer(const PointerEvent& event);
  void handleKey(const KeyEvent& event);
  // The mouse wheel at the last pointer position; positive `dy` asks to see what lies below.
  void handleScroll(double dy);
  void handleResize();
  PointerRouter& pointer() { return _pointer; }
  FocusManager& focus() { return _focus; }
  SemanticsOwner& semantics() { return _semantics; }

  // ---- overlay ----
  void setOverlayHost(OverlayHost* overlay) { _overlay = overlay; }
  OverlayHost& overlay();

 private:
  void flushBuild();
  void layoutAndCollectDamage(std::vector<Rect>& damage);
  void paint(const std::vector<Rect>& deviceDamage);
  // Paints the rectangles (device pixels) clipped to them, and presents them in one go.
  void paintAndPresent(const std::vector<Rect>& deviceRects);
  void runTickers();

  Binding& _binding;
  WindowId _id;
  std::unique_ptr<HostWindow> _host;
  std::unique_ptr<Element> _rootElement;
  RenderBox* _rootBox = nullptr;
  std::string _title;

  std::vector<Element*> _dirtyElements;
  std::vector<Element*> _buildBatch;
  bool _frameScheduled = false;
  bool _fullRepaint = true;
  Size _laidOutSize;
  std::vector<Rect> _pendingDamage;
  std::vector<Rect> _lastDamage;

  std::map<TickerId, std::function<bool(foundation::SteadyTime)>> _tickers;
  TickerId _nextTicker = 1;
  foundation::TimerId _tickTimer = 0;

  PointerRouter _pointer;
  FocusManager _focus;
  SemanticsOwner _semantics{*this};
  OverlayHost* _overlay = nullptr;
};

}  // namespace toolkit::detail
