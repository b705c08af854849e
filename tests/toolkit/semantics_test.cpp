// What a screen reader sees: the semantics tree the Material widgets fill in, the checks the
// tester makes on it, and what the window tells a listening bridge when the page changes.

#include "toolkit/widgets/semantics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "toolkit/material/dialog_frame.h"
#include "toolkit/material/floating_action_button.h"
#include "toolkit/material/icons.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/text_button.h"
#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/layout.h"

namespace toolkit {
namespace {

using detail::SemanticsId;
using detail::SemanticsStates;
using testing::findIcon;
using testing::findSemantics;
using testing::WidgetTester;

// Pumps small pages through a WidgetTester and compares the semantics they yield with what a
// reader should meet: roles, names, states, order and change events. Finders made by findSemantics
// serve for counts, rectangles, clicks and taps, while tests that need node ids, states or a
// listener reach the window's SemanticsOwner through onlyView. The page built here, a title bar
// over a body with a floating button, is shared by several tests, and Counter builds it anew with
// each press.
WidgetPtr page(WidgetPtr body, WidgetPtr button) {
  return make<MaterialApp>(MaterialApp::Options{
      .title = "Demo",
      .home = make<Scaffold>(Scaffold::Options{
          .appBar = make<AppBar>(AppBar::Options{.title = make<Text>("Page title")}),
          .body = std::move(body),
          .floatingActionButton = std::move(button)})});
}

// A null handler is passed on as it is: the button is still built, but reports itself disabled and
// offers no click.
WidgetPtr incrementButton(std::function<void()> onPressed) {
  return make<FloatingActionButton>(FloatingActionButton::Options{
      .onPressed = std::move(onPressed), .tooltip = "Increment", .child = make<Icon>(Icons::add)});
}

// A count shown as text that the button raises, as on the program's page.
class Counter final : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class CounterState final : public State<Counter> {
 public:
  // Going from 0 to 1 changes one label's text; going from 1 to 2 changes that text and also drops
  // the second one. The listener test relies on both steps.
  WidgetPtr build(BuildContext&) override {
    std::vector<WidgetPtr> texts{make<Text>(std::to_string(count))};
    if (count < 2) texts.push_back(make<Text>("goes at two"));
    // The count is raised inside setState, which is what gets build to run again with the new
    // number.
    return page(make<Column>(Column::Options{.children = std::move(texts)}),
                incrementButton([this] { setState([this] { ++count; }); }));
  }
  int count = 0;
};

// Defined below CounterState because make_unique needs the complete type.
std::unique_ptr<StateBase> Counter::createState() const {
  return std::make_unique<CounterState>();
}

// Keeps the last view it is handed, so it suits a tester with a single window, and it needs a view
// to exist already.
detail::WindowView& onlyView(WidgetTester& tester) {
  detail::WindowView* found = nullptr;
  detail::BindingAccess::forEachView(tester.binding(),
                                     [&](detail::WindowView& view) { found = &view; });
  return *found;
}

TEST(SemanticsTest, materialWidgetsAreReadAsHeadingLabelsAndANamedButton) {
  WidgetTester tester;
  int presses = 0;
  tester.pumpWidget(page(make<Text>("body text"), incrementButton([&] { ++presses; })));

  // Each finder matches role and name together, so a count of 1 also shows that the text is not
  // read twice in that role.
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::heading, "Page title")));
  EXPECT_EQ(0u, tester.count(findSemantics(SemanticsRole::label, "Page title")))
      << "the title's text is folded into the heading";
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::label, "body text")));
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::pushButton, "Increment")));
  // Equal centres tie the named node to the icon that is drawn, so the name is not attached to
  // some other spot.
  EXPECT_EQ(tester.rectOf(findIcon(Icons::add)).center(),
            tester.rectOf(findSemantics(SemanticsRole::pushButton, "Increment")).center());
  EXPECT_NO_THROW(tester.checkSemantics());

  // The reader's click presses the button once, as a tap does.
  tester.performClick(findSemantics(SemanticsRole::pushButton, "Increment"));
  // No pump stands in between: the handler has run by the time performClick returns.
  EXPECT_EQ(1, presses);
  tester.tap(findSemantics(SemanticsRole::pushButton, "Increment"));
  EXPECT_EQ(2, presses);
}

TEST(SemanticsTest, statesFollowFocusAndWhetherTheButtonCanBePressed) {
  WidgetTester tester;
  tester.pumpWidget(page(make<Text>("body"), incrementButton(nullptr)));
  detail::SemanticsOwner& semantics = onlyView(tester).semantics();
  const auto& top = semantics.children(detail::kWindowNode);
  // Without this check an empty tree would show up only as a missing button further down.
  ASSERT_FALSE(top.empty());

  // The states and the focused node are asked for by id, so the button's id is looked up in the
  // owner itself.
  std::optional<SemanticsId> button;
  // A std::function, since the lambda has to call itself by name. It goes depth first, and the
  // last push button visited would win; this page has one.
  std::function<void(SemanticsId)> walk = [&](SemanticsId node) {
    for (SemanticsId child : semantics.children(node)) {
      if (semantics.properties(child).role == SemanticsRole::pushButton) button = child;
      walk(child);
    }
  };
  walk(detail::kWindowNode);
  ASSERT_TRUE(button);
  // Disabled yet focusable: a reader can still land on the button and learn that it is
  // unavailable. The states are compared as a whole, so a field left out here must hold its
  // default.
  EXPECT_EQ(
      (SemanticsStates{.focusable = true, .focused = false, .enabled = false, .showing = true}),
      semantics.states(*button));
  EXPECT_THROW(tester.performClick(findSemantics(SemanticsRole::pushButton, "Increment")),
               std::runtime_error)
      << "a button that cannot be pressed offers no click";

  tester.pressTab();
  // The id found before the Tab still names the button: focus changes the node's states and does
  // not replace the node.
  EXPECT_TRUE(semantics.states(*button).focused);
  EXPECT_EQ(button, semantics.focusedNode());
}

TEST(SemanticsTest, theCheckNamesControlsAReaderCannotUse) {
  struct Case {
    const char* what;
    WidgetPtr body;
    const char* problem;  // nullptr: none
  };
  const std::vector<Case> cases{
      {"a text button names itself by its label",
       make<TextButton>(TextButton::Options{.label = "Install", .onPressed = [] {}}), nullptr},
      {"a floating button without a tooltip",
       make<FloatingActionButton>(
           FloatingActionButton::Options{.onPressed = [] {}, .child = make<Icon>(Icons::add)}),
       "push button without a name"},
      {"a text button without a label",
       make<TextButton>(TextButton::Options{.label = "", .onPressed = [] {}}),
       "push button without a name"},
      {"a bare tap handler",
       make<GestureDetector>(GestureHandlers{.onTap = [] {}}, make<Text>("tap me")),
       "takes input but has no semantics node"},
  };
  // Each case gets a tester of its own, so no problem carries over from the case before.
  for (const Case& c : cases) {
    WidgetTester tester;
    tester.pumpWidget(
        make<MaterialApp>(MaterialApp::Options{.title = "Demo", .home = make<Center>(c.body)}));
    const auto problems = tester.semanticsProblems();
    if (c.problem == nullptr) {
      // The message is evaluated only when the expectation fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(problems.empty()) << c.what << ": " << problems.front();
      continue;
    }
    // An ASSERT, because front() below needs an element. Exactly one problem also means that the
    // same control is not reported twice.
    ASSERT_EQ(1u, problems.size()) << c.what;
    EXPECT_NE(std::string::npos, problems.front().find(c.problem))
        << c.what << ": " << problems.front();
    // The same findings seen the other way: semanticsProblems returns them, checkSemantics throws
    // when there are some.
    EXPECT_THROW(tester.checkSemantics(), std::runtime_error) << c.what;
  }
}

TEST(SemanticsTest, aDialogIsReadWithItsTitleMessageAndButtons) {
  WidgetTester tester;
  tester.pumpWidget(make<MaterialApp>(MaterialApp::Options{
      .title = "Update",
      .home = make<Center>(make<DialogFrame>(DialogFrame::Options{
          .title = "A new version is available",
          .content = make<Text>("Version 2 is ready."),
          .actions = {
              make<TextButton>(TextButton::Options{.label = "Later", .onPressed = [] {}}),
              make<TextButton>(TextButton::Options{.label = "Install", .onPressed = [] {}})}}))}));
  // The title serves as the name of the dialog's own node, while the message and both buttons are
  // found as separate nodes.
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::dialog, "A new version is available")));
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::label, "Version 2 is ready.")));
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::pushButton, "Later")));
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::pushButton, "Install")));
  EXPECT_NO_THROW(tester.checkSemantics());
}

// Records what the window tells a bridge.
struct RecordingListener final : detail::SemanticsListener {
  // Just the sizes of the lists are kept: one node added under node 0 reads "children of 0: +1
  // -0".
  void childrenChanged(SemanticsId parent, const std::vector<SemanticsId>& added,
                       const std::vector<SemanticsId>& removed) override {
    events.push_back("children of " + std::to_string(parent) + ": +" +
                     std::to_string(added.size()) + " -" + std::to_string(removed.size()));
  }
  // Kept apart from the events, because the test needs the id itself to ask the owner about it
  // afterwards.
  void nodeRemoved(SemanticsId node) override { removedNodes.push_back(node); }
  void nameChanged(SemanticsId node) override {
    events.push_back("name of " + std::to_string(node));
  }
  void valueChanged(SemanticsId node) override {
    events.push_back("value of " + std::to_string(node));
  }
  void statesChanged(SemanticsId node, const SemanticsStates&, const SemanticsStates&) override {
    events.push_back("states of " + std::to_string(node));
  }
  void focusMoved(std::optional<SemanticsId>, std::optional<SemanticsId> to) override {
    events.push_back("focus to " + (to ? std::to_string(*to) : "nothing"));
  }
  // Leaves the event list empty, so each call returns what came since the last one. The removed
  // nodes are not cleared.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  std::vector<std::string> events;
  std::vector<SemanticsId> removedNodes;
};

// Goes one level deep, so a name in the result also shows that its node hangs directly under the
// window.
std::vector<std::string> topNamesInOrder(WidgetTester& tester) {
  detail::SemanticsOwner& semantics = onlyView(tester).semantics();
  std::vector<std::string> names;
  for (SemanticsId node : semantics.children(detail::kWindowNode)) {
    names.push_back(semantics.name(node));
  }
  return names;
}

// The box has no text of its own, so its name comes from the Semantics around it; the height
// decides where it starts in a row.
WidgetPtr namedBox(const std::string& name, double height) {
  return make<Semantics>(SemanticsProperties{.name = name},
                         make<SizedBox>(SizedBox::Options{.width = 40, .height = height}));
}

// A reader walks the window as it is seen, not as the widgets nest: the page frame builds its
// body before the bar it paints above it, and a row's taller child starts higher up.
TEST(SemanticsTest, aReaderMeetsTheWindowInTheOrderItIsSeen) {
  WidgetTester tester;
  tester.pumpWidget(make<Counter>());
  EXPECT_EQ((std::vector<std::string>{"Page title", "0", "goes at two", "Increment"}),
            topNamesInOrder(tester));

  // The row is 60 high and centres its children, so "left" starts at (60 - 20) / 2 = 20 and
  // "right" at 0. Sorting by top edge alone would put "right" first.
  tester.pumpWidget(make<Column>(Column::Options{
      .children = {make<Row>(
                       Row::Options{.children = {namedBox("left", 20), namedBox("right", 60)}}),
                   namedBox("below", 20)},
      .mainAxisSize = MainAxisSize::min}));
  EXPECT_EQ((std::vector<std::string>{"left", "right", "below"}), topNamesInOrder(tester));
}

TEST(SemanticsTest, aListeningBridgeIsToldOnlyWhatChanged) {
  WidgetTester tester;
  tester.pumpWidget(make<Counter>());
  detail::SemanticsOwner& semantics = onlyView(tester).semantics();
  RecordingListener listener;
  // Attached after the first pump, so that building the page is not recorded.
  semantics.setListener(&listener);

  // Taken before the click, to compare the label's place before and after its text changes from 0
  // to 1.
  const Rect countRect = tester.rectOf(findSemantics(SemanticsRole::label, "0"));
  tester.performClick(findSemantics(SemanticsRole::pushButton, "Increment"));
  tester.pumpAndSettle();
  ASSERT_EQ(1u, tester.count(findSemantics(SemanticsRole::label, "1")));
  EXPECT_EQ(countRect.center(), tester.rectOf(findSemantics(SemanticsRole::label, "1")).center());
  const auto events = listener.take();
  ASSERT_EQ(1u, events.size()) << "only the count's label changed";
  // With position 0, rfind can match only at the very start, so this tests the prefix and leaves
  // the node's id open.
  EXPECT_EQ(0u, events.front().rfind("name of ", 0)) << events.front();

  tester.pressTab();
  std::optional<SemanticsId> button = semantics.focusedNode();
  ASSERT_TRUE(button);
  // Focus shows the tooltip, whose text joins the window.
  EXPECT_EQ(
      (std::vector<std::string>{"states of " + std::to_string(*button),
                                "focus to " + std::to_string(*button), "children of 0: +1 -0"}),
      listener.take());

  // The second text leaves the tree: its parent is told, and the node is gone for good.
  tester.performClick(findSemantics(SemanticsRole::pushButton, "Increment"));
  // The count reaches 2, so two events are due: the count's new name and the loss of one child.
  tester.pumpAndSettle();
  ASSERT_EQ(1u, listener.removedNodes.size());
  const SemanticsId gone = listener.removedNodes.front();
  // An id that is gone gets three kinds of answer: contains says false, properties throws, and
  // parent returns an empty value.
  EXPECT_FALSE(semantics.contains(gone));
  EXPECT_THROW(semantics.properties(gone), std::out_of_range);
  EXPECT_FALSE(semantics.parent(gone));
  const auto after = listener.take();
  EXPECT_EQ(2u, after.size());
  // Searched for, not compared by position: the parent's id and the order of the two events are
  // left open.
  EXPECT_NE(after.end(), std::find_if(after.begin(), after.end(), [](const std::string& e) {
              return e.find(": +0 -1") != std::string::npos;
            }));
  // The listener is declared after the tester and so destroyed before it; detaching it here keeps
  // the owner from holding a pointer to a dead object.
  semantics.setListener(nullptr);
}

}  // namespace
}  // namespace toolkit
