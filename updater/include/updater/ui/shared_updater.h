#pragma once

// The updater of this process, with the toolkit's windows: what a program uses. Start with
// `co_await updater::ui::sharedUpdater().setFeedUrl(url);` once the toolkit's binding is up; link
// counter::updater and call updater_add_manifest() in CMake (docs/building-on-the-libraries.md).

#include <memory>

#include "updater/updater.h"

namespace updater::ui {

// The updater for this process, made on first use from the application's manifest: it shows the
// toolkit's windows when the toolkit's binding is up and writes to stderr otherwise. Needs the
// main event loop to be registered. Call on the UI thread only.
Updater& sharedUpdater();

// Replaces the shared instance, for embedders and tests; returns the previous one.
std::unique_ptr<Updater> replaceSharedUpdater(std::unique_ptr<Updater> updater);

}  // namespace updater::ui
