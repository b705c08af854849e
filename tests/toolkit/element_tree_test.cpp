// The retained tree: which elements and states survive a rebuild, in what order dirty elements
// rebuild, and how state changes turn into frames.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/uncaught_error.h"
#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

using testing::findText;
using testing::WidgetTester;

// Shared by the widgets below: a Counter adds its label when built, a Holder adds "holder". Tests
// clear it just before the step they measure, so that first builds do not count.
std::vector<std::string> buildLog;

// A stateful widget whose state counts how often it was made and built.
class Counter final : public StatefulWidget {
 public:
  explicit Counter(std::string label, std::optional<Key> key = std::nullopt)
      : StatefulWidget(std::move(key)), _label(std::move(label)) {}
  const std::string& label() const { return _label; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  std::string _label;
};

// The static counts cover all instances, while value belongs to one state and starts at 0. That
// makes the text tell a kept state from a new one: after one increment, "a=1" means kept and "a=0"
// means replaced.
class CounterState final : public State<Counter> {
 public:
  static inline int created = 0;
  static inline int disposed = 0;
  CounterState() { ++created; }
  void dispose() override { ++disposed; }
  WidgetPtr build(BuildContext&) override {
    buildLog.push_back(widget().label());
    return make<Text>(widget().label() + "=" + std::to_string(value));
  }
  void increment() {
    setState([this] { ++value; });
  }
  int value = 0;
};

// Defined down here because make_unique needs the complete CounterState, which in turn is declared
// in terms of Counter.
std::unique_ptr<StateBase> Counter::createState() const {
  return std::make_unique<CounterState>();
}

// A different type in the same place, to show that type decides matching.
class OtherCounter final : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class OtherCounterState final : public State<OtherCounter> {
 public:
  WidgetPtr build(BuildContext&) override { return make<Text>("other"); }
};

std::unique_ptr<StateBase> OtherCounter::createState() const {
  return std::make_unique<OtherCounterState>();
}

// A parent whose children are given by the test and which can be told to rebuild.
class Holder final : public StatefulWidget {
 public:
  explicit Holder(std::function<WidgetPtr()> content) : _content(std::move(content)) {}
  std::unique_ptr<StateBase> createState() const override;
  const std::function<WidgetPtr()>& content() const { return _content; }

 private:
  std::function<WidgetPtr()> _content;
};

class HolderState final : public State<Holder> {
 public:
  WidgetPtr build(BuildContext&) override {
    buildLog.emplace_back("holder");
    return widget().content()();
  }
  void rebuild() {
    // The change is empty on purpose: calling setState is enough to have build() run at the next
    // pump. That calls the content function again, which reads the test's captured flags afresh.
    setState([] {});
  }
};

std::unique_ptr<StateBase> Holder::createState() const {
  return std::make_unique<HolderState>();
}

struct ElementTreeTest : ::testing::Test {
  // The log and the counts are globals that outlive a test, so each test starts by resetting them.
  void SetUp() override {
    buildLog.clear();
    CounterState::created = 0;
    CounterState::disposed = 0;
  }
  WidgetTester tester;
};

TEST_F(ElementTreeTest, stateSurvivesRebuildsWhileTypeAndKeyMatch) {
  bool keyed = false;
  tester.pumpWidget(make<Holder>([&]() -> WidgetPtr {
    return keyed ? WidgetPtr(make<Counter>("a", Key{"k"})) : WidgetPtr(make<Counter>("a"));
  }));
  auto& counter = tester.state<CounterState>();
  counter.increment();
  tester.pump();
  EXPECT_EQ(1, tester.count(findText("a=1")));

  tester.state<HolderState>().rebuild();
  tester.pump();
  EXPECT_EQ(1, CounterState::created) << "same type, no key: the state is kept";
  EXPECT_EQ(1, tester.count(findText("a=1")));

  // Going from no key to "k" breaks the match although type and label stay the same. The second
  // state starts at 0, so the text falls back from "a=1" to "a=0". The counter reference taken
  // above belongs to the replaced state and is not used again.
  keyed = true;
  tester.state<HolderState>().rebuild();
  tester.pump();
  EXPECT_EQ(2, CounterState::created) << "a new key means a new widget: the state is replaced";
  EXPECT_EQ(1, tester.count(findText("a=0")));
}

TEST_F(ElementTreeTest, aWidgetOfAnotherTypeReplacesTheState) {
  bool other = false;
  tester.pumpWidget(make<Holder>([&]() -> WidgetPtr {
    return other ? WidgetPtr(make<OtherCounter>()) : WidgetPtr(make<Counter>("a"));
  }));
  // Shared ownership keeps the state object alive after its widget is replaced, so mounted() can
  // still be asked.
  std::shared_ptr<CounterState> counter = tester.holdState<CounterState>();
  other = true;
  tester.state<HolderState>().rebuild();
  tester.pump();
  EXPECT_FALSE(counter->mounted());
  EXPECT_EQ((std::vector<std::string>{"other"}), tester.texts());
}

TEST_F(ElementTreeTest, keyedChildrenKeepTheirStateWhenReordered) {
  bool swapped = false;
  tester.pumpWidget(make<Holder>([&]() -> WidgetPtr {
    WidgetPtr a = make<Counter>("a", Key{"a"});
    WidgetPtr b = make<Counter>("b", Key{"b"});
    return make<Column>(
        Column::Options{.children = swapped ? std::vector{b, a} : std::vector{a, b}});
  }));
  // Only "a" goes to 1, which makes the two states distinguishable. After the swap, matching by
  // key gives "b=0", "a=1"; matching by position would give "b=1", "a=0". The creation count
  // staying at 2 shows that neither state was made anew.
  tester.state<CounterState>().increment();  // the first in tree order: "a"
  tester.pump();
  swapped = true;
  tester.state<HolderState>().rebuild();
  tester.pump();
  EXPECT_EQ((std::vector<std::string>{"b=0", "a=1"}), tester.texts());
  EXPECT_EQ(2, CounterState::created);
}

TEST_F(ElementTreeTest, dirtyElementsRebuildParentsFirstAndEachOnce) {
  tester.pumpWidget(make<Holder>([] { return make<Counter>("child"); }));
  buildLog.clear();
  // Child first, then parent: the parent's rebuild rebuilds the child, which must not build again.
  tester.state<CounterState>().increment();
  // Rebuilding in the order the elements were marked would log "child", "holder", "child". The
  // expected log has the parent first and the child once, as part of the parent's rebuild.
  tester.state<HolderState>().rebuild();
  tester.pump();
  EXPECT_EQ((std::vector<std::string>{"holder", "child"}), buildLog);
}

TEST_F(ElementTreeTest, stateChangesRunAtOnceAndCoalesceIntoOneFrame) {
  tester.pumpWidget(make<Counter>("n"));
  auto& counter = tester.state<CounterState>();
  // Pumping the first widget has already drawn, so frames are compared with this starting count.
  const auto framesBefore = tester.binding().statistics().frames;
  buildLog.clear();

  counter.increment();
  EXPECT_EQ(1, counter.value) << "the change itself runs at once";
  counter.increment();
  EXPECT_TRUE(buildLog.empty()) << "the rebuild waits for the frame";

  tester.pump();
  EXPECT_EQ(framesBefore + 1, tester.binding().statistics().frames);
  EXPECT_EQ((std::vector<std::string>{"n"}), buildLog);
  EXPECT_EQ(1, tester.count(findText("n=2")));

  // Even ten seconds of pumped time must not add a frame while nothing is dirty.
  tester.pump(std::chrono::seconds(10));
  EXPECT_EQ(framesBefore + 1, tester.binding().statistics().frames) << "nothing changed: no frame";
}

// Both parameters are references kept across the suspension, so the binding and the counter must
// outlive the task.
foundation::Task<void> awaitFirstFrame(Binding& binding, int& resumed) {
  co_await binding.firstFrameDrawn();
  ++resumed;
}

TEST_F(ElementTreeTest, workWaitingForTheFirstFrameResumesAfterItFromTheLoop) {
  int resumed = 0;
  foundation::spawn(awaitFirstFrame(tester.binding(), resumed));
  tester.pump();
  EXPECT_EQ(0, resumed) << "no window, no frame";

  tester.binding().openWindow(make<Counter>("first"));
  tester.pump();
  EXPECT_EQ(1, resumed);
  // No pump follows before the check, so the task must run to its end inside spawn().
  foundation::spawn(awaitFirstFrame(tester.binding(), resumed));
  EXPECT_EQ(2, resumed) << "after the first frame there is nothing to wait for";
}

TEST_F(ElementTreeTest, aStateChangeAfterLeavingTheTreeSaysSo) {
  bool shown = true;
  tester.pumpWidget(make<Holder>([&]() -> WidgetPtr {
    return shown ? WidgetPtr(make<Counter>("gone")) : WidgetPtr(make<Text>("empty"));
  }));
  // Held the way a task awaiting something would hold it.
  std::shared_ptr<CounterState> counter = tester.holdState<CounterState>();
  // Swapping the Counter for a Text takes its state out of the tree, while the pointer above keeps
  // the object itself alive for the late call.
  shown = false;
  tester.state<HolderState>().rebuild();
  tester.pump();
  EXPECT_FALSE(counter->mounted());
  try {
    counter->increment();
    FAIL() << "setState on a removed state must throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("setState() called on a state whose widget has left the tree", e.what());
  }
}

TEST_F(ElementTreeTest, closingAllWindowsDisposesEveryStateWhicheverIdsAreOpen) {
  Binding& binding = tester.binding();
  binding.openWindow(make<Counter>("first"));
  // Closing the middle window at once leaves a gap among the open ones. Two windows then remain
  // with one state disposed, and closing all brings the disposals to 3.
  binding.closeWindow(binding.openWindow(make<Counter>("closed early")));
  binding.openWindow(make<Counter>("third"));
  tester.pump();
  ASSERT_EQ(2u, binding.windowCount());
  ASSERT_EQ(1, CounterState::disposed);

  binding.closeAllWindows();
  EXPECT_EQ(0u, binding.windowCount());
  EXPECT_EQ(3, CounterState::disposed);
  binding.closeAllWindows();  // nothing left: nothing happens
  EXPECT_EQ(3, CounterState::disposed);
}

TEST_F(ElementTreeTest, closingTheApplicationWindowClosesTheOthersButNotTheOtherWayRound) {
  Binding& binding = tester.binding();
  // No binding is passed to runApp(); the assertion on applicationWindow() below confirms that the
  // window landed in the tester's binding.
  runApp(make<Counter>("application"));
  const WindowId dialog = binding.openWindow(make<Counter>("dialog"));
  binding.openWindow(make<Counter>("second dialog"));
  tester.pump();
  ASSERT_TRUE(binding.applicationWindow());

  binding.closeWindow(dialog);
  EXPECT_EQ(2u, binding.windowCount()) << "a dialog goes alone";
  // Two windows are open at this point, the application's and the second dialog. Closing the first
  // must take the other along: with the dialog closed before, that makes 3 disposed states.
  binding.closeWindow(*binding.applicationWindow());
  EXPECT_EQ(0u, binding.windowCount()) << "the program ends with its window";
  EXPECT_EQ(3, CounterState::disposed);
  EXPECT_FALSE(binding.applicationWindow());
}

class EmptyBuild final : public StatelessWidget {
 public:
  WidgetPtr build(BuildContext&) const override { return nullptr; }
};

TEST_F(ElementTreeTest, aBuildThatReturnsNothingIsReportedByName) {
  bool empty = false;
  tester.pumpWidget(make<Holder>([&]() -> WidgetPtr {
    // The first build returns a Text so that the initial pump succeeds. The empty build comes only
    // with the flag set, and its exception is expected from pump(), not from rebuild(), which
    // stands outside the try.
    return empty ? WidgetPtr(make<EmptyBuild>()) : WidgetPtr(make<Text>("fine"));
  }));
  empty = true;
  tester.state<HolderState>().rebuild();
  try {
    tester.pump();
    FAIL() << "an empty build must be reported";
  } catch (const std::logic_error& e) {
    // The expected text holds the fully qualified type name, so moving or renaming EmptyBuild
    // means changing it here too.
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("build() of toolkit::(anonymous "
                                         "namespace)::EmptyBuild returned nothing"))
        << e.what();
  }
}

}  // namespace
}  // namespace toolkit
