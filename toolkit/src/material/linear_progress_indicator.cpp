/*
 * Shows progress as a bar: a fixed share when the widget has a value, an endless sweep when it has
 * none. The state picks the filled span in build(), and for a sweep a ticker keeps asking for
 * rebuilds so that the span moves with the clock. The span travels inside a BarStyle through the
 * ProgressBar widget to the render object, which repaints only when the style differs.
 */
#include "toolkit/material/linear_progress_indicator.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "framework/element.h"
#include "framework/ticker.h"
#include "material/motion.h"
#include "rendering/paint_boxes.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/semantics.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
constexpr auto kSweepPeriod = 1800ms;

// The filled part of the bar as fractions of its width.
struct Span {
  // Both edges count from the left, 0 to 1; the span is empty when end is not beyond start.
  double start = 0;
  double end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct BarStyle {
  Color track;
  Color bar;
  Span filled;
  friend bool operator==(const BarStyle&, const BarStyle&) = default;
};

class RenderProgressBar final : public detail::RenderBox {
 public:
  explicit RenderProgressBar(const BarStyle& style) : _style(style) {}
  void setStyle(const BarStyle& style) {
    // Track, bar and span are compared together, so a rebuild that changes none of them paints
    // nothing.
    if (style == _style) return;
    _style = style;
    markNeedsPaint();
  }
  Rect paintBounds() const override { return boxBounds(); }

 protected:
  Size performLayout(const BoxConstraints& constraints) override {
    // Takes the full width on offer and the fixed height, then fits both to the constraints.
    return constraints.constrain({constraints.maxWidth, LinearProgressIndicator::kHeight});
  }

  void paint(detail::PaintContext& context, Offset origin) override {
    cairo_t* cr = context.cr;
    const Size s = size();
    detail::setSourceColor(cr, _style.track);
    cairo_rectangle(cr, origin.x, origin.y, s.width, s.height);
    cairo_fill(cr);
    // Limits the fractions to the bar, so the fill cannot spill past its ends: 0.25 to 0.75 of a
    // width of 200 fills from 50 to 150.
    const double start = std::clamp(_style.filled.start, 0.0, 1.0) * s.width;
    const double end = std::clamp(_style.filled.end, 0.0, 1.0) * s.width;
    // An empty span, as with a value of 0, leaves just the track.
    if (end <= start) return;
    detail::setSourceColor(cr, _style.bar);
    cairo_rectangle(cr, origin.x + start, origin.y, end - start, s.height);
    cairo_fill(cr);
  }

 private:
  BarStyle _style;
};

class ProgressBar final : public RenderObjectWidget {
 public:
  explicit ProgressBar(BarStyle style) : _style(style) {}
  std::unique_ptr<detail::RenderBox> createRenderObject() const override {
    return std::make_unique<RenderProgressBar>(_style);
  }
  void updateRenderObject(detail::RenderBox& box) const override {
    static_cast<RenderProgressBar&>(box).setStyle(_style);
  }

 private:
  BarStyle _style;
};

// One sweep: the leading edge runs ahead with the decelerating curve and the trailing edge
// follows with the accelerating one, so the bar grows, travels and shrinks out at the end.
Span sweepAt(double phase) {
  // The factor 1.25 gives each edge four fifths of the period. The head arrives at phase 0.8 and
  // the tail sets off at 0.2: at phase 0.5 the curves are given 0.625 and 0.375. At phase 1 both
  // edges stand at 1, so the bar is empty when the next sweep begins at 0.
  const double head = detail::kDecelerateCurve.transform(std::min(1.0, phase * 1.25));
  const double tail = detail::kAccelerateCurve.transform(std::max(0.0, phase * 1.25 - 0.25));
  return {tail, head};
}

class LinearProgressIndicatorState final : public State<LinearProgressIndicator> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const ThemeData& theme = Theme::of(context);
    Span filled;
    if (const auto& value = widget().value()) {
      // A known value needs no frames of its own. Stopping here also means that a later return to
      // no value begins a new sweep from the left.
      _ticker.stop();
      filled = {0, std::clamp(*value, 0.0, 1.0)};
    } else {
      detail::WindowView& view = context.element().view();
      // The ticks themselves lead back to build(), so without this check the start time would be
      // reset on each frame and the bar would never move.
      if (!_ticker.running()) {
        _sweepStart = view.now();
        // Runs only while the bar is in a window: dispose() stops it when the bar leaves.
        _ticker.start(view, [this](foundation::SteadyTime) {
          setState([] {});
          return true;
        });
      }
      // Counts in whole sweeps; taking off the floor keeps the phase within one: 4500 ms is 2.5
      // sweeps, so phase 0.5.
      const double elapsed = std::chrono::duration<double>(view.now() - _sweepStart) / kSweepPeriod;
      filled = sweepAt(elapsed - std::floor(elapsed));
    }
    // Read as a progress bar whose value is the share done, when that is known.
    std::string done;
    if (const auto& value = widget().value()) {
      // Rounds to the nearest whole percent after limiting the value: 0.426 reads as 43% and 1.5
      // as 100%. During a sweep the text stays empty.
      done = std::to_string(std::lround(std::clamp(*value, 0.0, 1.0) * 100)) + "%";
    }
    return make<Semantics>(
        SemanticsProperties{.role = SemanticsRole::progressBar, .value = std::move(done)},
        make<ProgressBar>(
            BarStyle{.track = theme.primaryLight, .bar = theme.primary, .filled = filled}));
  }

 protected:
  void dispose() override { _ticker.stop(); }

 private:
  foundation::SteadyTime _sweepStart{};
  detail::Ticker _ticker;
};

}  // namespace

std::unique_ptr<StateBase> LinearProgressIndicator::createState() const {
  return std::make_unique<LinearProgressIndicatorState>();
}

}  // namespace toolkit
