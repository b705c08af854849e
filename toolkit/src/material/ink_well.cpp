/*
 * Turns taps, hover, focus and key presses into ink and calls to the owner. The handlers set in
 * build() change the fields through setState, and the following build works out an InkStyle from
 * those fields and the view's clock. While a ripple is active a ticker keeps asking for rebuilds,
 * and it ends the ripple once it has grown, faded and been let go. Hover and press changes also go
 * to onHighlightChange, after the fields are updated.
 */
#include "material/ink_well.h"

#include <algorithm>
#include <cmath>

#include "framework/element.h"
#include "framework/ticker.h"
#include "material/ink.h"
#include "material/motion.h"
#include "rendering/render_box.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/semantics.h"

namespace toolkit::detail {
namespace {

using namespace std::chrono_literals;
constexpr auto kRippleGrowth = 225ms;
constexpr auto kRippleFade = 150ms;

class InkWellState final : public State<InkWell> {
 public:
  WidgetPtr build(BuildContext&) override {
    const InkOpacities& opacities = widget().options().opacities;
    const auto now = view().now();
    InkStyle ink{.color = widget().options().color};
    // An active ripple hides the focus and hover layers, and focus hides hover. They come back
    // once the tick clears _rippleActive.
    if (_rippleActive) {
      // The share of the growth time gone by: 90 ms after the start it is 0.4. It passes 1 when a
      // press is held, hence the min below.
      const double grown = std::chrono::duration<double>(now - _rippleStart) / kRippleGrowth;
      ink.rippleCenter = _rippleCenter;
      ink.rippleRadius =
          coveringRadius(_rippleCenter) * kDecelerateCurve.transform(std::min(1.0, grown));
      ink.rippleOpacity = opacities.ripple * _rippleFade.value(now);
    } else if (_focused) {
      ink.stateOpacity = opacities.focus;  // one state layer at a time
    } else if (_hovered) {
      ink.stateOpacity = opacities.hover;
    }

    WidgetPtr content = make<Ink>(ink, widget().options().child);
    content =
        make<GestureDetector>(GestureHandlers{.onTapDown = [this](Offset at) { pressDown(at); },
                                              .onTapUp = [this] { release(); },
                                              .onTap = [this] { activate(); },
                                              .onTapCancel = [this] { release(); }},
                              std::move(content));
    content = make<MouseRegion>(MouseHandlers{.onEnter = [this] { setHovered(true); },
                                              .onExit = [this] { setHovered(false); },
                                              .cursor = MouseCursor::click},
                                std::move(content));
    content =
        make<Focus>(FocusHandlers{.onFocusChange = [this](bool focused) { setFocused(focused); },
                                  .onActivate = [this] { activateFromKeyboard(); }},
                    std::move(content));
    // A reader's click presses the control as Enter does, ripple included; a control that
    // cannot be pressed offers no action.
    std::function<void()> click;
    // Left empty when there is no onPressed, so that the semantics node carries no click action.
    if (widget().options().onPressed) click = [this] { activateFromKeyboard(); };
    return make<Semantics>(SemanticsProperties{.role = SemanticsRole::pushButton,
                                               .name = widget().options().semanticsLabel,
                                               .mergeDescendants = true,
                                               .onClick = std::move(click)},
                           std::move(content));
  }

 protected:
  // The tick callback captures this object and must not outlive it.
  void dispose() override { _ticker.stop(); }

 private:
  WindowView& view() const { return context().element().view(); }

  // There may be no render box yet; an empty size then stands in for it.
  Size size() const {
    RenderBox* box = context().element().renderBox();
    return box != nullptr ? box->size() : Size{};
  }

  // Distance from the point to the farthest corner, the smallest radius that covers the whole box.
  // In a box of 100 by 80 pressed at (20, 20), dx is 80 and dy is 60, so the radius is 100.
  double coveringRadius(Offset from) const {
    const Size box = size();
    const double dx = std::max(from.x, box.width - from.x);
    const double dy = std::max(from.y, box.height - from.y);
    return std::sqrt(dx * dx + dy * dy);
  }

  void pressDown(Offset at) {
    setState([&] {
      _pressed = true;
      startRipple(at);
    });
    highlightChanged();
  }

  // Both tap up and tap cancel end here, and the guard lets only the first one after a press start
  // the fade. The fade does not wait for the growth: the two can overlap.
  void release() {
    if (!_pressed) return;
    setState([&] {
      _pressed = false;
      _rippleFade.animateTo(0, view().now(), kRippleFade, kStandardCurve);
    });
    highlightChanged();
  }

  void activate() {
    if (const auto& onPressed = widget().options().onPressed) onPressed();
  }

  // Starts the ripple from the middle, as there is no point of contact. The fade is given a start
  // 225 ms ahead; until then its value stays 1, because the curve returns 0 for times before its
  // start. It reaches 0 after about 375 ms. _pressed is left alone, so onHighlightChange is not
  // called.
  void activateFromKeyboard() {
    setState([&] {
      const Size box = size();
      startRipple({box.width / 2, box.height / 2});
      // A key press has no release to wait for: the ripple fades once it has grown.
      _rippleFade.animateTo(0, view().now() + kRippleGrowth, kRippleFade, kStandardCurve);
    });
    activate();
  }

  // Restarts a ripple that may still be running, with full opacity from the new point. Call it
  // inside setState, since build() reads the fields it sets.
  void startRipple(Offset at) {
    _rippleActive = true;
    _rippleCenter = at;
    _rippleStart = view().now();
    _rippleFade = AnimatedValue(1);
    _ticker.start(view(), [this](foundation::SteadyTime now) {
      // A fresh fade has no duration and so already counts as done; without the _pressed test a
      // held press would lose its ripple after 225 ms. On a quick tap released at 50 ms the fade
      // ends at 200 ms, yet the ripple stays active until 225 ms.
      const bool done = !_pressed && now >= _rippleStart + kRippleGrowth && _rippleFade.done(now);
      setState([&] { _rippleActive = !done; });
      return !done;
    });
  }

  void setHovered(bool hovered) {
    if (hovered == _hovered) return;
    setState([&] { _hovered = hovered; });
    highlightChanged();
  }

  // Focus changes only the ink; onHighlightChange is not told of it.
  void setFocused(bool focused) {
    setState([&] { _focused = focused; });
  }

  void highlightChanged() {
    if (const auto& onChange = widget().options().onHighlightChange) onChange(_hovered, _pressed);
  }

  bool _hovered = false;
  bool _focused = false;
  bool _pressed = false;
  bool _rippleActive = false;
  Offset _rippleCenter;
  foundation::SteadyTime _rippleStart{};
  AnimatedValue _rippleFade{0};
  Ticker _ticker;
};

}  // namespace

std::unique_ptr<StateBase> InkWell::createState() const {
  return std::make_unique<InkWellState>();
}

}  // namespace toolkit::detail
