#pragma once

// The user driver (user_driver.h) that shows the updater's windows with the toolkit. The shared
// instance (shared_updater.h) uses it; start there.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/binding.h"
#include "toolkit/material/dialog_frame.h"
#include "updater/ui/update_dialogs.h"
#include "updater/user_driver.h"

namespace updater::ui {

// The updater's windows, drawn with the toolkit in a top-level window of their own. A check the
// user asked for shows every step; a background check comes forward only once it finds an
// update. Needs the toolkit's binding to be up.
class ToolkitUserDriver final : public UserDriver {
 public:
  // Installs the verified file and ends the program so that the new version can start; returns
  // why it could not.
  using InstallAction = std::function<std::optional<std::string>(
      const UpdateOffer& offer, const std::filesystem::path& file)>;

  ToolkitUserDriver(std::string applicationName, std::string runningVersion, InstallAction install);
  ~ToolkitUserDriver() override;

  void checkingStarted(CheckMode mode) override;
  void upToDate(CheckMode mode) override;
  foundation::Task<UpdateChoice> updateFound(const UpdateOffer& offer, CheckMode mode) override;
  void downloadStarted(const UpdateOffer& offer, std::function<void()> cancel) override;
  void downloadProgress(std::uint64_t received, std::uint64_t total) override;
  void readyToInstall(const UpdateOffer& offer, const std::filesystem::path& file) override;
  void checkFailed(CheckMode mode, const CheckFailure& failure) override;
  // Shows the failure with Try again until the user answers it; checks meanwhile run unseen.
  void installFailed(const CheckFailure& failure, std::function<void()> tryAgain) override;

  bool windowOpen() const { return _window.has_value(); }
  // The window fits its step (docs/updater.md, "The window's size"), with room around the dialog
  // for its shadow: an alert for the short steps (checking, up to date, ready to install, failed),
  // taller once a failure's detail is asked for, larger for the release notes and the download.
  static constexpr double kWindowMargin = 24;
  static constexpr toolkit::Size kAlertWindowSize{
      toolkit::DialogFrame::kMinWidth + 2 * kWindowMargin, 216 + 2 * kWindowMargin};
  static constexpr toolkit::Size kAlertWithDetailWindowSize{kAlertWindowSize.width,
                                                            328 + 2 * kWindowMargin};
  static constexpr toolkit::Size kLargeWindowSize{640, 460};
  // A check that has its outcome within this time shows no checking window: nothing flashes by,
  // and at start-up the program's own window comes first.
  static constexpr std::chrono::milliseconds kCheckingWindowDelay{500};

  struct Screen;
  struct PendingChoice;

 private:
  // Shows `dialog` in the updater's window, titled "<application> — <step>", at `size`.
  void show(const std::string& step, toolkit::WidgetPtr dialog,
            toolkit::Size size = kAlertWindowSize);
  void resizeWindow(toolkit::Size size);
  // Shows a failure in an alert that grows when its detail is asked for.
  void showFailure(ErrorView view);
  void close();
  void answer(UpdateChoice choice);
  void windowGone();
  // Cancel in the checking or download window, or the window closed: later steps stay hidden
  // and a download stops.
  void dismiss();
  void showDownload(std::uint64_t received, std::uint64_t total);
  void showChecking();
  void stopCheckingTimer();

  std::string _applicationName;
  std::string _runningVersion;
  InstallAction _install;
  std::shared_ptr<Screen> _screen;
  std::optional<toolkit::WindowId> _window;
  toolkit::Size _windowSize;
  std::shared_ptr<PendingChoice> _pending;
  std::string _offeredVersion;
  std::function<void()> _cancelDownload;  // set while a download runs
  std::optional<foundation::TimerId> _checkingTimer;
  // The user dismissed this check's window (Cancel, closing it): its later steps stay hidden.
  bool _dismissed = false;
  // A failed install is on screen: no check takes its window before the user has answered it.
  bool _showingInstallFailure = false;
};

}  // namespace updater::ui
