/*
 * Makes a function that tries a delta on the installed version by running the install helper and
 * turning its exit status into an answer. No text means that the delta applies; otherwise the text
 * says why it was not accepted. The offer is checked before any process starts.
 */
#include "updater/install/delta_trial.h"

#include "system/child_process.h"
#include "system/utf8_path.h"
#include "updater/install/install_request.h"

namespace updater::install {
namespace {

// Rebuilding a release of some hundred megabytes takes seconds; a helper still busy after this
// long is stuck, and the whole release is the safer way.
constexpr std::chrono::minutes kLongestTrial{5};

}  // namespace

// An empty function means that deltas cannot be tried: they are switched off in the build, or the
// helper is not found. A failed look at the helper's path counts as not found.
DeltaTrial deltaTrialFor(const Installation& installation) {
  std::error_code error;
  if (!UPDATER_DELTAS || !std::filesystem::exists(installation.helper, error)) return {};
  // Captures a copy, since the function may be called after the caller's `installation` is gone.
  return [installation](const std::filesystem::path& delta,
                        const UpdateOffer& offer) -> std::optional<std::string> {
    if (!offer.delta) return "the offer names no delta";
    if (releaseKindOf(offer.download) != ReleaseKind::archive) {
      return "a delta of an installer program is never applied";
    }
    std::vector<std::string> arguments{"--check-delta", detail::utf8Of(delta),
                                       "--installed",   detail::utf8Of(installation.tree),
                                       "--relaunch",    detail::utf8Of(installation.executable),
                                       "--from",        offer.delta->from.text(),
                                       "--to",          offer.release.version.text()};
    if (offer.download.installedSize) {
      arguments.insert(arguments.end(),
                       {"--installed-size", std::to_string(*offer.download.installedSize)});
    }
    auto helper = detail::ChildProcess::start(installation.helper, arguments);
    if (!helper)
      return "the install helper could not be started to try the delta: " + helper.error();
    const std::optional<int> status = helper->waitFor(kLongestTrial);
    // No status means no exit within the time allowed; the helper is killed so that it does not go
    // on working unattended.
    if (!status) {
      helper->kill();
      return "the install helper took too long to try the delta";
    }
    if (*status != 0) {
      return "the delta does not apply to the installed version (install helper status " +
             std::to_string(*status) + ")";
    }
    return std::nullopt;
  };
}

}  // namespace updater::install
