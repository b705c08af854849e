#include "toolkit/material/floating_action_button.h"

#include <cmath>

#include "framework/element.h"
#include "framework/ticker.h"
#include "material/ink.h"
#include "material/motion.h"
#include "toolkit/material/theme.h"
#include "toolkit/material/tooltip.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using detail::AnimatedValue;

constexpr double kRestingElevation = 6;
constexpr double kHoverElevation = 8;
constexpr double kPressedElevation = 12;
constexpr auto kElevationDuration = 150ms;
constexpr auto kRippleGrowth = 225ms;
constexpr auto kRippleFade = 150ms;
// Overlays on a coloured surface.
constexpr double kHoverOpacity = 0.08;
constexpr double kFocusOpacity = 0.24;
constexpr double kRippleOpacity = 0.24;

class FloatingActionButtonState final : public State<FloatingActionButton> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const ThemeData& theme = Theme::of(context);
    const auto now = view().now();

    detail::InkStyle ink{.color = theme.onPrimary};
    if (_rippleActive) {
      const double grown = std::chrono::duration<double>(now - _rippleStart) / kRippleGrowth;
      ink.rippleCenter = _rippleCenter;
      ink.rippleRadius = coveringRadius(_rippleCenter) * detail::kDecelerateCurve.transform(grown);
      ink.rippleOpacity = kRippleOpacity * _rippleFade.value(now);
    } else if (_focused) {
      ink.stateOpacity = kFocusOpacity;  // one state layer at a time
    } else if (_hovered) {
      ink.stateOpacity = kHoverOpacity;
    }

    TextStyle iconStyle = DefaultTextStyle::of(context);
    iconStyle.color = theme.onPrimary;
    WidgetPtr button = make<SizedBox>(SizedBox::Options{
        .width = FloatingActionButton::kSize,
        .height = FloatingActionButton::kSize,
        .child = make<Surface>(SurfaceStyle{.color = theme.primary,
                                            .shape = ShapeKind::circle,
                                            .elevation = _elevation.value(now)},
                               make<detail::Ink>(ink, make<Center>(make<DefaultTextStyle>(
                                                          iconStyle, widget().options().child))))});

    button =
        make<GestureDetector>(GestureHandlers{.onTapDown = [this](Offset at) { pressDown(at); },
                                              .onTapUp = [this] { release(); },
                                              .onTap = [this] { activate(); },
                                              .onTapCancel = [this] { release(); }},
                              std::move(button));
    button = make<MouseRegion>(MouseHandlers{.onEnter = [this] { setHovered(true); },
                                             .onExit = [this] { setHovered(false); },
                                             .cursor = MouseCursor::click},
                               std::move(button));
    button =
        make<Focus>(FocusHandlers{.onFocusChange = [this](bool focused) { setFocused(focused); },
                                  .onActivate = [this] { activateFromKeyboard(); }},
                    std::move(button));
    if (!widget().options().tooltip.empty()) {
      button = make<Tooltip>(widget().options().tooltip, std::move(button));
    }
    return button;
  }

 protected:
  void dispose() override { _ticker.stop(); }

 private:
  detail::WindowView& view() const { return context().element().view(); }

  static double coveringRadius(Offset from) {
    const double size = FloatingActionButton::kSize;
    const double dx = std::max(from.x, size - from.x);
    const double dy = std::max(from.y, size - from.y);
    return std::sqrt(dx * dx + dy * dy);
  }

  void pressDown(Offset at) {
    setState([&] {
      _pressed = true;
      startRipple(at);
    });
    updateElevation();
  }

  void release() {
    if (!_pressed) return;
    setState([&] {
      _pressed = false;
      _rippleFade.animateTo(0, view().now(), kRippleFade, detail::kStandardCurve);
    });
    updateElevation();
  }

  void activate() {
    if (const auto& onPressed = widget().options().onPressed) onPressed();
  }

  void activateFromKeyboard() {
    setState([&] {
      startRipple({FloatingActionButton::kSize / 2, FloatingActionButton::kSize / 2});
      // A key press has no release to wait for: the ripple fades once it has grown.
      _rippleFade.animateTo(0, view().now() + kRippleGrowth, kRippleFade, detail::kStandardCurve);
    });
    activate();
  }

  void startRipple(Offset at) {
    _rippleActive = true;
    _rippleCenter = at;
    _rippleStart = view().now();
    _rippleFade = AnimatedValue(1);
    animate();
  }

  void setHovered(bool hovered) {
    if (hovered == _hovered) return;
    setState([&] { _hovered = hovered; });
    updateElevation();
  }

  void setFocused(bool focused) {
    setState([&] { _focused = focused; });
  }

  void updateElevation() {
    const double target = _pressed   ? kPressedElevation
                          : _hovered ? kHoverElevation
                                     : kRestingElevation;
    if (target == _elevation.target()) return;
    _elevation.animateTo(target, view().now(), kElevationDuration, detail::kStandardCurve);
    animate();
  }

  void animate() {
    _ticker.start(view(), [this](foundation::SteadyTime now) {
      const bool rippleDone = !_rippleActive || (!_pressed && now >= _rippleStart + kRippleGrowth &&
                                                 _rippleFade.done(now));
      setState([&] {
        if (rippleDone) _rippleActive = false;
      });
      return !(rippleDone && _elevation.done(now));
    });
  }

  bool _hovered = false;
  bool _focused = false;
  bool _pressed = false;
  AnimatedValue _elevation{kRestingElevation};
  bool _rippleActive = false;
  Offset _rippleCenter;
  foundation::SteadyTime _rippleStart{};
  AnimatedValue _rippleFade{0};
  detail::Ticker _ticker;
};

}  // namespace

std::unique_ptr<StateBase> FloatingActionButton::createState() const {
  return std::make_unique<FloatingActionButtonState>();
}

}  // namespace toolkit
