#pragma once

// Drives the toolkit without a display, for a program's tests: frames render into an image, time
// is virtual, and input is sent to widgets found by their text, icon, key or type, in the page or
// in its overlay. Start with `WidgetTester tester; tester.pumpWidget(make<MyApp>());`; link
// counter::toolkit_testing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "toolkit/binding.h"
#include "toolkit/testing/finders.h"
#include "toolkit/testing/image.h"

namespace toolkit::testing {

class WidgetTester {
 public:
  explicit WidgetTester(Size windowSize = {1280, 720}, double scale = 1);
  ~WidgetTester();
  WidgetTester(const WidgetTester&) = delete;
  WidgetTester& operator=(const WidgetTester&) = delete;

  Binding& binding();
  foundation::VirtualClock& clock();

  // Shows `root` in the tester's window (replacing what was there) and draws the first frame.
  void pumpWidget(WidgetPtr root);
  // Lets `elapsed` of virtual time pass, running timers and posted work, then draws the frame if
  // one is due. An error reported as uncaught meanwhile is rethrown here, so that it fails the
  // test.
  void pump(std::chrono::milliseconds elapsed = std::chrono::milliseconds(0));
  // Pumps frame by frame until no animation runs and no frame is due. Throws when that takes
  // more than ten virtual seconds.
  void pumpAndSettle();
  // Marks every element for rebuild, as if every description had changed, and pumps a frame.
  void rebuildEverything();
  // Runs the program's own runner (Binding::run) on this tester's binding until it is idle.
  void runUntilIdle();

  // The errors reported as uncaught since the last call, for tests that expect some. Pumping
  // rethrows the first of those not taken.
  std::vector<std::string> takeReportedErrors();

  std::size_t count(const Finder& finder) const;
  // The description shown by the first match.
  template <typename W>
  const W& widget(const Finder& finder) const {
    return dynamic_cast<const W&>(widgetOf(finder));
  }
  Rect rectOf(const Finder& finder) const;
  // Every text on screen, in paint order.
  std::vector<std::string> texts() const;
  std::string windowTitle() const;
  bool showsHandCursor() const;
  // Device-pixel rectangles painted by the last frame that painted anything.
  std::vector<Rect> lastDamage() const;
  // Logical rectangles painted by all frames since the last call.
  std::vector<Rect> takePaintedRects();
  // The same, one list per present, in the order they reached the window: a frame presents once,
  // or its smallest region first and then the rest when it painted several apart.
  std::vector<std::vector<Rect>> takePresents();

  void tap(const Finder& finder);
  void longPress(const Finder& finder);
  void hover(const Finder& finder);
  void moveMouseAway();
  // Turns the mouse wheel over the first match by `notches` (positive scrolls down).
  void scroll(const Finder& finder, int notches);
  void pressDown(Offset position);
  void release(Offset position);
  // A press and its release handled before one frame, as a quick click of a real pointer, whose
  // two events arrive together.
  void click(Offset position);
  void pressTab();
  void pressShiftTab();
  void pressEnter();
  void pressSpace();
  void resize(Size logicalSize);

  // Runs the "click" action of the semantics node found, as a screen reader does, and pumps.
  // Throws when the node offers no such action.
  void performClick(const Finder& finder);
  // What a reader cannot use: each interactive widget (one that takes taps or keyboard focus)
  // must be read as a push button with a name. Empty when all is well.
  std::vector<std::string> semanticsProblems() const;
  // Throws std::runtime_error listing semanticsProblems(), so that a test fails on them.
  void checkSemantics() const;

  Image capture() const;
  // Compares the last frame with the PNG at `path`. With UPDATE_GOLDENS=1 in the environment it
  // writes the frame there instead.
  GoldenResult matchesGolden(const std::string& path, int channelTolerance = 8,
                             std::size_t allowedPixels = 0) const;

  // The state object of the only element whose widget is a W.
  template <typename S>
  S& state() const {
    return dynamic_cast<S&>(
        stateWhere([](StateBase& s) { return dynamic_cast<S*>(&s) != nullptr; }));
  }
  // The same state, held so that it outlives its element.
  template <typename S>
  std::shared_ptr<S> holdState() const {
    return std::dynamic_pointer_cast<S>(state<S>().shared_from_this());
  }

 private:
  const Widget& widgetOf(const Finder& finder) const;
  void rethrowReportedError();
  StateBase& stateWhere(const std::function<bool(StateBase&)>& matches) const;
  detail::Element* find(const Finder& finder) const;
  static bool matches(const Finder& finder, detail::Element& element);
  // Calls `visit` on each element the finder's scope covers, in tree order, until it returns false.
  void visitScope(const Finder& finder, const std::function<bool(detail::Element&)>& visit) const;
  detail::WindowView& view() const;

  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace toolkit::testing
