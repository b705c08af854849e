#pragma once

namespace updater::check_helper {

// Gives up, for the rest of the process, what the check does not need, where the system offers a
// cheap way and this build knows it: on Linux, writing to any file (Landlock) and starting or
// inspecting programs (a seccomp filter). Best effort: a kernel without them runs the check as
// before.
void dropWhatTheCheckDoesNotNeed();

}  // namespace updater::check_helper
