// Frame costs of the counter page at 1280 x 720, drawn by the headless tester into an image:
// opening the page from nothing, rebuilding every element, laying out and repainting the whole
// window, and one press of the button with the area it repaints, in two frames (press, release)
// and in one (a click whose press and release arrive together), and the tooltip showing.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "counter_program.h"
#include "foundation/task.h"
#include "toolkit/binding.h"
#include "toolkit/material/icons.h"
#include "toolkit/testing/widget_tester.h"

namespace {

using toolkit::Rect;
using toolkit::Size;
using toolkit::testing::WidgetTester;

constexpr Size kWindow{1280, 720};
constexpr double kWindowPixels = kWindow.width * kWindow.height;

double areaOf(const std::vector<Rect>& rects) {
  double area = 0;
  for (const Rect& rect : rects) area += rect.width * rect.height;
  return area;
}

// A tester showing the page with its first frame drawn.
class PageFixture {
 public:
  PageFixture() : _tester(kWindow) { _tester.pumpWidget(toolkit::make<counter::MyApp>()); }
  WidgetTester& tester() { return _tester; }
  const toolkit::FrameStatistics& statistics() { return _tester.binding().statistics(); }

 private:
  WidgetTester _tester;
};

void setPerFrameCounters(benchmark::State& state, const toolkit::FrameStatistics& before,
                         const toolkit::FrameStatistics& after) {
  const std::size_t frames = after.frames - before.frames;
  const std::size_t builds = after.builds - before.builds;
  state.counters["layouts"] = benchmark::Counter(
      static_cast<double>(after.layouts - before.layouts), benchmark::Counter::kAvgIterations);
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["builds"] =
      benchmark::Counter(static_cast<double>(builds), benchmark::Counter::kAvgIterations);
}

// Every element inflated and built, every box laid out, every text shaped, the whole window
// painted: the cost of a window's first frame, without the window system.
void BM_OpenPage(benchmark::State& state) {
  PageFixture page;
  const auto before = page.statistics();
  for (auto _ : state) {
    page.tester().pumpWidget(toolkit::make<counter::MyApp>());
  }
  setPerFrameCounters(state, before, page.statistics());
  state.counters["damaged_px"] = areaOf(page.tester().lastDamage());
}

// Every element of a page that is up marked for rebuild, as if every description had changed.
// The descriptions it gets back are equal, so the retained tree keeps layout and pixels.
void BM_RebuildEverything(benchmark::State& state) {
  PageFixture page;
  const auto before = page.statistics();
  for (auto _ : state) page.tester().rebuildEverything();
  setPerFrameCounters(state, before, page.statistics());
}

// The window told it was resized to its own size: every box laid out again and every pixel
// painted again, with the text shapes kept.
void BM_RelayoutRepaintEverything(benchmark::State& state) {
  PageFixture page;
  const auto before = page.statistics();
  for (auto _ : state) page.tester().resize(kWindow);
  setPerFrameCounters(state, before, page.statistics());
  state.counters["damaged_px"] = areaOf(page.tester().lastDamage());
}

// Both of the above on every iteration: the upper bound of one frame of a page that is up.
void BM_RebuildRelayoutRepaint(benchmark::State& state) {
  PageFixture page;
  const auto before = page.statistics();
  for (auto _ : state) {
    page.tester().rebuildEverything();
    page.tester().resize(kWindow);
  }
  setPerFrameCounters(state, before, page.statistics());
}

// A press of the "+" button: pointer down, pointer up, the frames each draws. The ripple and
// elevation animations that follow are drawn outside the timing and reported apart, so that
// every press starts from a page at rest.
void BM_Press(benchmark::State& state) {
  PageFixture page;
  WidgetTester& tester = page.tester();
  const toolkit::Offset button =
      tester.rectOf(toolkit::testing::findIcon(toolkit::Icons::add)).center();
  double pressDamage = 0;
  double settleDamage = 0;
  std::size_t pressFrames = 0;
  std::size_t pressLayouts = 0;
  std::size_t settleFrames = 0;
  std::size_t presses = 0;
  // The tester keeps the damage of the last frame that painted: read it only after a new frame.
  const auto damageOf = [&](auto&& step, std::size_t& frames, double& damage) {
    const std::size_t before = page.statistics().frames;
    step();
    if (page.statistics().frames == before) return false;
    frames += page.statistics().frames - before;
    damage += areaOf(tester.lastDamage());
    return true;
  };
  for (auto _ : state) {
    const std::size_t layoutsBefore = page.statistics().layouts;
    damageOf([&] { tester.pressDown(button); }, pressFrames, pressDamage);
    damageOf([&] { tester.release(button); }, pressFrames, pressDamage);
    pressLayouts += page.statistics().layouts - layoutsBefore;
    ++presses;

    state.PauseTiming();
    for (int frame = 0; frame < 625; ++frame) {
      if (!damageOf([&] { tester.pump(std::chrono::milliseconds(16)); }, settleFrames,
                    settleDamage)) {
        break;
      }
    }
    tester.pumpAndSettle();
    state.ResumeTiming();
  }
  if (tester.count(toolkit::testing::findText(std::to_string(presses))) != 1) {
    state.SkipWithError("the count on screen does not match the number of presses");
    return;
  }
  const auto perPress = [&](double value) { return value / static_cast<double>(presses); };
  state.counters["press_frames"] = perPress(static_cast<double>(pressFrames));
  state.counters["press_damaged_px"] = perPress(pressDamage);
  state.counters["press_damaged_pct"] = 100 * perPress(pressDamage) / kWindowPixels;
  state.counters["press_layouts"] = perPress(static_cast<double>(pressLayouts));
  state.counters["settle_frames"] = perPress(static_cast<double>(settleFrames));
  state.counters["settle_damaged_px"] = perPress(settleDamage);
}

// A click as a person makes it on screen: the pointer has come to rest on the button (its hover
// elevation reached, its tooltip shown), then the press and the release arrive together and are
// handled before one frame, which is timed: the ripple, the elevation starting to rise and the
// new count. The animations that follow settle outside the timing.
void BM_ClickPressAndReleaseInOneFrame(benchmark::State& state) {
  PageFixture page;
  WidgetTester& tester = page.tester();
  const auto icon = toolkit::testing::findIcon(toolkit::Icons::add);
  const toolkit::Offset button = tester.rectOf(icon).center();
  tester.hover(icon);
  tester.pump(std::chrono::milliseconds(500));
  tester.pumpAndSettle();
  double damage = 0;
  std::size_t layouts = 0;
  std::size_t clicks = 0;
  for (auto _ : state) {
    const std::size_t layoutsBefore = page.statistics().layouts;
    tester.click(button);
    damage += areaOf(tester.lastDamage());
    layouts += page.statistics().layouts - layoutsBefore;
    ++clicks;
    state.PauseTiming();
    tester.pumpAndSettle();
    state.ResumeTiming();
  }
  if (tester.count(toolkit::testing::findText(std::to_string(clicks))) != 1) {
    state.SkipWithError("the count on screen does not match the number of clicks");
    return;
  }
  state.counters["damaged_px"] = damage / static_cast<double>(clicks);
  state.counters["layouts"] = static_cast<double>(layouts) / static_cast<double>(clicks);
}

// The tooltip coming up once the pointer has rested on the button: the frame that shows it is
// timed, with the area it repaints. The pointer then leaves and the page settles outside the
// timing.
void BM_TooltipShows(benchmark::State& state) {
  PageFixture page;
  WidgetTester& tester = page.tester();
  const auto icon = toolkit::testing::findIcon(toolkit::Icons::add);
  double damage = 0;
  std::size_t shows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tester.hover(icon);
    tester.pump(std::chrono::milliseconds(490));  // the button has risen; the tooltip is due
    state.ResumeTiming();
    tester.pump(std::chrono::milliseconds(10));
    damage += areaOf(tester.lastDamage());
    ++shows;
    state.PauseTiming();
    if (tester.count(toolkit::testing::inOverlay(toolkit::testing::findText("Increment"))) != 1) {
      state.SkipWithError("the tooltip did not show");
      return;
    }
    tester.moveMouseAway();
    tester.pumpAndSettle();
    state.ResumeTiming();
  }
  state.counters["damaged_px"] = damage / static_cast<double>(shows);
}

}  // namespace

BENCHMARK(BM_OpenPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildEverything)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayoutRepaintEverything)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildRelayoutRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Press)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickPressAndReleaseInOneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TooltipShows)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
