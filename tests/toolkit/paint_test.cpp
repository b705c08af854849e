// What a frame paints: frames that repaint only what changed (and skip the boxes outside it) leave
// the same pixels as painting the whole window again, through a click's ripple, the button's
// elevation and shadow, the tooltip and the text the click changes; and a frame that changed
// regions apart shows its smallest region first.

#include "toolkit/widgets/paint.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "painting/cairo_owners.h"
#include "painting/shadow.h"
#include "toolkit/material/floating_action_button.h"
#include "toolkit/material/icons.h"
#include "toolkit/material/linear_progress_indicator.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/layout.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::findIcon;
using testing::findText;
using testing::Image;
using testing::WidgetTester;

class ClickCounter final : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class ClickCounterState final : public State<ClickCounter> {
 public:
  WidgetPtr build(BuildContext&) override {
    return make<Scaffold>(Scaffold::Options{
        .appBar = make<AppBar>(AppBar::Options{.title = make<Text>("Clicks")}),
        // A card right under the count, whose shadow reaches up into the count's box: its own
        // box is outside the count's damage, its painting is not.
        .body = make<Center>(make<Column>(
            Column::Options{.children = {make<Text>(std::to_string(_clicks), TextStyle{.size = 34}),
                                         make<SizedBox>(SizedBox::Options{
                                             .width = 120,
                                             .height = 40,
                                             .child = make<Surface>(SurfaceStyle{.elevation = 24},
                                                                    make<Text>("card"))})},
                            .mainAxisAlignment = MainAxisAlignment::center})),
        .floatingActionButton = make<FloatingActionButton>(
            FloatingActionButton::Options{.onPressed = [this] { setState([this] { ++_clicks; }); },
                                          .tooltip = "Add one",
                                          .child = make<Icon>(Icons::add)})});
  }

 private:
  int _clicks = 0;
};

std::unique_ptr<StateBase> ClickCounter::createState() const {
  return std::make_unique<ClickCounterState>();
}

// The window as its frames left it, against the same state painted whole.
void expectSameAsAFullRepaint(WidgetTester& tester, const std::string& when) {
  const Image painted = tester.capture();
  tester.resize({1280, 720});
  const testing::ImageDifference difference = testing::compareImages(tester.capture(), painted, 0);
  EXPECT_EQ(0u, difference.differingPixels)
      << when << ": largest channel difference " << difference.largestChannelDifference;
}

TEST(PaintTest, framesThatRepaintPartOfTheWindowPaintWhatAWholeRepaintWould) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    WidgetTester tester({1280, 720}, scale);
    tester.pumpWidget(make<MaterialApp>(MaterialApp::Options{.home = make<ClickCounter>()}));
    const Offset button = tester.rectOf(findIcon(Icons::add)).center();
    tester.hover(findIcon(Icons::add));
    tester.pump(60ms);
    expectSameAsAFullRepaint(tester, "rising under the pointer");
    tester.pump(500ms);
    expectSameAsAFullRepaint(tester, "the tooltip fading in");
    tester.pumpAndSettle();
    expectSameAsAFullRepaint(tester, "at rest under the pointer, tooltip shown");

    const auto frames = tester.binding().statistics().frames;
    tester.click(button);
    EXPECT_EQ(frames + 1, tester.binding().statistics().frames)
        << "a press and release that arrive together are drawn in one frame";
    EXPECT_EQ(1u, tester.count(findText("1")));
    expectSameAsAFullRepaint(tester, "the frame of the click");
    tester.pump(70ms);
    expectSameAsAFullRepaint(tester, "ripple and elevation under way");
    tester.pumpAndSettle();
    expectSameAsAFullRepaint(tester, "settled after the click");
    tester.moveMouseAway();
    tester.pump(30ms);
    expectSameAsAFullRepaint(tester, "the tooltip fading out");
    tester.pumpAndSettle();
    expectSameAsAFullRepaint(tester, "the tooltip gone");
  }
}

// Up to rounding: the tester's rectangles are device pixels divided by the scale.
bool covers(const Rect& outer, const Rect& inner) {
  constexpr double kRounding = 1e-9;
  return outer.left <= inner.left + kRounding && outer.top <= inner.top + kRounding &&
         inner.right() <= outer.right() + kRounding && inner.bottom() <= outer.bottom() + kRounding;
}

double areaOf(const Rect& rect) {
  return rect.width * rect.height;
}

// A frame whose changes lie apart shows its smallest region first, on its own, and the rest after
// it: the click's new count goes out before the button's ripple. What the frame leaves is what a
// whole repaint shows. A frame of one region, and a whole repaint, present once.
TEST(PaintTest, aClickPresentsTheNewCountOnItsOwnBeforeTheButton) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    WidgetTester tester({1280, 720}, scale);
    tester.pumpWidget(make<MaterialApp>(MaterialApp::Options{.home = make<ClickCounter>()}));
    const Rect button = tester.rectOf(findIcon(Icons::add));
    tester.takePresents();
    auto frames = tester.binding().statistics().frames;
    tester.hover(findIcon(Icons::add));
    tester.pump(60ms);
    EXPECT_EQ(tester.binding().statistics().frames - frames, tester.takePresents().size())
        << "the button rising repaints one region a frame, presented once";
    tester.pump(500ms);
    tester.pumpAndSettle();
    tester.takePresents();

    frames = tester.binding().statistics().frames;
    tester.click(button.center());
    ASSERT_EQ(frames + 1, tester.binding().statistics().frames);
    const std::vector<std::vector<Rect>> presents = tester.takePresents();
    ASSERT_EQ(2u, presents.size());
    ASSERT_EQ(1u, presents[0].size()) << "the smallest region goes out on its own";
    const Rect count = presents[0][0];
    EXPECT_TRUE(covers(count, tester.rectOf(findText("1"))));
    ASSERT_FALSE(presents[1].empty());
    Rect rest;
    for (const Rect& rect : presents[1]) {
      EXPECT_FALSE(rect.overlaps(count)) << "nothing is painted twice";
      EXPECT_LE(areaOf(count), areaOf(rect));
      rest = rest.unite(rect);
    }
    EXPECT_TRUE(covers(rest, button));
    expectSameAsAFullRepaint(tester, "the frame of the click");
    EXPECT_EQ((std::vector<std::vector<Rect>>{{{0, 0, 1280, 720}}}), tester.takePresents())
        << "a whole repaint is one present";
  }
}

// Three texts in three corners of the window, of three sizes, that change together.
class ThreeCounts final : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class ThreeCountsState final : public State<ThreeCounts> {
 public:
  WidgetPtr build(BuildContext&) override {
    const auto count = [this](Position position, double size) {
      return make<Positioned>(position,
                              make<Text>(std::to_string(_count), TextStyle{.size = size}));
    };
    return make<Stack>(std::vector<WidgetPtr>{count({.left = 1000, .top = 600}, 60),
                                              count({.left = 20, .top = 20}, 12),
                                              count({.left = 20, .top = 600}, 34)});
  }
  void next() {
    setState([this] { ++_count; });
  }

 private:
  int _count = 0;
};

std::unique_ptr<StateBase> ThreeCounts::createState() const {
  return std::make_unique<ThreeCountsState>();
}

TEST(PaintTest, aFrameOfThreeRegionsPresentsTheSmallestAloneThenTheOtherTwoTogether) {
  WidgetTester tester;
  tester.pumpWidget(make<MaterialApp>(MaterialApp::Options{.home = make<ThreeCounts>()}));
  tester.takePresents();
  tester.state<ThreeCountsState>().next();
  tester.pump();
  const std::vector<std::vector<Rect>> presents = tester.takePresents();
  ASSERT_EQ(2u, presents.size());
  ASSERT_EQ(1u, presents[0].size());
  EXPECT_TRUE(covers(presents[0][0], {20, 20, 1, 1})) << "the small text in the top left";
  ASSERT_EQ(2u, presents[1].size());
  expectSameAsAFullRepaint(tester, "three texts changed");
}

// Boxes that paint something of their own report where: a bar that sweeps repaints only itself,
// and what it leaves is what a whole repaint shows.
TEST(PaintTest, aSweepingProgressBarRepaintsItselfAsAWholeRepaintWould) {
  WidgetTester tester;
  tester.pumpWidget(make<MaterialApp>(
      MaterialApp::Options{.home = make<Center>(make<SizedBox>(SizedBox::Options{
                               .width = 200, .child = make<LinearProgressIndicator>()}))}));
  tester.takePaintedRects();
  tester.pump(300ms);
  const Rect bar = tester.rectOf(testing::findWidget<LinearProgressIndicator>());
  const std::vector<Rect> painted = tester.takePaintedRects();
  ASSERT_FALSE(painted.empty());
  for (const Rect& rect : painted) EXPECT_EQ(bar, bar.unite(rect)) << "painted outside the bar";
  expectSameAsAFullRepaint(tester, "the bar sweeping");
}

// The rectangle shadows' masks are dropped when a window closes and made again when next painted:
// made again, they must paint what the cached ones did, for dialog-sized and small shapes alike.
TEST(PaintTest, aShadowMadeAgainPaintsAsTheCachedOneDid) {
  const auto paint = [](const Rect& rect, double radius, double elevation) {
    const detail::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 280));
    const detail::CairoContext cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 0.98, 0.98, 0.98);
    cairo_paint(cr.get());
    detail::paintRectShadow(cr.get(), rect, radius, elevation, 1.0);
    cairo_surface_flush(surface.get());
    const auto* data = cairo_image_surface_get_data(surface.get());
    return std::string(
        reinterpret_cast<const char*>(data),
        static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())) * 280);
  };
  for (const auto& [rect, radius, elevation] :
       {std::tuple{Rect{40, 50, 480, 176}, 28.0, 24.0}, std::tuple{Rect{10, 0, 540, 56}, 0.0, 4.0},
        std::tuple{Rect{200, 100, 37, 36}, 4.0, 2.0}}) {
    const std::string cached = paint(rect, radius, elevation);
    EXPECT_EQ(cached, paint(rect, radius, elevation)) << "from the cache";
    detail::forgetRectShadowMasks();
    EXPECT_EQ(cached, paint(rect, radius, elevation))
        << "made again, " << rect.width << " x " << rect.height;
  }
}

}  // namespace
}  // namespace toolkit
