// A small program the Windows platform tests start: it reports what it was given, so that the
// tests see arguments and environment as a real child's C runtime receives them.
//
//   argv <out> <arguments…>    writes the arguments after <out>, each ended by a null, as UTF-8
//   env <out> <name>           writes the variable's value, or "(unset)"
//   lock <file>                exits 0 when it gets the install lock, 3 when another holds it
//   relay <out>                starts "await <reference> <out>" on itself, handing down a
//                              reference to itself, and ends at once
//   await <reference> <out>    waits (at most 20 s) for the process referred to, then writes
//                              "ended" or "still running"
//   swap <tree> <new tree>     swaps the new tree in (UPDATER_INSTALL_FAULT can cut it off)
//   --recover <tree>           what the logon entry a swap leaves runs: the helper's recovery

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/executable_path.h"
#include "system/child_process.h"
#include "system/win32/windows_text.h"
#include "updater/install/install_lock.h"
#include "updater/install/tree_swap.h"

namespace {

using updater::detail::utf8FromWide;

bool writeOut(const wchar_t* file, const std::string& content) {
  FILE* out = _wfopen(file, L"wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"argv") {
    std::string all;
    for (int i = 3; i < argc; ++i) all += utf8FromWide(argv[i]) + '\0';
    return writeOut(argv[2], all) ? 0 : 1;
  }
  if (mode == L"env" && argc == 4) {
    const wchar_t* value = _wgetenv(argv[3]);
    return writeOut(argv[2], value ? utf8FromWide(value) : "(unset)") ? 0 : 1;
  }
  if (mode == L"lock") {
    std::string why;
    auto lock = updater::install::InstallLock::tryAcquire(argv[2], why);
    if (lock) return 0;
    std::fprintf(stderr, "%s\n", why.c_str());
    return why == "another install is running" ? 3 : 4;
  }
  if (mode == L"relay") {
    auto reference = updater::detail::referenceToThisProcessForChild();
    if (!reference) return 1;
    auto waiter = updater::detail::ChildProcess::start(
        foundation::executablePath(), {"await", std::to_string(*reference), utf8FromWide(argv[2])},
        {.inherit = {*reference}});
    return waiter ? 0 : 1;
  }
  if (mode == L"await" && argc == 4) {
    const auto reference = static_cast<std::intptr_t>(std::wcstoll(argv[2], nullptr, 10));
    const bool ended = updater::detail::waitForProcessExit(reference, std::chrono::seconds(20));
    return writeOut(argv[3], ended ? "ended" : "still running") ? 0 : 1;
  }
  if (mode == L"swap" && argc == 4) {
    const updater::install::TreePaths paths{argv[2]};
    return updater::install::swapIn(paths, argv[3]) ? 1 : 0;
  }
  if (mode == L"--recover" && argc == 3) {
    const updater::install::TreePaths paths{argv[2]};
    return updater::install::recoverInterruptedSwap(paths) ? 1 : 0;
  }
  return 2;
}
