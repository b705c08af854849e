// The counter program, page and shell, driven through the headless tester.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "counter_program.h"
#include "toolkit/material/tooltip.h"
#include "toolkit/testing/widget_tester.h"

namespace {

using namespace std::chrono_literals;
using counter::CounterTestAccess;
using counter::MyApp;
using counter::MyHomePage;
using counter::MyHomePageState;
using toolkit::AppBar;
using toolkit::FloatingActionButton;
namespace Icons = toolkit::Icons;
using toolkit::make;
using toolkit::Tooltip;
using toolkit::testing::findIcon;
using toolkit::testing::findText;
using toolkit::testing::findWidget;
using toolkit::testing::inOverlay;
using toolkit::testing::WidgetTester;

// count() finds the number by its place after this text, so a change to the page's wording has to
// be made here too, or every count reads "(no count)".
const std::string kFixedText = "You have pushed the button this many times:";

// GoogleTest makes a new fixture for each test, so every test starts from a freshly pumped program
// whose count is 0, whatever the tests before it pressed.
struct PageTest : ::testing::Test {
  void SetUp() override { tester.pumpWidget(make<MyApp>()); }

  // Relies on texts() listing the count directly after the fixed text. If the text is missing or
  // is the last one, the placeholder is returned instead of reading past the end, and the failed
  // comparison prints it.
  std::string count() const {
    const std::vector<std::string> texts = tester.texts();
    const auto fixed = std::find(texts.begin(), texts.end(), kFixedText);
    return fixed != texts.end() && fixed + 1 != texts.end() ? *(fixed + 1) : "(no count)";
  }
  void tapButton() { tester.tap(findIcon(Icons::add)); }
  // The live state object, through which a test can set the count to a value that no practical
  // number of taps would reach.
  MyHomePageState& page() { return tester.state<MyHomePageState>(); }

  WidgetTester tester;
};

TEST_F(PageTest, theFirstFrameShowsTheTitlesTheTextAndZero) {
  EXPECT_EQ("Counter Demo", tester.windowTitle());
  const toolkit::Rect title = tester.rectOf(findText("Counter Demo Home Page"));
  EXPECT_EQ(16, title.left) << "the page title sits 16 from the start of the top bar";
  EXPECT_NEAR(28, title.center().y, 1) << "centred in the 56 high bar";
  EXPECT_EQ("0", count());
  const toolkit::Rect fixed = tester.rectOf(findText(kFixedText));
  const toolkit::Rect number = tester.rectOf(findText("0"));
  EXPECT_EQ(fixed.bottom(), number.top) << "the count sits directly under the text";
  EXPECT_NEAR(fixed.center().x, number.center().x, 1);
  // The body is what the 56 high bar leaves of the 720 high window, so its middle is 56 + 332 =
  // 388, and the text and the count are centred there as one block.
  EXPECT_NEAR(56 + (720 - 56) / 2.0, (fixed.top + number.bottom()) / 2, 1) << "centred in the body";
  EXPECT_EQ(1u,
            tester.count(findWidget<Tooltip>("tooltip \"Increment\"", [](const Tooltip& tooltip) {
              return tooltip.message() == "Increment";
            })));
  EXPECT_EQ(4u, tester.texts().size()) << "the title, the text, the count and the icon";
}

TEST_F(PageTest, eachTapShowsOneMore) {
  for (int n = 1; n <= 5; ++n) {
    tapButton();
    EXPECT_EQ(std::to_string(n), count());
  }
  EXPECT_EQ(1u, tester.count(findText(kFixedText))) << "the fixed text never changes";
  EXPECT_EQ(1u, tester.count(findText("Counter Demo Home Page")));
}

TEST_F(PageTest, twoPressesBeforeAFrameCountTwoAndCauseOneRebuild) {
  const auto& stats = tester.binding().statistics();
  // Calls the button's callback directly instead of tapping, so that any frame has to come from
  // the test's own pump(). The widget is looked up again at each press, as a rebuild may have
  // replaced it.
  auto pressWithoutFrame = [&] {
    tester.widget<FloatingActionButton>(findWidget<FloatingActionButton>()).options().onPressed();
  };

  // The first press only measures how many builds one press costs, so the test does not depend on
  // how many widgets the page is made of. The counters are copied by value, because stats is a
  // reference that moves on with the frames.
  auto builds = stats.builds;
  pressWithoutFrame();
  tester.pump();
  const auto buildsForOnePress = stats.builds - builds;
  EXPECT_EQ("1", count());

  builds = stats.builds;
  const auto frames = stats.frames;
  pressWithoutFrame();
  pressWithoutFrame();
  EXPECT_EQ(frames, stats.frames) << "no frame is drawn inside a press";
  tester.pump();
  EXPECT_EQ("3", count());
  EXPECT_EQ(frames + 1, stats.frames);
  EXPECT_EQ(buildsForOnePress, stats.builds - builds) << "two presses, one rebuild";
}

TEST_F(PageTest, buildingAgainWithoutAPressShowsTheSameNumber) {
  tapButton();
  tapButton();
  const auto pagesMade = tester.count(findWidget<MyHomePage>());
  tester.rebuildEverything();  // the shell, the page and everything under them
  EXPECT_EQ("2", count()) << "the state object is kept across rebuilds of the shell";
  EXPECT_EQ(pagesMade, tester.count(findWidget<MyHomePage>()));
  tester.rebuildEverything();
  EXPECT_EQ("2", count());
}

TEST_F(PageTest, theCountWrapsInTwosComplementAtTheEndOfItsRange) {
  // Set behind the page's back, so nothing is redrawn until the tap that follows. That tap takes
  // 9223372036854775807 to the lowest 64-bit value. Plain signed overflow is undefined in C++, so
  // this result has to come from an addition that wraps.
  CounterTestAccess::count(page()) = INT64_MAX;
  tapButton();
  EXPECT_EQ("-9223372036854775808", count()) << "a minus sign, no grouping";
  tapButton();
  EXPECT_EQ("-9223372036854775807", count());
  // The other crossing: -1 + 1 must show "0", without a minus sign.
  CounterTestAccess::count(page()) = -1;
  tapButton();
  EXPECT_EQ("0", count());
}

TEST_F(PageTest, keyboardFocusesTheButtonAndPressesIt) {
  // One Tab must be enough to reach the button. Enter and Space then go to whatever has the focus,
  // with no pointer involved.
  tester.pressTab();
  EXPECT_EQ(1u, tester.count(inOverlay(findText("Increment")))) << "focus shows the tooltip";
  tester.pressEnter();
  EXPECT_EQ("1", count());
  tester.pressSpace();
  EXPECT_EQ("2", count());
}

TEST_F(PageTest, hoverShowsTheHandCursorAndTheTooltip) {
  tester.hover(findIcon(Icons::add));
  EXPECT_TRUE(tester.showsHandCursor());
  tester.pump(500ms);
  tester.pumpAndSettle();
  EXPECT_EQ(1u, tester.count(inOverlay(findText("Increment"))));
}

TEST_F(PageTest, anIdlePageDrawsNoFrames) {
  // The frames still due from the start are drawn first, otherwise they would be counted as drawn
  // by the idle page.
  tester.pumpAndSettle();
  const auto frames = tester.binding().statistics().frames;
  tester.pump(10s);
  EXPECT_EQ(frames, tester.binding().statistics().frames);
}

TEST_F(PageTest, resizingLaysThePageOutAgain) {
  tester.resize({800, 600});
  // The button keeps 16 from the right and bottom edges: 800 - 56 - 16 = 728 and 600 - 56 - 16 =
  // 528.
  EXPECT_EQ((toolkit::Rect{728, 528, 56, 56}), tester.rectOf(findWidget<FloatingActionButton>()));
  EXPECT_EQ((toolkit::Rect{0, 0, 800, 56}), tester.rectOf(findWidget<AppBar>()));
  const toolkit::Rect fixed = tester.rectOf(findText(kFixedText));
  EXPECT_NEAR(400, fixed.center().x, 1);
}

TEST_F(PageTest, aPressRepaintsOnlyWhereThePageChanged) {
  tester.moveMouseAway();
  tester.pumpAndSettle();
  // The result is dropped on purpose: it empties the record, so that the later call returns only
  // what the press and the pointer's leaving painted.
  tester.takePaintedRects();
  tapButton();
  tester.moveMouseAway();
  tester.pumpAndSettle();
  // The button may paint up to 24 beyond each of its sides, which makes an allowed square of 56 +
  // 48 = 104.
  const toolkit::Rect button = tester.rectOf(findWidget<FloatingActionButton>()).inflate(24);
  const toolkit::Rect number = tester.rectOf(findText("1"));
  for (const toolkit::Rect& painted : tester.takePaintedRects()) {
    // The union equals the button's area only when the painted rectangle lies wholly inside it.
    const bool onButton = button.unite(painted) == button;
    // Overlapping the number is not enough, since a repaint of the whole page would overlap it
    // too. The limits on height and width rule that out.
    const bool onCount =
        painted.overlaps(number) && painted.height <= number.height + 2 && painted.width < 200;
    EXPECT_TRUE(onButton || onCount)
        << "painted " << painted.left << "," << painted.top << " " << painted.width << "x"
        << painted.height << " outside the button and the count";
  }
}

TEST_F(PageTest, matchesTheGoldenImagesAtRestAndWithTheTooltip) {
  // Compared before the pointer moves, as hovering changes the picture. Neither check stops the
  // test, so one run reports on both images.
  auto atRest = tester.matchesGolden(GOLDEN_DIR "/page_at_rest.png");
  EXPECT_TRUE(atRest.matches) << atRest.message;
  tester.hover(findIcon(Icons::add));
  tester.pump(500ms);
  tester.pumpAndSettle();
  auto withTooltip = tester.matchesGolden(GOLDEN_DIR "/page_with_tooltip.png");
  EXPECT_TRUE(withTooltip.matches) << withTooltip.message;
}

TEST(PageScaleTest, theWindowsScaleFactorIsHonoured) {
  WidgetTester tester({1280, 720}, 2.0);
  tester.pumpWidget(make<MyApp>());
  const toolkit::testing::Image frame = tester.capture();
  ASSERT_EQ(2560, frame.width);
  ASSERT_EQ(1440, frame.height);
  EXPECT_EQ((toolkit::Rect{1208, 648, 56, 56}), tester.rectOf(findWidget<FloatingActionButton>()))
      << "layout stays in logical pixels";
  // Frame pixels are device pixels, twice the logical ones. The button's centre is 1236, 676, so
  // this reads x = 2442, y = 1352, which is 15 logical pixels left of the centre and inside the
  // left edge at 2416.
  EXPECT_EQ(0xFF2196F3u, frame.at(2 * 1236 - 30, 2 * 676)) << "the button, drawn twice as large";
  // Row 100 tells the scales apart: a bar drawn at single size would end at row 56.
  EXPECT_EQ(0xFF2196F3u, frame.at(2 * 600, 2 * 50)) << "the top bar, 112 device pixels high";
  EXPECT_EQ(0xFFFAFAFAu, frame.at(2 * 600, 2 * 300)) << "the page background";
}

}  // namespace
