#pragma once

#include <string>

namespace updater::check_helper {

// What restrictThisProcess() put in place, in words for the program's log, or the step the system
// offered and then refused.
struct SandboxReport {
  std::string description;
  bool refused = false;
};

// Gives up, for the rest of the process, what the check does not need, where the system offers a
// way and this build knows it: on Linux, writing, truncating, making and removing files and
// signalling or reaching the abstract sockets of processes outside (Landlock, as far as the
// kernel's version has it), and starting or inspecting programs, signalling any process but this
// one, connecting to UNIX sockets and pushing input into a terminal (a seccomp filter). A kernel
// that has neither runs the check as before, and the report says so; a step the kernel offers and
// then refuses stops there, reported as refused.
SandboxReport restrictThisProcess();

}  // namespace updater::check_helper
