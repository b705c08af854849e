// The Material components' behaviour: the floating button's states and the tooltip's triggers.

#include <gtest/gtest.h>

#include "toolkit/material/floating_action_button.h"
#include "toolkit/material/icons.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/tooltip.h"
#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::findIcon;
using testing::findText;
using testing::inOverlay;
using testing::WidgetTester;

// Pumps a whole Material page and drives its floating button by pointer, long press and keyboard,
// stepping time with pump to check when the tooltip comes and goes. The fixture's tests share that
// page, the presses counter and tooltipShown, which looks in the overlay only. The two tests after
// them build smaller pages of their own: one checks which rectangles get painted while a tooltip
// shows and hides, the other that inOverlay tells a bubble from page text with the same words.
struct MaterialTest : ::testing::Test {
  void SetUp() override {
    tester.pumpWidget(make<MaterialApp>(MaterialApp::Options{
        .title = "Demo",
        .home = make<Scaffold>(Scaffold::Options{
            .appBar = make<AppBar>(AppBar::Options{.title = make<Text>("Page")}),
            .body = make<Text>("body"),
            .floatingActionButton = make<FloatingActionButton>(
                FloatingActionButton::Options{.onPressed = [this] { ++presses; },
                                              .tooltip = "Add one",
                                              .child = make<Icon>(Icons::add)})})}));
  }
  bool tooltipShown() { return tester.count(inOverlay(findText("Add one"))) == 1; }

  WidgetTester tester;
  int presses = 0;
};

TEST_F(MaterialTest, theButtonSitsAtTheEndBottomCornerAndNamesTheWindow) {
  // In a window of 1280 by 720 the 56 px button keeps 16 px from both edges: 1280 - 16 - 56 = 1208
  // and 720 - 16 - 56 = 648.
  EXPECT_EQ((Rect{1208, 648, 56, 56}), tester.rectOf(testing::findWidget<FloatingActionButton>()));
  EXPECT_EQ("Demo", tester.windowTitle());
  EXPECT_EQ((Rect{0, 0, 1280, 56}), tester.rectOf(testing::findWidget<AppBar>()));
}

TEST_F(MaterialTest, tooltipShowsAfterTheHoverDelayAndHidesOnLeave) {
  tester.hover(findIcon(Icons::add));
  EXPECT_TRUE(tester.showsHandCursor());
  // The two pumps pin the delay from both sides: hidden at 499 ms, started at 500 ms. Settling
  // then lets the bubble finish appearing before it is measured.
  tester.pump(499ms);
  EXPECT_FALSE(tooltipShown());
  tester.pump(1ms);
  tester.pumpAndSettle();
  EXPECT_TRUE(tooltipShown());
  // This measures the text within the bubble, not the bubble's own surface.
  const Rect bubble = tester.rectOf(inOverlay(findText("Add one")));
  EXPECT_LT(bubble.bottom(), 648 - 14 + 1) << "no room below the button: the tooltip goes above";

  tester.moveMouseAway();
  // Checked before any pump, since the cursor changes with the move itself while the tooltip needs
  // frames to go away.
  EXPECT_FALSE(tester.showsHandCursor());
  tester.pumpAndSettle();
  EXPECT_FALSE(tooltipShown());
}

TEST_F(MaterialTest, longPressShowsTheTooltipWithoutPressingTheButton) {
  tester.longPress(findIcon(Icons::add));
  EXPECT_TRUE(tooltipShown());
  EXPECT_EQ(0, presses) << "a long press is not a tap";
  // Still shown after 1499 ms and on its way out at 1500 ms, counted from the return of longPress.
  tester.pump(1499ms);
  EXPECT_TRUE(tooltipShown());
  tester.pump(1ms);
  tester.pumpAndSettle();
  EXPECT_FALSE(tooltipShown());
}

TEST_F(MaterialTest, keyboardFocusShowsTheTooltipAndEnterOrSpacePress) {
  tester.pressTab();
  EXPECT_TRUE(tooltipShown()) << "the tooltip shows at once on keyboard focus";
  tester.pressEnter();
  tester.pressSpace();
  EXPECT_EQ(2, presses);
  tester.pumpAndSettle();
  // Neither the key presses nor settling dismisses the tooltip while the button keeps the focus.
  EXPECT_TRUE(tooltipShown());
}

TEST_F(MaterialTest, aTapAnimatesAndThenTheWindowGoesQuiet) {
  tester.tap(findIcon(Icons::add));
  EXPECT_EQ(1, presses);
  tester.moveMouseAway();  // a resting pointer would bring up the tooltip
  tester.pumpAndSettle();
  // Read after settling, so any frame drawn during the next ten seconds shows up as a difference.
  const auto frames = tester.binding().statistics().frames;
  tester.pump(10s);
  EXPECT_EQ(frames, tester.binding().statistics().frames) << "no frames once the ripple is gone";
}

// The tooltip's layer spans the window, but only its bubble paints: showing it, fading it and
// taking it away repaint the bubble and nothing else.
TEST(TooltipDamageTest, showingAndHidingRepaintOnlyTheBubble) {
  WidgetTester tester;
  tester.pumpWidget(make<MaterialApp>(
      MaterialApp::Options{.home = make<Center>(make<Tooltip>("Add one", make<Text>("+")))}));
  tester.hover(findText("+"));
  // Discards what the first paint of the window left in the record, which would otherwise count as
  // painted outside the bubble.
  tester.takePaintedRects();
  const auto expectOnlyTheBubble = [&](const Rect& bubble, const char* when) {
    const std::vector<Rect> painted = tester.takePaintedRects();
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(painted.empty()) << when;
    for (const Rect& rect : painted) {
      // Uniting with a rectangle leaves the bubble unchanged only if that rectangle lies within
      // it.
      EXPECT_EQ(bubble, bubble.unite(rect))
          << when << ": painted " << rect.left << "," << rect.top << " " << rect.width << "x"
          << rect.height << " outside the bubble " << bubble.left << "," << bubble.top << " "
          << bubble.width << "x" << bubble.height;
    }
  };
  tester.pump(500ms);
  tester.pumpAndSettle();
  // Has to be read while the tooltip is up; the same rectangle then serves for the hiding phase,
  // when the bubble can no longer be found.
  const Rect bubble = tester.rectOf(inOverlay(testing::findWidget<Surface>()));
  expectOnlyTheBubble(bubble, "showing");
  tester.moveMouseAway();
  tester.pumpAndSettle();
  EXPECT_EQ(0u, tester.count(inOverlay(findText("Add one"))));
  expectOnlyTheBubble(bubble, "hiding");
}

TEST(OverlayFinderTest, seesOnlyWhatShowsAboveThePage) {
  WidgetTester tester;
  tester.pumpWidget(make<MaterialApp>(MaterialApp::Options{
      .home = make<Column>(Column::Options{.children = {
                                               make<Text>("Add one"),
                                               make<Tooltip>("Add one", make<Text>("+")),
                                           }})}));
  EXPECT_EQ(1u, tester.count(findText("Add one"))) << "the page's own text";
  EXPECT_EQ(0u, tester.count(inOverlay(findText("Add one")))) << "no tooltip yet";
  tester.longPress(findText("+"));
  // The page's text and the bubble's now both match, so only the overlay finder can tell that the
  // tooltip is showing.
  EXPECT_EQ(2u, tester.count(findText("Add one")));
  EXPECT_EQ(1u, tester.count(inOverlay(findText("Add one")))) << "the tooltip's bubble";
  EXPECT_EQ(0u, tester.count(inOverlay(findText("+"))));
}

}  // namespace
}  // namespace toolkit
