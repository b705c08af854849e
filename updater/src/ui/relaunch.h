#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "updater/manifest.h"
#include "updater/release_selection.h"

namespace updater::ui {

// Hands the verified file to the install helper and closes every window through the toolkit, so
// that the program ends and the helper can put the new version in place and start it.
[[nodiscard]] std::optional<std::string> installAndRelaunch(
    const AppManifest& manifest, const UpdateOffer& offer, const std::filesystem::path& file,
    const std::filesystem::path& resultFile);

// When this run was started by the install helper, tells it once the first frame is on screen
// that the new version works, so that the previous version may go.
void reportStartOnceShown();

}  // namespace updater::ui
