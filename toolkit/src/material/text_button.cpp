#include "toolkit/material/text_button.h"

#include <algorithm>
#include <cmath>

#include "framework/element.h"
#include "framework/ticker.h"
#include "material/ink.h"
#include "material/motion.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using detail::AnimatedValue;

constexpr double kCornerRadius = 4;
constexpr double kHorizontalPadding = 8;
constexpr auto kRippleGrowth = 225ms;
constexpr auto kRippleFade = 150ms;
// Overlays on a light surface, in the colour of the label.
constexpr double kHoverOpacity = 0.04;
constexpr double kFocusOpacity = 0.12;
constexpr double kRippleOpacity = 0.10;

class TextButtonState final : public State<TextButton> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const ThemeData& theme = Theme::of(context);
    const auto now = view().now();

    detail::InkStyle ink{.color = theme.primary};
    if (_rippleActive) {
      const double grown = std::chrono::duration<double>(now - _rippleStart) / kRippleGrowth;
      ink.rippleCenter = _rippleCenter;
      ink.rippleRadius =
          coveringRadius(_rippleCenter) * detail::kDecelerateCurve.transform(std::min(1.0, grown));
      ink.rippleOpacity = kRippleOpacity * _rippleFade.value(now);
    } else if (_focused) {
      ink.stateOpacity = kFocusOpacity;  // one state layer at a time
    } else if (_hovered) {
      ink.stateOpacity = kHoverOpacity;
    }

    TextStyle label = theme.textTheme.labelLarge;
    label.color = theme.primary;
    WidgetPtr button = make<Surface>(
        SurfaceStyle{.color = Color(0x00FFFFFF), .cornerRadius = kCornerRadius},
        make<detail::Ink>(ink,
                          make<SizedBox>(SizedBox::Options{
                              .height = TextButton::kHeight,
                              .child = make<Padding>(
                                  EdgeInsets::symmetric(kHorizontalPadding, 0),
                                  make<Center>(make<Text>(widget().options().label, label)))})));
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
    return make<Focus>(FocusHandlers{.onFocusChange = [this](bool focused) { setFocused(focused); },
                                     .onActivate = [this] { activateFromKeyboard(); }},
                       std::move(button));
  }

 protected:
  void dispose() override { _ticker.stop(); }

 private:
  detail::WindowView& view() const { return context().element().view(); }

  Size buttonSize() const {
    if (detail::RenderBox* box = context().element().renderBox()) return box->size();
    return {TextButton::kMinWidth, TextButton::kHeight};
  }

  double coveringRadius(Offset from) const {
    const Size size = buttonSize();
    const double dx = std::max(from.x, size.width - from.x);
    const double dy = std::max(from.y, size.height - from.y);
    return std::sqrt(dx * dx + dy * dy);
  }

  void pressDown(Offset at) {
    setState([&] {
      _pressed = true;
      startRipple(at);
    });
  }

  void release() {
    if (!_pressed) return;
    setState([&] {
      _pressed = false;
      _rippleFade.animateTo(0, view().now(), kRippleFade, detail::kStandardCurve);
    });
  }

  void activate() {
    if (const auto& onPressed = widget().options().onPressed) onPressed();
  }

  void activateFromKeyboard() {
    setState([&] {
      const Size size = buttonSize();
      startRipple({size.width / 2, size.height / 2});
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
    _ticker.start(view(), [this](foundation::SteadyTime now) {
      const bool done = !_pressed && now >= _rippleStart + kRippleGrowth && _rippleFade.done(now);
      setState([&] { _rippleActive = !done; });
      return !done;
    });
  }

  void setHovered(bool hovered) {
    if (hovered != _hovered) setState([&] { _hovered = hovered; });
  }

  void setFocused(bool focused) {
    setState([&] { _focused = focused; });
  }

  bool _hovered = false;
  bool _focused = false;
  bool _pressed = false;
  bool _rippleActive = false;
  Offset _rippleCenter;
  foundation::SteadyTime _rippleStart{};
  AnimatedValue _rippleFade{0};
  detail::Ticker _ticker;
};

}  // namespace

std::unique_ptr<StateBase> TextButton::createState() const {
  return std::make_unique<TextButtonState>();
}

}  // namespace toolkit
