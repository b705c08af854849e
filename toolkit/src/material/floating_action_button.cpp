/*
 * Builds a round button whose shadow deepens under the pointer and deepens further while it is
 * pressed. The ink well inside it handles the input and reports hover and press through
 * onHighlightChange; raise() turns that report into a target elevation and starts the ticker. The
 * ticks cause rebuilds, and build() reads the elevation for the current time, so the animated
 * value is the only thing that drives the shadow.
 */
#include "toolkit/material/floating_action_button.h"

#include "framework/element.h"
#include "framework/ticker.h"
#include "material/ink_well.h"
#include "material/motion.h"
#include "toolkit/material/theme.h"
#include "toolkit/material/tooltip.h"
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

// The button's own state is its elevation, which rises under the pointer and higher still while
// pressed; the ink well does the rest.
class FloatingActionButtonState final : public State<FloatingActionButton> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const ThemeData& theme = Theme::of(context);
    // A copy of the inherited style, so the new colour reaches only this button's child.
    TextStyle iconStyle = DefaultTextStyle::of(context);
    iconStyle.color = theme.onPrimary;
    WidgetPtr button = make<SizedBox>(SizedBox::Options{
        .width = FloatingActionButton::kSize,
        .height = FloatingActionButton::kSize,
        .child = make<Surface>(
            SurfaceStyle{.color = theme.primary,
                         .shape = ShapeKind::circle,
                         .elevation = _elevation.value(view().now())},
            make<detail::InkWell>(detail::InkWell::Options{
                .color = theme.onPrimary,
                .opacities = detail::kInkOnColour,
                .onPressed = widget().options().onPressed,
                .semanticsLabel = widget().options().tooltip,
                .onHighlightChange = [this](bool hovered,
                                            bool pressed) { raise(hovered, pressed); },
                .child =
                    make<Center>(make<DefaultTextStyle>(iconStyle, widget().options().child))}))});
    // An empty tooltip adds no wrapper; otherwise the same text also serves as the button's
    // semantics label.
    if (!widget().options().tooltip.empty()) {
      button = make<Tooltip>(widget().options().tooltip, std::move(button));
    }
    return button;
  }

 protected:
  // The tick callback captures this object, so it must not run once the state is gone.
  void dispose() override { _ticker.stop(); }

 private:
  detail::WindowView& view() const { return context().element().view(); }

  // Pressed wins over hovered: a press that slides off the button still asks for 12, not 6.
  void raise(bool hovered, bool pressed) {
    const double target = pressed   ? kPressedElevation
                          : hovered ? kHoverElevation
                                    : kRestingElevation;
    // Compares with the target, not with the height reached so far, so a repeated report does not
    // restart an animation already on its way.
    if (target == _elevation.target()) return;
    _elevation.animateTo(target, view().now(), kElevationDuration, detail::kStandardCurve);
    // The empty setState only asks for a rebuild. The tick returns false once the animation is
    // over, so an idle button asks for no more frames.
    _ticker.start(view(), [this](foundation::SteadyTime now) {
      setState([] {});
      return !_elevation.done(now);
    });
  }

  AnimatedValue _elevation{kRestingElevation};
  detail::Ticker _ticker;
};

}  // namespace

std::unique_ptr<StateBase> FloatingActionButton::createState() const {
  return std::make_unique<FloatingActionButtonState>();
}

}  // namespace toolkit
