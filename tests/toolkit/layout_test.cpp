// Layout under constraints, text measurement and hit testing, on real render trees.

#include "toolkit/widgets/layout.h"

#include <gtest/gtest.h>

#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using testing::findKey;
using testing::findText;
using testing::WidgetTester;

struct LayoutCase {
  const char* name;
  const char* why;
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

WidgetPtr sized(const char* key, double w, double h) {
  return make<Positioned>(Position{}, make<SizedBox>(SizedBox::Options{.width = w, .height = h}),
                          Key{key});
}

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
              return make<Padding>(EdgeInsets{10, 20, 30, 40}, sized("b", kInfinity, kInfinity));
            },
            "b",
            {10, 20, 360, 240}},
        LayoutCase{"columnCentred",
                   "a column centred on its main axis takes the full height",
                   [] {
                     return make<Column>(
                         Column::Options{.children = {sized("a", 40, 20), sized("b", 80, 30)},
                                         .mainAxisAlignment = MainAxisAlignment::center});
                   },
                   "b",
                   {160, 145, 80, 30}},
        LayoutCase{"rowSpaceBetween",
                   "a row with spaceBetween pushes its last child to the end",
                   [] {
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
      return std::string(param.param.name);
    });

TEST(TextLayoutTest, measuresGrowWithTextAndWrapUnderAWidth) {
  WidgetTester tester({400, 300});
  const std::string longText = "the quick brown fox jumps over the lazy dog again and again";
  tester.pumpWidget(make<Column>(
      Column::Options{.children = {make<Text>("i"), make<Text>("iiii"), make<Text>("WWWW")},
                      .crossAxisAlignment = CrossAxisAlignment::start}));
  const Rect i = tester.rectOf(findText("i"));
  const Rect iiii = tester.rectOf(findText("iiii"));
  EXPECT_GT(iiii.width, 3 * i.width);
  EXPECT_GT(tester.rectOf(findText("WWWW")).width, iiii.width);
  EXPECT_NEAR(16.0, i.height, 1.5) << "14 px Roboto has a line of about 16 px";

  // Letter spacing goes between the glyphs: three gaps among four.
  tester.pumpWidget(make<Center>(make<Text>("WWWW")));
  const double plain = tester.rectOf(findText("WWWW")).width;
  tester.pumpWidget(make<Center>(make<Text>("WWWW", TextStyle{.letterSpacing = 2.0})));
  EXPECT_NEAR(plain + 6, tester.rectOf(findText("WWWW")).width, 1.0);

  tester.pumpWidget(
      make<Center>(make<SizedBox>(SizedBox::Options{.width = 120, .child = make<Text>(longText)})));
  const Rect wrapped = tester.rectOf(findText(longText));
  EXPECT_LE(wrapped.width, 120);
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
  tester.pressDown({53, 53});  // inside the circle's box, outside the circle
  tester.release({53, 53});
  tester.pressDown({100, 100});
  tester.release({190, 190});  // released elsewhere: no tap at all
  EXPECT_EQ((std::vector<std::string>{"circle", "outer"}), taps);
}

}  // namespace
}  // namespace toolkit
