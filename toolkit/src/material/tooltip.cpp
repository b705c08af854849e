/*
 * Shows a text bubble beside a widget on hover, keyboard focus or long press, and fades it in and
 * out. Pointer, gesture and focus callbacks all end in show() or hide(), directly or through one
 * shared timer, and these only set the opacity's target and start the ticker. Each tick then
 * rebuilds the bubble with the current opacity and swaps it into the overlay, until the fade ends.
 * The overlay entry id records whether a bubble exists, and the opacity's target records which way
 * it is heading.
 */
#include "toolkit/material/tooltip.h"

#include <cmath>

#include "framework/element.h"
#include "framework/ticker.h"
#include "material/motion.h"
#include "rendering/render_box.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
constexpr auto kHoverDelay = 500ms;
constexpr auto kLongPressHideDelay = 1500ms;
constexpr auto kFadeIn = 150ms;
constexpr auto kFadeOut = 75ms;
constexpr double kHeight = 24;
constexpr double kHorizontalPadding = 8;
constexpr double kVerticalOffset = 14;
constexpr double kScreenMargin = 8;
constexpr double kCornerRadius = 4;

// Places the bubble centred on the anchor, below it when there is room and above it otherwise,
// kept inside the window. Takes no pointer input: the tooltip never hides what it labels.
class RenderTooltipPosition final : public detail::RenderBox {
 public:
  explicit RenderTooltipPosition(Rect anchor) : _anchor(anchor) {}
  // A running fade builds a new widget on every tick, mostly with the same anchor, so the equality
  // test saves a layout per frame.
  void setAnchor(Rect anchor) {
    if (anchor == _anchor) return;
    _anchor = anchor;
    markNeedsLayout();
  }
  bool hitTest(detail::HitTestResult&, Offset) override { return false; }

 protected:
  Size performLayout(const BoxConstraints& constraints) override {
    const Size size = constraints.biggest();
    if (RenderBox* child = onlyChild()) {
      child->layout(constraints.loosen());
      const Size bubble = child->size();
      double x = _anchor.center().x - bubble.width / 2;
      // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
      // does not allow. In a window 100 wide, a bubble of 120 gives 100 - 8 - 120 = -28, raised to
      // 8, so x is 8 and the bubble runs over on the right.
      x = std::clamp(x, kScreenMargin,
                     std::max(kScreenMargin, size.width - kScreenMargin - bubble.width));
      double y = _anchor.bottom() + kVerticalOffset;
      // With a height of 600 and a bubble of 24, an anchor from 520 to 560 gives y = 574; its end
      // at 598 passes 592, so the bubble moves up to 520 - 14 - 24 = 482.
      if (y + bubble.height > size.height - kScreenMargin) {
        y = _anchor.top - kVerticalOffset - bubble.height;
      }
      child->setOffset({std::round(x), std::round(y)});
    }
    return size;
  }

 private:
  Rect _anchor;
};

class TooltipPosition final : public SingleChildWidget {
 public:
  TooltipPosition(Rect anchor, WidgetPtr child)
      : SingleChildWidget(std::move(child)), _anchor(anchor) {}
  std::unique_ptr<detail::RenderBox> createRenderObject() const override {
    return std::make_unique<RenderTooltipPosition>(_anchor);
  }
  void updateRenderObject(detail::RenderBox& box) const override {
    static_cast<RenderTooltipPosition&>(box).setAnchor(_anchor);
  }

 private:
  Rect _anchor;
};

class TooltipState final : public State<Tooltip> {
 public:
  WidgetPtr build(BuildContext&) override {
    return make<MouseRegion>(
        MouseHandlers{.onEnter = [this] { scheduleShow(kHoverDelay); },
                      .onExit = [this] { hide(); }},
        make<GestureDetector>(
            GestureHandlers{.onLongPress = [this] { show(); },
                            .onLongPressEnd = [this] { scheduleHide(kLongPressHideDelay); }},
            widget().child()));
  }

 protected:
  void initState() override {
    view().focus().registerObserver(context().element(), [this](bool focused) {
      if (focused) {
        show();
      } else {
        hide();
      }
    });
  }

  // The timer, ticker and focus callbacks capture this, so all three must be ended before the
  // state is destroyed.
  void dispose() override {
    cancelTimer();
    _ticker.stop();
    view().focus().unregisterObserver(context().element());
    if (_entry != 0 && view().rootElement() != nullptr) view().overlay().remove(_entry);
    _entry = 0;
  }

 private:
  detail::WindowView& view() const { return context().element().view(); }

  void cancelTimer() {
    if (_timer != 0) view().loop().cancelTimer(_timer);
    _timer = 0;
  }

  // Showing and hiding share one timer, so scheduling either replaces whatever was pending.
  void scheduleShow(std::chrono::milliseconds delay) {
    cancelTimer();
    _timer = view().loop().startTimer(view().now() + delay, [this] {
      // Cleared first, because show() calls cancelTimer(), which would otherwise cancel the id of
      // the timer now firing.
      _timer = 0;
      show();
    });
  }

  void scheduleHide(std::chrono::milliseconds delay) {
    cancelTimer();
    _timer = view().loop().startTimer(view().now() + delay, [this] {
      _timer = 0;
      hide();
    });
  }

  void show() {
    cancelTimer();
    // During a fade-out the target is 0, so this falls through and turns the fade round, reusing
    // the existing entry.
    if (_opacity.target() == 1 && _entry != 0) return;
    _opacity.animateTo(1, view().now(), kFadeIn, detail::kStandardCurve);
    // The entry must exist before animate(), whose callback stops at once when the id is 0.
    if (_entry == 0) _entry = view().overlay().insert(bubble());
    animate();
  }

  void hide() {
    cancelTimer();
    // A pointer that leaves before the hover delay ends stops here: the timer is already cancelled
    // and there is no entry to fade.
    if (_entry == 0 || _opacity.target() == 0) return;
    _opacity.animateTo(0, view().now(), kFadeOut, detail::kStandardCurve);
    animate();
  }

  void animate() {
    _ticker.start(view(), [this](foundation::SteadyTime now) {
      if (_entry == 0) return false;
      const bool done = _opacity.done(now);
      if (done && _opacity.target() == 0) {
        view().overlay().remove(_entry);
        _entry = 0;
        return false;
      }
      // Also runs on the last tick of a fade-in, so the final opacity is drawn before the ticker
      // stops.
      view().overlay().replace(_entry, bubble());
      return !done;
    });
  }

  WidgetPtr bubble() {
    const ThemeData& theme = Theme::of(context());
    TextStyle style = theme.textTheme.bodySmall;
    style.color = Colors::white;
    detail::RenderBox* anchor = context().element().renderBox();
    const Rect anchorRect = anchor != nullptr ? anchor->globalRect() : Rect{};
    return make<TooltipPosition>(
        anchorRect,
        make<Opacity>(
            _opacity.value(view().now()),
            make<Surface>(
                SurfaceStyle{.color = Colors::grey700.withOpacity(0.9),
                             .cornerRadius = kCornerRadius},
                make<Padding>(EdgeInsets::symmetric(kHorizontalPadding, 0),
                              make<SizedBox>(SizedBox::Options{
                                  .height = kHeight,
                                  .child = make<Column>(Column::Options{
                                      .children = {make<Text>(widget().message(), style)},
                                      .mainAxisAlignment = MainAxisAlignment::center})})))));
  }

  detail::AnimatedValue _opacity{0};
  int _entry = 0;
  foundation::TimerId _timer = 0;
  detail::Ticker _ticker;
};

}  // namespace

std::unique_ptr<StateBase> Tooltip::createState() const {
  return std::make_unique<TooltipState>();
}

}  // namespace toolkit
