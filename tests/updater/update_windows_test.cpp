// The updater's windows: each dialog against a golden image, the toolkit components they are made
// of, and the toolkit driver's rules for what a check shows.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/task_scope.h"
#include "recording_user_driver.h"
#include "toolkit/material/linear_progress_indicator.h"
#include "toolkit/material/text_button.h"
#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/scroll_box.h"
#include "ui/install_report.h"
#include "updater/ui/toolkit_user_driver.h"
#include "updater/ui/update_dialogs.h"

namespace updater::ui {
namespace {

using namespace std::chrono_literals;
using toolkit::make;
using toolkit::testing::findText;
using toolkit::testing::findWidget;
using toolkit::testing::WidgetTester;

// Tests find the notes on screen by this whole string, so the dialog has to show it as one text.
const std::string kNotes =
    "Faster start-up.\nFixes a crash when the window is resized.\nNew: keyboard shortcuts for "
    "every button.\nClearer messages when the network is down.\nSmaller downloads.\nBetter "
    "scaling on large displays.\nMany small fixes.";

// Awaits the driver's question the way a check does; the answer lands in `choice`.
foundation::Task<void> awaitChoice(ToolkitUserDriver& driver, UpdateOffer offer, CheckMode mode,
                                   std::optional<UpdateChoice>& choice) {
  // The offer is a by-value parameter, so it lives in the coroutine while the question waits. The
  // driver and `choice` are references and must still exist when the answer comes. Until then
  // `choice` stays empty, which is how a test tells an open question from an answered one.
  choice = co_await driver.updateFound(offer, mode);
}

// The display version differs from the version on purpose of the checks: windows and the install
// record are expected to carry "2.0", not "2.0.0".
UpdateOffer offer(bool critical = false) {
  UpdateOffer made;
  made.release.version = *Version::parse("2.0.0");
  made.release.displayVersion = "2.0";
  made.release.releaseNotes = kNotes;
  made.release.critical = critical;
  made.download.length = 10'500'000;
  return made;
}

// Holds the driver under test with the tester that shows its windows. Members are destroyed in
// reverse order, so `tasks` goes first and ends open questions while the driver they wait on still
// exists; keep it declared last.
struct DriverTest : ::testing::Test {
  // The driver's windows take the sizes it gives them.
  WidgetTester tester;
  // Filled by the driver's install callback, which installs nothing, so a test can see both that
  // an install was asked for and how often.
  std::vector<std::string> installs;
  ToolkitUserDriver driver{"Counter Demo", "1.0",
                           [this](const UpdateOffer& o, const std::filesystem::path&) {
                             installs.push_back(o.release.displayVersion);
                             return std::optional<std::string>();
                           }};
  // The questions still unanswered when a test ends go with it.
  foundation::TaskScope tasks;

  // The captured frame covers the window, so its size in pixels stands for the window's size.
  toolkit::Size windowSize() const {
    const auto frame = tester.capture();
    return {static_cast<double>(frame.width), static_cast<double>(frame.height)};
  }
  void expectGolden(const std::string& name) {
    const auto result = tester.matchesGolden(std::string(GOLDEN_DIR) + "/" + name + ".png");
    EXPECT_TRUE(result.matches) << result.message;
  }
  // Pumps once so the window is there to tap, and once more so the effect of the tap shows. With
  // an empty button name nothing is tapped: the result is then empty unless the driver answered by
  // itself.
  std::optional<UpdateChoice> offerAndAnswer(const UpdateOffer& o, CheckMode mode,
                                             const std::string& button) {
    std::optional<UpdateChoice> choice;
    tasks.spawn(awaitChoice(driver, o, mode, choice));
    tester.pump();
    if (!button.empty()) tester.tap(findText(button));
    tester.pump();
    return choice;
  }
};

// One window for the whole check, sized for each step as it comes: an alert for the short steps,
// more room for the release notes and the download. Each step is what happens, then the window's
// title, its size and the golden it must match.
TEST_F(DriverTest, anInteractiveCheckShowsEachStepAndTheDialogsMatchTheirGoldens) {
  constexpr auto kAlert = ToolkitUserDriver::kAlertWindowSize;
  constexpr auto kLarge = ToolkitUserDriver::kLargeWindowSize;
  // Declared outside the steps because one step asks the question and a later one answers it.
  std::optional<UpdateChoice> choice;
  const CheckFailure failure{CheckFailureKind::cannotConnect,
                             "The update server could not be reached.",
                             "feed: could not reach the server (Connection refused)"};
  // The table keeps each action next to what it should lead to. The actions run in order and build
  // on each other, so a step cannot be moved or removed alone.
  struct Step {
    std::function<void()> happens;
    std::string title;
    toolkit::Size size;
    std::string golden;
  };
  const std::vector<Step> steps{
      {[&] {
         driver.checkingStarted(CheckMode::interactive);
         // The checking window opens only after a delay, so the clock has to pass it before there
         // is anything to compare.
         tester.pump(ToolkitUserDriver::kCheckingWindowDelay + 300ms);
       },
       "Checking for updates", kAlert, "checking"},
      {[&] {
         // The question is left open here, and the scrolling step that follows works on the same
         // window.
         tasks.spawn(awaitChoice(driver, offer(), CheckMode::interactive, choice));
         tester.pump();
       },
       "Update available", kLarge, "update_available"},
      {[&] { tester.scroll(findText(kNotes), 2); }, "Update available", kLarge,
       "update_available_scrolled"},
      {[&] {
         tester.tap(findText("Install"));
         tester.pump();
         EXPECT_EQ(UpdateChoice::install, choice);
         driver.downloadStarted(offer(), [] {});
         // 3'150'000 of 10'500'000 bytes is exactly 30 %. The amount is expected as 3.1 MB, not
         // 3.2.
         driver.downloadProgress(3'150'000, 10'500'000);
         tester.pump();
         EXPECT_EQ(1u, tester.count(findText("3.1 MB of 10.5 MB (30 %)")));
       },
       "Downloading update", kLarge, "downloading"},
      {[&] {
         driver.readyToInstall(offer(), "/tmp/file");
         tester.pump();
       },
       "Ready to install", kAlert, "ready_to_install"},
      {[&] {
         tester.tap(findText("Install and relaunch"));
         // The callback has run by the time the tap returns, with no pump in between.
         EXPECT_EQ(std::vector<std::string>{"2.0"}, installs);
         driver.upToDate(CheckMode::interactive);
         tester.pump();
       },
       "Up to date", kAlert, "up_to_date"},
      {[&] {
         driver.checkFailed(CheckMode::interactive, failure);
         tester.pump();
         // The message is shown at once, but the detail stays out until the next step asks for it.
         EXPECT_EQ(0u, tester.count(findText(failure.detail)));
       },
       "Update failed", kAlert, "error"},
      {[&] { tester.tap(findText("Show details")); }, "Update failed",
       ToolkitUserDriver::kAlertWithDetailWindowSize, "error_details"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.golden);
    step.happens();
    // Stops the test when no window is open, since the title, size and image below would have
    // nothing to describe.
    ASSERT_TRUE(driver.windowOpen());
    EXPECT_EQ("Counter Demo — " + step.title, tester.windowTitle());
    EXPECT_EQ(step.size, windowSize());
    expectGolden(step.golden);
  }

  // The last step left the detail open. A second failure with the same content shows that this
  // state belongs to one failure and does not carry over.
  driver.checkFailed(CheckMode::interactive, failure);
  tester.pump();
  EXPECT_EQ(kAlert, windowSize()) << "the next failure starts without its detail";
  EXPECT_EQ(0u, tester.count(findText(failure.detail)));
  tester.tap(findText("OK"));
  tester.pump();
  EXPECT_FALSE(driver.windowOpen());
  EXPECT_EQ(0u, tester.binding().windowCount());
}

// A screen reader reads each window as a dialog named by its title, with its message and its
// buttons named by their text, and the download's share done as the progress bar's value.
TEST_F(DriverTest, eachWindowIsReadAsADialogWithNamedButtons) {
  using toolkit::SemanticsRole;
  using toolkit::testing::findSemantics;
  // The names passed in are the headings inside the dialogs, which can differ from the window's
  // title: the offer is "A new version is available" here and "Update available" in the title bar.
  // Exactly one dialog must match, so a leftover from the previous step would fail too.
  const auto expectReadable = [&](const std::string& title) {
    SCOPED_TRACE(title);
    EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::dialog, title)));
    EXPECT_NO_THROW(tester.checkSemantics());
  };
  driver.checkingStarted(CheckMode::interactive);
  tester.pump(ToolkitUserDriver::kCheckingWindowDelay + 300ms);
  expectReadable("Checking for updates");

  std::optional<UpdateChoice> choice;
  foundation::spawn(awaitChoice(driver, offer(), CheckMode::interactive, choice));
  tester.pump();
  expectReadable("A new version is available");
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::pushButton, "Install")));
  // Clicks through the semantics node rather than at a point on the screen, so the button has to
  // work for a screen reader as well as carry the right name.
  tester.performClick(findSemantics(SemanticsRole::pushButton, "Install"));
  // Must hold before the download calls below, which in a check follow only from this answer.
  ASSERT_EQ(UpdateChoice::install, choice);

  driver.downloadStarted(offer(), [] {});
  driver.downloadProgress(3'150'000, 10'500'000);
  tester.pump();
  expectReadable("Downloading the update");
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::label, "3.1 MB of 10.5 MB (30 %)")));

  // Sent while the download is on screen, so the same window has to change its dialog and its
  // semantics.
  driver.checkFailed(CheckMode::interactive,
                     {CheckFailureKind::cannotConnect, "The update server could not be reached.",
                      "feed: could not reach the server (Connection refused)"});
  tester.pump();
  expectReadable("Update failed");
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::label,
                                           "The update server could not be reached.")));
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::pushButton, "Show details")));
  EXPECT_EQ(1u, tester.count(findSemantics(SemanticsRole::pushButton, "OK")));
}

// A failed install is said in plain words and stays on screen until the user answers it: the
// start-up check that follows shows nothing of its own, and Try again is the user's own check.
TEST_F(DriverTest, aFailedInstallKeepsItsWindowUntilAnsweredAndTryAgainChecks) {
  install::InstallResult result{.message =
                                    "The new version did not start; the previous version "
                                    "was restored.",
                                .detail = "the new version ended before it had started",
                                .unchanged = true,
                                .version = "2.0.0"};
  // With `unchanged` set, the text is built from the version and a promise that nothing changed;
  // the helper's own message does not appear in it.
  const CheckFailure failure = describeFailedInstall(result);
  EXPECT_EQ(
      "The update to 2.0.0 could not be installed. Nothing was changed: the version you had "
      "is still in place.",
      failure.message);
  int triedAgain = 0;
  // The callback only counts and starts no check, which matters for what the window shows after
  // Try again.
  driver.installFailed(failure, [&] { ++triedAgain; });
  tester.pump();
  EXPECT_EQ("Counter Demo — Update failed", tester.windowTitle());
  tester.tap(findText("Show details"));
  expectGolden("install_failed_details");

  // From here to the offer, the test sends what checks could report while the failure is
  // unanswered. The time pumped passes the checking delay, so a window that was merely late would
  // show up as well.
  driver.checkingStarted(CheckMode::interactive);
  tester.pump(ToolkitUserDriver::kCheckingWindowDelay + 300ms);
  driver.upToDate(CheckMode::interactive);
  driver.checkFailed(CheckMode::interactive, {CheckFailureKind::timedOut, "m", "d"});
  // No button is named, so the answer "later" comes from the driver itself. The check that asked
  // can end instead of waiting behind the failure window.
  EXPECT_EQ(UpdateChoice::later, offerAndAnswer(offer(), CheckMode::interactive, ""));
  tester.pump();
  EXPECT_EQ("Counter Demo — Update failed", tester.windowTitle()) << "nothing took its place";

  tester.tap(findText("Try again"));
  tester.pump();
  EXPECT_EQ(1, triedAgain);
  // Nobody called checkingStarted after the tap, so the driver turned its window to the checking
  // step by itself.
  EXPECT_EQ("Counter Demo — Checking for updates", tester.windowTitle());
  driver.upToDate(CheckMode::interactive);
  tester.pump();
  EXPECT_EQ("Counter Demo — Up to date", tester.windowTitle()) << "the check is seen again";

  // A helper that could not put the previous version back does not claim that nothing changed.
  result.unchanged = false;
  // Only the absence of the claim is checked, so the rest of the wording is free to change.
  result.message = "The new version did not start, and the previous one could not be restored.";
  EXPECT_EQ(std::string::npos, describeFailedInstall(result).message.find("Nothing was changed"));
}

// Runs both quiet endings, up to date and failed, before the offer, so a window from either would
// be counted. The offer then opens one although the check is still a background one.
TEST_F(DriverTest, aBackgroundCheckShowsAWindowOnlyOnceItFindsAnUpdate) {
  driver.checkingStarted(CheckMode::background);
  driver.upToDate(CheckMode::background);
  driver.checkingStarted(CheckMode::background);
  driver.checkFailed(CheckMode::background, {CheckFailureKind::timedOut, "m", "d"});
  tester.pump();
  EXPECT_EQ(0u, tester.binding().windowCount());
  EXPECT_EQ(UpdateChoice::later, offerAndAnswer(offer(), CheckMode::background, "Remind me later"));
  tester.pump();
  EXPECT_EQ(0u, tester.binding().windowCount()) << "answering closes the window";
}

TEST_F(DriverTest, skipIsOfferedOnlyForUpdatesThatAreNotCritical) {
  // The tap must come back as `skip`, not just close the window.
  EXPECT_EQ(UpdateChoice::skip,
            offerAndAnswer(offer(), CheckMode::interactive, "Skip this version"));
  // Left unanswered, so the critical offer's window is still up for the two counts below.
  offerAndAnswer(offer(true), CheckMode::interactive, "");
  EXPECT_EQ(0u, tester.count(findText("Skip this version")));
  // Shows that the dialog is really there; without this, the missing Skip button would also pass
  // on an empty screen.
  EXPECT_EQ(1u, tester.count(findText("Install")));
}

// A copy the package manager updates is told of the update and pointed to the package manager:
// no Install, so nothing is ever downloaded from this window.
TEST_F(DriverTest, aPackageManagersCopyIsToldOfTheUpdateWithoutAnInstallButton) {
  UpdateOffer managed = offer();
  // The flag alone changes the dialog; the rest of the offer is the same as in the other tests.
  managed.managedByPackageManager = true;
  std::optional<UpdateChoice> choice;
  tasks.spawn(awaitChoice(driver, managed, CheckMode::background, choice));
  tester.pump();
  EXPECT_EQ("Counter Demo — Update available", tester.windowTitle());
  expectGolden("update_available_package_manager");
  EXPECT_EQ(
      1u,
      tester.count(findText("To get it, update Counter Demo with your system's package manager.")));
  EXPECT_EQ(0u, tester.count(findText("Install")));
  // The remaining buttons still answer the question, and the answer closes the window as for any
  // other offer.
  tester.tap(findText("Skip this version"));
  tester.pump();
  EXPECT_EQ(UpdateChoice::skip, choice);
  EXPECT_EQ(0u, tester.binding().windowCount());
}

TEST_F(DriverTest, aQuickAnswerShowsNoCheckingWindowButASlowOneDoes) {
  driver.checkingStarted(CheckMode::interactive);
  // Stops 100 ms short of the delay, so no window may be open yet.
  tester.pump(ToolkitUserDriver::kCheckingWindowDelay - 100ms);
  EXPECT_EQ(0u, tester.binding().windowCount());
  driver.upToDate(CheckMode::interactive);
  // Passes the moment when the checking window would have opened. The title must still be the
  // outcome's, so the pending opening was dropped when the answer came.
  tester.pump(ToolkitUserDriver::kCheckingWindowDelay);
  EXPECT_EQ("Counter Demo — Up to date", tester.windowTitle()) << "the outcome, and only it";

  // The window that is up turns to the next check at once.
  driver.checkingStarted(CheckMode::interactive);
  // No time is given to this pump: the delay applies only when there is no window yet.
  tester.pump();
  EXPECT_EQ("Counter Demo — Checking for updates", tester.windowTitle());
  tester.tap(findText("Cancel"));
  tester.pump();

  // Cancel closed the window, so the delay counts again, and the window must be there once exactly
  // that time has passed. It also shows that cancelling one check does not silence the next.
  driver.checkingStarted(CheckMode::interactive);
  tester.pump(ToolkitUserDriver::kCheckingWindowDelay);
  EXPECT_EQ("Counter Demo — Checking for updates", tester.windowTitle());
}

TEST_F(DriverTest, cancellingHidesTheRestOfTheCheckAndClosingTheOfferMeansLater) {
  driver.checkingStarted(CheckMode::interactive);
  tester.pump(ToolkitUserDriver::kCheckingWindowDelay);
  tester.tap(findText("Cancel"));
  tester.pump();
  // The cancelled check still reports its end, and the driver has to swallow it.
  driver.upToDate(CheckMode::interactive);
  tester.pump();
  EXPECT_EQ(0u, tester.binding().windowCount());

  // A new check lifts the silence of the cancelled one; the offer below would otherwise stay
  // hidden.
  driver.checkingStarted(CheckMode::interactive);
  std::optional<UpdateChoice> choice;
  tasks.spawn(awaitChoice(driver, offer(), CheckMode::interactive, choice));
  tester.pump();
  // Closing the window presses no button, yet the question must get an answer, or the check
  // awaiting it would never end.
  tester.binding().closeAllWindows();
  tester.pump();
  EXPECT_EQ(UpdateChoice::later, choice);
}

TEST_F(DriverTest, cancellingTheDownloadOrClosingItsWindowStopsTheDownload) {
  const std::vector<std::pair<std::string, std::function<void()>>> dismissals = {
      {"Cancel", [this] { tester.tap(findText("Cancel")); }},
      {"closing the window", [this] { tester.binding().closeAllWindows(); }},
  };
  // Both ways run the same sequence on the same driver, so the second round also shows that a
  // cancelled download leaves nothing behind that stops the next check.
  for (const auto& [how, dismiss] : dismissals) {
    SCOPED_TRACE(how);
    driver.checkingStarted(CheckMode::interactive);
    ASSERT_EQ(UpdateChoice::install, offerAndAnswer(offer(), CheckMode::interactive, "Install"));
    int cancels = 0;
    driver.downloadStarted(offer(), [&] { ++cancels; });
    tester.pump();
    ASSERT_EQ("Counter Demo — Downloading update", tester.windowTitle());
    dismiss();
    tester.pump();
    // Exactly one: cancelling also closes the window, and that must not count as a second cancel.
    EXPECT_EQ(1, cancels);
    EXPECT_EQ(0u, tester.binding().windowCount());
    // Progress can still arrive after the cancel, and it must not open the window again.
    driver.downloadProgress(5'000'000, 10'500'000);
    tester.pump();
    EXPECT_EQ(0u, tester.binding().windowCount()) << "progress after a cancel stays hidden";
  }
}

// The steps share one window and the next step's buttons take the places of the last one's: the
// key that answers a step must leave nothing focused or pending for the next.
TEST_F(DriverTest, aKeyPressAnswersOnlyTheStepItWasPressedIn) {
  std::optional<UpdateChoice> choice;
  tasks.spawn(awaitChoice(driver, offer(), CheckMode::interactive, choice));
  tester.pump();
  // Install is the third stop of the Tab key in this dialog. A button added or moved before it
  // changes the count.
  for (int i = 0; i < 3; ++i) tester.pressTab();
  tester.pressEnter();
  tester.pump();
  ASSERT_EQ(UpdateChoice::install, choice);
  int cancels = 0;
  driver.downloadStarted(offer(), [&] { ++cancels; });
  tester.pump();
  // Pressed without a Tab first, so it could only act through focus left over from the Install
  // button.
  tester.pressEnter();
  tester.pump();
  EXPECT_TRUE(driver.windowOpen()) << "Enter on the download must not reach its Cancel";
  EXPECT_EQ(0, cancels);

  driver.readyToInstall(offer(), "/tmp/file");
  tester.pump();
  // Enter and Space can both press a focused button, so both are tried before anything has been
  // focused.
  tester.pressEnter();
  tester.pressSpace();
  EXPECT_EQ(std::vector<std::string>{}, installs) << "nothing is focused on a new step";
  // Here the second stop is the install button.
  tester.pressTab();
  tester.pressTab();
  tester.pressEnter();
  // A single entry also shows that the two earlier keys were not kept and replayed once a button
  // had focus.
  EXPECT_EQ(std::vector<std::string>{"2.0"}, installs);
}

TEST(ToolkitComponentsTest, theTextButtonTakesFocusAndEnterAndShowsTheHandCursor) {
  WidgetTester tester({200, 100});
  int presses = 0;
  // Center lets the button take its own size, so the height measured below is the button's and not
  // the window's.
  tester.pumpWidget(make<toolkit::Center>(
      make<toolkit::TextButton>(toolkit::TextButton::Options{"Press", [&] { ++presses; }})));
  tester.hover(findText("Press"));
  EXPECT_TRUE(tester.showsHandCursor());
  tester.pressTab();
  tester.pressEnter();
  tester.tap(findText("Press"));
  // One press came from Enter and one from the tap, so neither counts twice.
  EXPECT_EQ(2, presses);
  const auto box = tester.rectOf(findWidget<toolkit::TextButton>());
  EXPECT_EQ(toolkit::TextButton::kHeight, box.height);
  tester.pumpAndSettle();
}

TEST(ToolkitComponentsTest, theIndeterminateBarMovesOnlyWhileShownAndTheDeterminateOneIsStill) {
  WidgetTester tester({200, 20});
  // A quarter of the 200 pixels is filled, up to x = 50. The sample at 10 lies in the filled part
  // and the one at 150 in the track.
  tester.pumpWidget(make<toolkit::LinearProgressIndicator>(0.25));
  tester.pumpAndSettle();  // settles: nothing animates
  const auto blue = tester.capture().at(10, 2);
  const auto track = tester.capture().at(150, 2);
  EXPECT_EQ(0xFF2196F3u, blue);
  EXPECT_EQ(0xFFBBDEFBu, track);

  tester.pumpWidget(make<toolkit::LinearProgressIndicator>());
  tester.pump(400ms);
  const auto first = tester.capture();
  // The two captures are 400 ms apart, and one differing pixel is enough to show movement.
  tester.pump(400ms);
  EXPECT_GT(toolkit::testing::compareImages(first, tester.capture(), 0).differingPixels, 0u);
  tester.pumpWidget(make<toolkit::SizedBox>(toolkit::SizedBox::Options{}));
  tester.pumpAndSettle();  // would throw if the removed bar still asked for frames
}

TEST(ToolkitComponentsTest, theWheelScrollsTheBoxWithinItsContent) {
  WidgetTester tester({300, 200});
  // The box is 100 high in a window of 200, and the notes are put in twice so the text is taller
  // than the box and has room to scroll.
  tester.pumpWidget(make<toolkit::Center>(make<toolkit::ScrollBox>(toolkit::ScrollBox::Options{
      .height = 100, .child = make<toolkit::Text>(kNotes + "\n" + kNotes)})));
  const double top = tester.rectOf(findText(kNotes + "\n" + kNotes)).top;
  tester.scroll(findWidget<toolkit::ScrollBox>(), 1);
  // Scrolling down by one notch moves the text up, so its top gets smaller by one wheel step.
  EXPECT_EQ(top - toolkit::ScrollBox::kWheelStep,
            tester.rectOf(findText(kNotes + "\n" + kNotes)).top);
  // Five notches back after one forward would overshoot by four, so the text has to stop at its
  // first position.
  tester.scroll(findWidget<toolkit::ScrollBox>(), -5);
  EXPECT_EQ(top, tester.rectOf(findText(kNotes + "\n" + kNotes)).top) << "stops at the start";
  tester.scroll(findWidget<toolkit::ScrollBox>(), 100);
  const auto text = tester.rectOf(findText(kNotes + "\n" + kNotes));
  // At the far end the bottom of the text meets the bottom of the box, with no gap below it
  // however far the wheel turns.
  EXPECT_EQ(tester.rectOf(findWidget<toolkit::ScrollBox>()).bottom(), text.bottom())
      << "stops at the end";
}

}  // namespace
}  // namespace updater::ui
