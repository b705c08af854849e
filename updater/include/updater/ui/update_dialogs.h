#pragma once

// The updater's dialogs, one per step of a check. Each is a plain description: the toolkit user
// driver shows them in the updater's window, and tests draw them off screen. Start with the
// dialog of the step to show.

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/widget.h"

namespace updater::ui {

toolkit::WidgetPtr checkingDialog(const std::string& applicationName,
                                  std::function<void()> onCancel);

struct UpdateAvailableView {
  std::string applicationName;
  std::string newVersion;  // display versions
  std::string runningVersion;
  std::string releaseNotes;  // plain text
  bool critical = false;     // no way to skip it
  // The package manager updates this copy: the dialog says so in place of an Install button.
  bool managedByPackageManager = false;
  std::function<void()> onSkip;
  std::function<void()> onLater;
  std::function<void()> onInstall;
};
toolkit::WidgetPtr updateAvailableDialog(const UpdateAvailableView& view);

toolkit::WidgetPtr downloadDialog(const std::string& applicationName, std::uint64_t received,
                                  std::uint64_t total, std::function<void()> onCancel);

toolkit::WidgetPtr readyToInstallDialog(const std::string& applicationName,
                                        const std::string& newVersion,
                                        std::function<void()> onLater,
                                        std::function<void()> onInstallAndRelaunch);

toolkit::WidgetPtr upToDateDialog(const std::string& applicationName,
                                  const std::string& runningVersion, std::function<void()> onOk);

// Says what failed in a sentence; the detail shows only when asked for. With `onTryAgain` it
// offers to try again.
struct ErrorView {
  std::string message;
  std::string detail;
  std::function<void()> onOk;
  std::function<void()> onTryAgain;
  // The user asked for the detail: it takes more room from the next frame on.
  std::function<void()> onDetailShown;
};
toolkit::WidgetPtr errorDialog(ErrorView view);

// "3.2 MB of 10.5 MB (30 %)"
std::string describeProgress(std::uint64_t received, std::uint64_t total);

}  // namespace updater::ui
