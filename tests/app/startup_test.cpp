// The program's start: the binding first, then the three updater requests in order, each awaited,
// then the shell, attached once.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "counter_program.h"
#include "foundation/awaitables.h"
#include "toolkit/testing/widget_tester.h"

namespace {

using namespace std::chrono_literals;
namespace Icons = toolkit::Icons;
using toolkit::testing::WidgetTester;

// Takes requests like the real updater, a virtual second after each is made, and writes down
// what it saw when each request came in.
class RecordingUpdater final : public updater::Updater {
 public:
  // A snapshot taken as the request comes in, so the tests can check the order afterwards without
  // watching the program run.
  struct Request {
    std::string what;
    std::size_t windowsOpen;
    bool previousCompleted;
  };

  std::vector<Request> requests;
  // Matched as a prefix: "check" refuses "check foreground".
  std::string refuse;  // the request to refuse, if any

  foundation::Task<void> setFeedUrl(std::string url) override { return take("feed " + url); }
  foundation::Task<void> checkForUpdates(bool inBackground) override {
    return take(std::string("check ") + (inBackground ? "background" : "foreground"));
  }
  foundation::Task<void> setScheduledCheckInterval(int seconds) override {
    return take("interval " + std::to_string(seconds));
  }

 private:
  // The text is taken by value because the coroutine still needs it after the sleep, when the
  // caller's temporary is gone.
  foundation::Task<void> take(std::string what) {
    // Recorded before the counter goes up, so a zero here means that every earlier request has
    // finished. A program that did not await would find it at 1.
    requests.push_back({what, toolkit::Binding::instance()->windowCount(), _outstanding == 0});
    ++_outstanding;
    co_await foundation::sleepFor(toolkit::Binding::instance()->loop(), 1s);
    // Lowered before the refusal is thrown, so a refused request counts as finished too.
    --_outstanding;
    // Every string starts with an empty one, so without the second test an unset refuse would
    // refuse everything.
    if (what.starts_with(refuse) && !refuse.empty()) {
      throw std::invalid_argument("the updater refused \"" + what + "\"");
    }
  }
  int _outstanding = 0;
};

struct StartupTest : ::testing::Test {
  void SetUp() override {
    auto recording = std::make_unique<RecordingUpdater>();
    // Ownership moves to the shared slot on the next line. This plain pointer stays usable until
    // TearDown() puts the previous updater back.
    updater = recording.get();
    previous = updater::ui::replaceSharedUpdater(std::move(recording));
  }
  void TearDown() override { updater::ui::replaceSharedUpdater(std::move(previous)); }

  // Main returns while the requests are still under way. Each takes a virtual second and starts
  // after the one before, so three pumps of a second bring the program to its attached shell.
  void runProgram() {
    EXPECT_EQ(0, ::counterProgramMain()) << "main returns once the shell is attached";
    tester.pump(1s);
    tester.pump(1s);
    tester.pump(1s);
  }

  WidgetTester tester;
  RecordingUpdater* updater = nullptr;
  std::unique_ptr<updater::Updater> previous;
};

TEST_F(StartupTest, makesTheThreeRequestsInOrderEachAwaitedThenShowsThePage) {
  runProgram();
  ASSERT_EQ(3u, updater->requests.size());
  EXPECT_EQ(std::string("feed ") + COUNTER_FEED_URL, updater->requests[0].what);
  EXPECT_EQ("check foreground", updater->requests[1].what);
  EXPECT_EQ("interval 3600", updater->requests[2].what);
  for (const auto& request : updater->requests) {
    EXPECT_TRUE(request.previousCompleted) << request.what << " came before the last was taken";
    EXPECT_EQ(0u, request.windowsOpen) << request.what << " came after the page was shown";
  }
  EXPECT_EQ(1u, tester.binding().windowCount()) << "the shell is attached exactly once";
  EXPECT_EQ(1u, tester.count(toolkit::testing::findText("0")));

  // Two hours is twice the 3600 second interval asked for. The recorder schedules nothing itself,
  // so a fourth request could only come from the program.
  tester.pump(2h);
  EXPECT_EQ(3u, updater->requests.size()) << "no request after the shell is attached";
  EXPECT_EQ(1u, tester.binding().windowCount());
}

TEST_F(StartupTest, theFeedAddressIsAnHttpsAddressOfAnAppcast) {
  const std::string url = counter::kFeedUrl;
  EXPECT_TRUE(url.starts_with("https://"));
  EXPECT_TRUE(url.ends_with("/appcast.xml"));
}

TEST_F(StartupTest, aRefusedRequestIsReportedAndThePageIsShownAllTheSame) {
  updater->refuse = "check";
  EXPECT_EQ(0, ::counterProgramMain());
  // The first second completes the feed request, and the second one ends in the refusal, which
  // comes out of pump() itself. The third leaves time for the page to be attached.
  tester.pump(1s);
  EXPECT_THROW(tester.pump(1s), std::invalid_argument) << "the refusal reaches the error report";
  tester.pump(1s);
  ASSERT_EQ(2u, updater->requests.size()) << "nothing is asked after a refusal";
  EXPECT_EQ(1u, tester.binding().windowCount());
  tester.tap(toolkit::testing::findIcon(Icons::add));
  EXPECT_EQ(1u, tester.count(toolkit::testing::findText("1")))
      << "the counter works without updates";
}

}  // namespace
