// Keyboard focus: Tab and Shift+Tab walk the focusable widgets in tree order and wrap around.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using testing::WidgetTester;

// Drives a column of three focusable texts with simulated key presses and checks what their
// handlers record. Gaining focus overwrites focusedName, while each activation appends to
// activated, so the first holds only the latest target and the second keeps number and order.
// gtest builds a new fixture for each test, so both tests start with nothing focused and empty
// strings.
struct FocusTest : ::testing::Test {
  void SetUp() override {
    std::vector<WidgetPtr> targets;
    for (const std::string name : {"a", "b", "c"}) {
      targets.push_back(
          make<Focus>(FocusHandlers{.onFocusChange =
                                        [this, name](bool focused) {
                                          // Losing focus is ignored, so the name is right
                                          // whichever of the old and new targets is told first.
                                          if (focused) focusedName = name;
                                        },
                                    .onActivate = [this, name] { activated += name; }},
                      make<Text>(name)));
    }
    tester.pumpWidget(make<Column>(Column::Options{.children = std::move(targets)}));
  }

  WidgetTester tester;
  std::string focusedName;
  std::string activated;
};

TEST_F(FocusTest, tabAndShiftTabFollowTreeOrderAndWrapAround) {
  struct Step {
    bool shift;
    const char* expected;
  };
  const std::vector<Step> steps = {
      {false, "a"},
      {false, "b"},
      {false, "c"},
      {false, "a"} /* wraps forwards */,
      {true, "c"} /* wraps backwards */,
      {true, "b"},
  };
  for (const Step& step : steps) {
    if (step.shift) {
      tester.pressShiftTab();
    } else {
      tester.pressTab();
    }
    EXPECT_EQ(step.expected, focusedName) << (step.shift ? "after Shift+Tab" : "after Tab");
  }
}

TEST_F(FocusTest, shiftTabWithNothingFocusedStartsAtTheLastAndEnterActivatesIt) {
  tester.pressEnter();
  EXPECT_EQ("", activated) << "nothing is focused yet";
  tester.pressShiftTab();
  EXPECT_EQ("c", focusedName);
  // Enter and Space each activate the focused target once, which makes "cc".
  tester.pressEnter();
  tester.pressSpace();
  EXPECT_EQ("cc", activated);
}

}  // namespace
}  // namespace toolkit
