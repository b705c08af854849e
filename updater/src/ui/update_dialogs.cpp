/*
 * Turns plain values and handlers into the widget trees shown in the updater's window. What a
 * button leads to is decided by the handlers passed in, and nothing here opens or closes a window.
 * Progress moves on by building a new tree with new numbers. The error dialog is the exception
 * that keeps state: it remembers whether its detail is open, and forgets it when another error
 * takes its place.
 */
#include "updater/ui/update_dialogs.h"

#include <array>
#include <cstdio>

#include "toolkit/material/colors.h"
#include "toolkit/material/dialog_frame.h"
#include "toolkit/material/linear_progress_indicator.h"
#include "toolkit/material/text_button.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/scroll_box.h"
#include "toolkit/widgets/text.h"

namespace updater::ui {

using namespace toolkit;

namespace {

// A fixed height, so that long release notes scroll inside their box instead of pushing the
// buttons down.
constexpr double kNotesHeight = 140;
constexpr double kGap = 16;

// Keyed by its label: when one button of a row goes, the others keep their own elements, so
// that a screen reader holding "OK" is not handed what was "Show details".
WidgetPtr button(std::string label, std::function<void()> onPressed) {
  // The key copies the label before the next statement moves it away; built later, it could be
  // made from an emptied string. Labels within one row must differ, as they are what tells the
  // buttons apart.
  Key key{label};
  return make<TextButton>(TextButton::Options{std::move(label), std::move(onPressed)},
                          std::move(key));
}

// Children are stretched to the column's full width, while the column itself takes just the height
// they need.
WidgetPtr column(std::vector<WidgetPtr> children) {
  return make<Column>(Column::Options{.children = std::move(children),
                                      .crossAxisAlignment = CrossAxisAlignment::stretch,
                                      .mainAxisSize = MainAxisSize::min,
                                      .spacing = kGap});
}

// Counts in decimal megabytes, so 1500000 bytes give "1.5 MB". The largest 64-bit count gives 19
// characters, which fits the buffer with its closing zero.
std::string megabytes(std::uint64_t bytes) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text.data();
}

// The error's detail, behind a button so that the sentence comes first.
class ErrorDialog final : public StatefulWidget {
 public:
  explicit ErrorDialog(ErrorView view) : _view(std::move(view)) {}
  std::unique_ptr<StateBase> createState() const override;

  // The state reads this through widget() when it builds and when "Show details" is pressed, so a
  // replaced widget brings its own texts and handlers.
  ErrorView _view;
};

class ErrorDialogState final : public State<ErrorDialog> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const ErrorView& view = widget()._view;
    std::vector<WidgetPtr> content{make<Text>(view.message)};
    std::vector<WidgetPtr> actions;
    // Three cases: an open detail gets a scrolling box and loses its button, a closed one gets the
    // button, and an empty one gets neither.
    if (_showDetail) {
      TextStyle small = Theme::of(context).textTheme.bodyMedium;
      small.color = Colors::black60;
      content.push_back(
          make<ScrollBox>(ScrollBox::Options{.height = 96,
                                             .borderColor = Colors::black12,
                                             .padding = EdgeInsets::all(8),
                                             .child = make<Text>(view.detail, small)}));
    } else if (!view.detail.empty()) {
      actions.push_back(button("Show details", [this] {
        setState([this] { _showDetail = true; });
        // Called after the state has changed, so that the owner can make room for the detail;
        // ToolkitUserDriver enlarges its window here. The handler may be empty.
        if (const auto& shown = widget()._view.onDetailShown) shown();
      }));
    }
    // Offered just when the owner gave a handler: a failed install has one, a failed check does
    // not.
    if (view.onTryAgain) actions.push_back(button("Try again", view.onTryAgain));
    actions.push_back(button("OK", view.onOk));
    return make<DialogFrame>(DialogFrame::Options{
        .title = "Update failed", .content = column(std::move(content)), .actions = actions});
  }

 protected:
  // Another failure shown in its place starts without its detail, as its window does.
  void didUpdateWidget(const Widget& previous) override {
    // Comparing addresses tells a new error from a rebuild with the same widget object, which must
    // leave an opened detail open.
    if (&previous != &widget()) _showDetail = false;
  }

 private:
  // Lives in the state and not in the widget, because the widget is replaced whenever a new error
  // is shown.
  bool _showDetail = false;
};

// Defined down here because ErrorDialogState has to be complete before one can be made.
std::unique_ptr<StateBase> ErrorDialog::createState() const {
  return std::make_unique<ErrorDialogState>();
}

}  // namespace

// For 1500000 of 6000000 bytes this gives "1.5 MB of 6.0 MB (25 %)". The division drops the
// remainder, so 100 % does not appear before the last byte is in. A total of 0 means the size is
// unknown: the amount received stands alone and nothing is divided by zero.
std::string describeProgress(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return megabytes(received);
  const auto percent = static_cast<unsigned>(received * 100 / total);
  return megabytes(received) + " of " + megabytes(total) + " (" + std::to_string(percent) + " %)";
}

// The progress indicator gets no value here, as a check has no measurable length.
WidgetPtr checkingDialog(const std::string& applicationName, std::function<void()> onCancel) {
  return make<DialogFrame>(DialogFrame::Options{
      .title = "Checking for updates",
      .content = column({make<Text>("Looking for a newer version of " + applicationName + "…"),
                         make<LinearProgressIndicator>()}),
      .actions = {button("Cancel", std::move(onCancel))}});
}

// The two flags each take away a button: a critical release cannot be skipped, and a copy managed
// by a package manager cannot be installed from here. With both set, "Remind me later" is the one
// button left, so it must stay unconditional.
WidgetPtr updateAvailableDialog(const UpdateAvailableView& view) {
  std::vector<WidgetPtr> actions;
  if (!view.critical) actions.push_back(button("Skip this version", view.onSkip));
  actions.push_back(button("Remind me later", view.onLater));
  if (!view.managedByPackageManager) actions.push_back(button("Install", view.onInstall));
  std::string summary = view.applicationName + " " + view.newVersion + " is available. You have " +
                        view.runningVersion + ".";
  if (view.critical) summary += " This is an important update.";
  // Without this sentence, a release with empty notes would show an empty bordered box.
  const std::string notes =
      view.releaseNotes.empty() ? std::string("No release notes were given.") : view.releaseNotes;
  std::vector<WidgetPtr> content{make<Text>(summary),
                                 make<ScrollBox>(ScrollBox::Options{.height = kNotesHeight,
                                                                    .borderColor = Colors::black12,
                                                                    .padding = EdgeInsets::all(12),
                                                                    .child = make<Text>(notes)})};
  // Stands in for the missing "Install" button by telling the user where the update comes from
  // instead.
  if (view.managedByPackageManager) {
    content.push_back(make<Text>("To get it, update " + view.applicationName +
                                 " with your system's package manager."));
  }
  return make<DialogFrame>(DialogFrame::Options{.title = "A new version is available",
                                                .content = column(std::move(content)),
                                                .actions = std::move(actions),
                                                .width = 560});
}

WidgetPtr downloadDialog(const std::string& applicationName, std::uint64_t received,
                         std::uint64_t total, std::function<void()> onCancel) {
  // Left empty when the total is unknown, which also avoids dividing by zero; otherwise 1500000 of
  // 6000000 bytes gives 0.25. The text below comes from describeProgress, which treats a total of
  // 0 the same way.
  std::optional<double> fraction;
  if (total > 0) fraction = static_cast<double>(received) / static_cast<double>(total);
  return make<DialogFrame>(
      DialogFrame::Options{.title = "Downloading the update",
                           .content = column({make<Text>("Downloading " + applicationName + "…"),
                                              make<LinearProgressIndicator>(fraction),
                                              make<Text>(describeProgress(received, total))}),
                           .actions = {button("Cancel", std::move(onCancel))}});
}

// The text promises that the file was downloaded and checked, but nothing is checked here: show
// this dialog after both are done. The install handler may replace the dialog with an error if the
// install cannot start.
WidgetPtr readyToInstallDialog(const std::string& applicationName, const std::string& newVersion,
                               std::function<void()> onLater,
                               std::function<void()> onInstallAndRelaunch) {
  return make<DialogFrame>(DialogFrame::Options{
      .title = "Ready to install",
      .content =
          make<Text>(applicationName + " " + newVersion + " has been downloaded and checked. " +
                     applicationName + " will close, update and open again."),
      .actions = {button("Later", std::move(onLater)),
                  button("Install and relaunch", std::move(onInstallAndRelaunch))}});
}

// States the result as a fact, so the caller must have finished a check that found nothing newer.
WidgetPtr upToDateDialog(const std::string& applicationName, const std::string& runningVersion,
                         std::function<void()> onOk) {
  return make<DialogFrame>(DialogFrame::Options{
      .title = "You're up to date",
      .content =
          make<Text>(applicationName + " " + runningVersion + " is the newest version available."),
      .actions = {button("OK", std::move(onOk))}});
}

// Shows message and detail exactly as given. Texts from servers or helpers have to be made
// printable and cut to length beforehand, as ToolkitUserDriver::showFailure does.
WidgetPtr errorDialog(ErrorView view) {
  return make<ErrorDialog>(std::move(view));
}

}  // namespace updater::ui
