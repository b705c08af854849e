#pragma once

namespace updater::install {

// Whose fault a failed install was: the release's own (it does not start here, its installer
// fails, its archive is refused), which would fail again on the next try, or this computer's at
// that moment (a full disk, a failing disk, the program still running, the helper ended), which
// says nothing about the release.
enum class FailureCause { release, thisComputer };

}  // namespace updater::install
