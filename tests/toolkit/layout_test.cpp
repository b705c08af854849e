// Layout under constraints, text measurement and hit testing, on real render trees.

#include "toolkit/widgets/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using testing::findKey;
using testing::findText;
using testing::WidgetTester;

// Lays out small widget trees through a WidgetTester and compares rectangles found by key or text.
// Two table-driven suites share the sized helper: LayoutTest checks one layout against
// hand-computed rectangles, and RelayoutTest flips a Switched tree in place and compares the
// result with a whole layout. The remaining tests count layouts after a change, measure text, and
// press at chosen points to see which detector taps. A tree is pumped before its rectangles are
// read, and a flip is followed by another pump before they are read again.
struct LayoutCase {
  const char* name;
  const char* why;
  // A function rather than a widget, so the tree is built inside the running test and not when
  // gtest registers the cases.
  std::function<WidgetPtr()> tree;
  const char* key;
  Rect expected;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, placesTheBoxWhereExpected) {
  WidgetTester tester({400, 300});
  tester.pumpWidget(GetParam().tree());
  EXPECT_EQ(GetParam().expected, tester.rectOf(findKey(GetParam().key))) << GetParam().why;
}

// The key sits on the Positioned wrapper, so findKey measures that box rather than the SizedBox
// within. An infinite width or height asks for all that the parent allows: under a limit of 360
// the box becomes 360 wide.
WidgetPtr sized(const char* key, double w, double h) {
  return make<Positioned>(Position{}, make<SizedBox>(SizedBox::Options{.width = w, .height = h}),
                          Key{key});
}

// The expected rectangles follow from the 400 by 300 window. In the centre case (400 - 101) / 2 =
// 149.5 lands on the whole pixel 150, and (300 - 50) / 2 = 125. In sizedBoxObeysParent the request
// for 1000 by 1000 is cut to the window, which leaves nothing to centre in, hence the origin at 0,
// 0.
INSTANTIATE_TEST_SUITE_P(
    Constraints, LayoutTest,
    ::testing::Values(
        LayoutCase{"centre",
                   "a centre places a loose child in its middle, on whole pixels",
                   [] { return make<Center>(sized("b", 101, 50)); },
                   "b",
                   {150, 125, 101, 50}},
        LayoutCase{
            "padding",
            "padding deflates the constraints and offsets the child",
            [] {
              // The insets run left, top, right, bottom: 400 - 10 - 30 = 360 wide and 300 - 20 -
              // 40 = 240 high, placed at 10, 20.
              return make<Padding>(EdgeInsets{10, 20, 30, 40}, sized("b", kInfinity, kInfinity));
            },
            "b",
            {10, 20, 360, 240}},
        LayoutCase{"columnCentred",
                   "a column centred on its main axis takes the full height",
                   [] {
                     // The children use 20 + 30 = 50 of the 300 px height, so 125 is left above
                     // them and b starts at 125 + 20 = 145. Across, each child is centred: (400 -
                     // 80) / 2 = 160.
                     return make<Column>(
                         Column::Options{.children = {sized("a", 40, 20), sized("b", 80, 30)},
                                         .mainAxisAlignment = MainAxisAlignment::center});
                   },
                   "b",
                   {160, 145, 80, 30}},
        LayoutCase{"rowSpaceBetween",
                   "a row with spaceBetween pushes its last child to the end",
                   [] {
                     // The children use 120 of the 400 px and the single gap gets the other 280,
                     // so b starts at 40 + 280 = 320.
                     return make<Row>(
                         Row::Options{.children = {sized("a", 40, 20), sized("b", 80, 30)},
                                      .mainAxisAlignment = MainAxisAlignment::spaceBetween,
                                      .crossAxisAlignment = CrossAxisAlignment::start});
                   },
                   "b",
                   {320, 0, 80, 30}},
        LayoutCase{
            "expanded",
            "expanded children share what the fixed ones leave",
            [] {
              // The fixed child takes 100 and the only expanded one gets the remaining 300,
              // starting at 100. With start alignment the height stays at 10 instead of filling
              // the row.
              return make<Row>(Row::Options{
                  .children = {sized("a", 100, 20),
                               make<Expanded>(
                                   make<Padding>(EdgeInsets{}, sized("b", kInfinity, 10)), 1)},
                  .crossAxisAlignment = CrossAxisAlignment::start});
            },
            "b",
            {100, 0, 300, 10}},
        LayoutCase{"stackEdges",
                   "a stack places a child by its right and bottom edges",
                   [] {
                     // Left is 400 - 16 - 56 = 328 and top is 300 - 16 - 56 = 228.
                     return make<Stack>(std::vector<WidgetPtr>{make<Positioned>(
                         Position{.right = 16, .bottom = 16},
                         make<SizedBox>(SizedBox::Options{.width = 56, .height = 56}), Key{"b"})});
                   },
                   "b",
                   {328, 228, 56, 56}},
        LayoutCase{"sizedBoxObeysParent",
                   "a sized box never breaks its parent's constraints",
                   [] { return make<Center>(sized("b", 1000, 1000)); },
                   "b",
                   {0, 0, 400, 300}}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
      // gtest wants these names unique within the suite and made of letters, digits and
      // underscores, so a new case needs a name without spaces.
      return std::string(param.param.name);
    });

// Shows one tree or another, switched while the window is up, so that its boxes change in place.
class Switched final : public StatefulWidget {
 public:
  explicit Switched(std::function<WidgetPtr(bool)> tree) : _tree(std::move(tree)) {}
  const std::function<WidgetPtr(bool)>& tree() const { return _tree; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  std::function<WidgetPtr(bool)> _tree;
};

class SwitchedState final : public State<Switched> {
 public:
  WidgetPtr build(BuildContext&) override { return widget().tree()(_switched); }
  void flip() {
    // The flag changes inside setState so that the state is marked for rebuilding; the tests then
    // pump to run the frame that builds the other tree.
    setState([this] { _switched = !_switched; });
  }

 private:
  bool _switched = false;
};

std::unique_ptr<StateBase> Switched::createState() const {
  return std::make_unique<SwitchedState>();
}

struct RelayoutCase {
  const char* name;
  const char* why;
  // Called with false for the first build and true after the flip. There is no expected rectangle
  // in a case, because a whole layout of the same tree supplies it.
  std::function<WidgetPtr(bool)> tree;
  const char* key;
};

class RelayoutTest : public ::testing::TestWithParam<RelayoutCase> {};

// A frame lays out only the boxes that changed and those above them up to one whose size cannot
// change; the box must end where laying out the whole window again puts it.
TEST_P(RelayoutTest, aChangeLaysOutWhatItMovesAsAWholeLayoutWould) {
  WidgetTester tester({400, 300});
  tester.pumpWidget(make<Switched>(GetParam().tree));
  const Rect before = tester.rectOf(findKey(GetParam().key));
  tester.state<SwitchedState>().flip();
  tester.pump();
  // Read before the resize, which lays out everything and would hide a box that the partial layout
  // had left in the wrong place.
  const Rect changed = tester.rectOf(findKey(GetParam().key));
  // Without this check a case whose change moves nothing would pass without testing anything.
  EXPECT_NE(before, changed) << "the change moves the box: " << GetParam().why;
  tester.resize({400, 300});  // every box laid out again
  EXPECT_EQ(tester.rectOf(findKey(GetParam().key)), changed) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RelayoutTest,
    ::testing::Values(
        RelayoutCase{"textGrows",
                     "a longer text widens its column, which moves the box centred below it",
                     [](bool longer) {
                       // End alignment ties b to the column's right edge. If the text grew from 30
                       // to 90 px, that edge would go from 215 to 245 and b from 205 to 235.
                       return make<Center>(make<Column>(Column::Options{
                           .children = {make<Text>(longer ? "a much longer line" : "short"),
                                        sized("b", 10, 10)},
                           .crossAxisAlignment = CrossAxisAlignment::end}));
                     },
                     "b"},
        RelayoutCase{
            "positionMoves", "a box of fixed size is placed by its stack, which reads its position",
            [](bool moved) {
              // Only left differs, so b stays 30 by 30 and moves from 10 to 50. The stack has to
              // place it again although its size is unchanged.
              return make<Stack>(std::vector<WidgetPtr>{make<Positioned>(
                  Position{.left = moved ? 50.0 : 10.0, .top = 10, .width = 30, .height = 30},
                  make<SizedBox>(SizedBox::Options{}), Key{"b"})});
            },
            "b"},
        RelayoutCase{
            "flexChanges",
            "a row reads its children's flex when it shares out its width (stretched, "
            "each child's size is fixed by the row)",
            [](bool more) {
              // Flex 1 to 1 splits the 400 px into 200 and 200; 3 to 1 gives 300 and 100. So b
              // moves from 200 to 300.
              return make<Row>(Row::Options{
                  .children = {make<Expanded>(make<SizedBox>(SizedBox::Options{}), more ? 3 : 1),
                               make<Expanded>(sized("b", kInfinity, 10), 1)},
                  .crossAxisAlignment = CrossAxisAlignment::stretch});
            },
            "b"},
        RelayoutCase{
            "paddingInAFixedBox",
            "padding that changes inside a box of fixed size moves what it holds",
            [](bool wider) {
              // The fixed box sits at 150, 100 in both states. Insets of 10 put b at 160, 110 with
              // a width of 80; insets of 30 put it at 180, 130 with a width of 40.
              return make<Center>(make<SizedBox>(SizedBox::Options{
                  .width = 100,
                  .height = 100,
                  .child = make<Padding>(EdgeInsets::all(wider ? 30 : 10),
                                         make<Column>(Column::Options{
                                             .children = {sized("b", kInfinity, 10)},
                                             .crossAxisAlignment = CrossAxisAlignment::start}))}));
            },
            "b"}),
    [](const ::testing::TestParamInfo<RelayoutCase>& param) {
      return std::string(param.param.name);
    });

TEST(RelayoutTest, aChangedTextLaysOutOnlyUpToABoxOfFixedSize) {
  WidgetTester tester({400, 600});
  tester.pumpWidget(make<Switched>([](bool changed) {
    constexpr int kRows = 20;
    std::vector<WidgetPtr> rows;
    rows.reserve(kRows + 1);
    // The flip builds all twenty rows anew with equal strings, so the layout count below also
    // shows that a new Text widget with the same content causes no layout.
    for (int row = 0; row < kRows; ++row) rows.push_back(make<Text>("row " + std::to_string(row)));
    rows.push_back(make<SizedBox>(SizedBox::Options{
        .width = 200, .height = 40, .child = make<Center>(make<Text>(changed ? "12" : "1"))}));
    return make<Center>(make<Column>(Column::Options{.children = std::move(rows)}));
  }));
  // Taken after the first pump, so the difference covers the flip's frame and not the initial
  // layout.
  const std::size_t before = tester.binding().statistics().layouts;
  tester.state<SwitchedState>().flip();
  tester.pump();
  EXPECT_EQ(before + 2, tester.binding().statistics().layouts)
      << "the text and the centre that places it; the box of fixed size around them keeps its "
         "size, so the column and the rows are left as they are";
  EXPECT_EQ(1u, tester.count(findText("12")));
}

TEST(TextLayoutTest, measuresGrowWithTextAndWrapUnderAWidth) {
  WidgetTester tester({400, 300});
  const std::string longText = "the quick brown fox jumps over the lazy dog again and again";
  tester.pumpWidget(make<Column>(
      Column::Options{.children = {make<Text>("i"), make<Text>("iiii"), make<Text>("WWWW")},
                      .crossAxisAlignment = CrossAxisAlignment::start}));
  const Rect i = tester.rectOf(findText("i"));
  const Rect iiii = tester.rectOf(findText("iiii"));
  // Four glyphs must be wider than three times one, which leaves room for rounding in the measured
  // widths.
  EXPECT_GT(iiii.width, 3 * i.width);
  EXPECT_GT(tester.rectOf(findText("WWWW")).width, iiii.width);
  EXPECT_NEAR(16.0, i.height, 1.5) << "14 px Roboto has a line of about 16 px";

  // Letter spacing goes between the glyphs: three gaps among four.
  tester.pumpWidget(make<Center>(make<Text>("WWWW")));
  const double plain = tester.rectOf(findText("WWWW")).width;
  tester.pumpWidget(make<Center>(make<Text>("WWWW", TextStyle{.letterSpacing = 2.0})));
  // Three gaps of 2 px add 6. The tolerance of 1 is tight enough to reject 8, which spacing after
  // all four glyphs would give.
  EXPECT_NEAR(plain + 6, tester.rectOf(findText("WWWW")).width, 1.0);

  tester.pumpWidget(
      make<Center>(make<SizedBox>(SizedBox::Options{.width = 120, .child = make<Text>(longText)})));
  const Rect wrapped = tester.rectOf(findText(longText));
  EXPECT_LE(wrapped.width, 120);
  // With a line of 16 px the text must be more than 48 px high, so three lines of that height
  // would not be enough.
  EXPECT_GT(wrapped.height, 3 * i.height) << "the long line wraps onto several lines";
}

TEST(HitTestTest, theInnermostDetectorOnTheShapeGetsThePress) {
  WidgetTester tester({200, 200});
  std::vector<std::string> taps;
  tester.pumpWidget(make<GestureDetector>(
      GestureHandlers{.onTap = [&] { taps.emplace_back("outer"); }},
      make<Center>(make<SizedBox>(SizedBox::Options{
          .width = 100,
          .height = 100,
          .child = make<Surface>(
              SurfaceStyle{.shape = ShapeKind::circle},
              make<GestureDetector>(GestureHandlers{.onTap = [&] { taps.emplace_back("circle"); }},
                                    make<SizedBox>(SizedBox::Options{})))}))));
  tester.pressDown({100, 100});
  tester.release({100, 100});
  // The circle has its centre at 100, 100 and a radius of 50. This point is 47 px away on both
  // axes, about 66 px in all, so the press falls through to the outer detector.
  tester.pressDown({53, 53});  // inside the circle's box, outside the circle
  tester.release({53, 53});
  tester.pressDown({100, 100});
  // The release point is still inside the outer detector, yet that one does not tap either: press
  // and release have to belong to the same detector. The list therefore keeps two entries for
  // three presses.
  tester.release({190, 190});  // released elsewhere: no tap at all
  EXPECT_EQ((std::vector<std::string>{"circle", "outer"}), taps);
}

}  // namespace
}  // namespace toolkit
