#pragma once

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
