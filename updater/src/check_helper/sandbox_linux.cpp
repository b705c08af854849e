#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check_helper/sandbox.h"

// The leak checker of a sanitizer build looks for leaks at exit by stopping every thread from a
// tracer process it clones, which the filter below forbids: the checker then fails and the helper
// with it. This program turns it off for itself; the updater's code it runs is leak-checked in the
// program and the tests, where it runs in process.
#if defined(__SANITIZE_ADDRESS__)
#define UPDATER_CHECK_HELPER_HAS_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define UPDATER_CHECK_HELPER_HAS_LEAK_CHECKER 1
#endif
#endif
#ifdef UPDATER_CHECK_HELPER_HAS_LEAK_CHECKER
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the runtime's name
extern "C" int __lsan_is_turned_off() {
  return 1;
}
#endif

namespace updater::check_helper {
namespace {

// Landlock's rights and scopes newer than the kernel headers this is built with (Debian 12's are
// 6.1, which know ABI 2), as the kernel's ABI defines them.
constexpr std::uint64_t kAccessFsTruncate = 1ULL << 14;        // ABI 3
constexpr std::uint64_t kAccessFsIoctlDev = 1ULL << 15;        // ABI 5
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

// The ruleset's attributes as ABI 6 has them; a kernel before it is given the first field only.
struct RulesetAttributes {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

enum class Outcome { applied, unavailable, refused };

struct Step {
  Outcome outcome;
  std::string words;
};

Step refusal(const std::string& call) {
  return {Outcome::refused, call + " failed: " + std::strerror(errno)};
}

// Without it an ordinary user may not restrict itself, and a filter could be escaped through a
// program that gains privileges.
Step forbidGainingPrivileges() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return refusal("prctl(PR_SET_NO_NEW_PRIVS)");
  return {Outcome::applied, "no new privileges"};
}

// No file may be written, truncated, made, removed or renamed, and no process outside may be
// signalled or reached through an abstract socket: the helper's answer goes to a pipe it was
// given open, and everything it reads (libraries, certificates, name service files) stays
// readable.
Step forbidWritingFiles() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) {
    if (errno == ENOSYS || errno == EOPNOTSUPP) return {Outcome::unavailable, "no Landlock"};
    return refusal("landlock_create_ruleset(version)");
  }
  RulesetAttributes ruleset;
  ruleset.handledAccessFs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                            LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                            LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                            LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                            LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  std::string words = "Landlock ABI " + std::to_string(abi) + " (writing, making, removing";
  if (abi >= 2) {
    ruleset.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    words += ", moving";
  }
  if (abi >= 3) {
    ruleset.handledAccessFs |= kAccessFsTruncate;
    words += ", truncating";
  }
  if (abi >= 5) {
    ruleset.handledAccessFs |= kAccessFsIoctlDev;
    words += " files, device ioctls";
  } else {
    words += " files";
  }
  std::size_t size = sizeof(ruleset.handledAccessFs);
  if (abi >= 6) {
    ruleset.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    size = sizeof(ruleset);
    words += "; scopes: signals, abstract UNIX sockets";
  }
  words += ")";
  const long fd = ::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0);
  if (fd < 0) return refusal("landlock_create_ruleset");
  const long restricted = ::syscall(SYS_landlock_restrict_self, fd, 0);
  const int restrictError = errno;
  ::close(static_cast<int>(fd));
  if (restricted != 0) {
    errno = restrictError;
    return refusal("landlock_restrict_self");
  }
  return {Outcome::applied, words};
}

using SeccompFilter = std::unique_ptr<void, decltype(&seccomp_release)>;

// The filter's rules: every call listed fails with EPERM, under the condition given where there
// is one.
struct Refusal {
  int call;
  std::vector<scmp_arg_cmp> when;
};

std::vector<Refusal> refusals() {
  const auto self = static_cast<scmp_datum_t>(::getpid());
  // Arguments the kernel reads as 32-bit values are compared on their low half, so that bits set
  // above it cannot slip a refused value past the filter.
  const auto low32 = [](unsigned argument, scmp_datum_t value) {
    return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFU, value};
  };
  // Signals only to this process: a pid of any other value (another process, 0 for the group, -1
  // for all) is refused. The full width is compared, which refuses more, never less.
  const auto notSelf = scmp_arg_cmp{0, SCMP_CMP_NE, self, 0};
  return {
      // Starting programs, making processes, reaching into others.
      {SCMP_SYS(execve), {}},
      {SCMP_SYS(execveat), {}},
      {SCMP_SYS(fork), {}},
      {SCMP_SYS(vfork), {}},
      // A clone without CLONE_THREAD makes a process; threads stay (the name resolver uses one).
      {SCMP_SYS(clone), {scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0}}},
      {SCMP_SYS(ptrace), {}},
      {SCMP_SYS(process_vm_readv), {}},
      {SCMP_SYS(process_vm_writev), {}},
      {SCMP_SYS(pidfd_open), {}},
      {SCMP_SYS(pidfd_getfd), {}},
      {SCMP_SYS(pidfd_send_signal), {}},
      {SCMP_SYS(unshare), {}},
      {SCMP_SYS(setns), {}},
      // The user's keys.
      {SCMP_SYS(keyctl), {}},
      {SCMP_SYS(add_key), {}},
      {SCMP_SYS(request_key), {}},
      {SCMP_SYS(kill), {notSelf}},
      {SCMP_SYS(tkill), {notSelf}},
      {SCMP_SYS(tgkill), {notSelf}},
      {SCMP_SYS(rt_sigqueueinfo), {notSelf}},
      {SCMP_SYS(rt_tgsigqueueinfo), {notSelf}},
      // Pushing input into a terminal, which its shell would run.
      {SCMP_SYS(ioctl), {low32(1, TIOCSTI)}},
      {SCMP_SYS(ioctl), {low32(1, TIOCLINUX)}},
      // The user's buses and agents listen on UNIX sockets; name resolution falls back without
      // them (nscd's socket), and socket pairs within the process stay.
      {SCMP_SYS(socket), {low32(0, AF_UNIX)}},
  };
}

// Starting or inspecting programs, signalling other processes, connecting to UNIX sockets and
// pushing input into a terminal fail with EPERM; clone3, whose flags a filter cannot read, fails
// with ENOSYS, so that the C library falls back to clone. Calls of another architecture's table
// (x32's included) end the process.
Step filterSystemCalls() {
  if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL) {
    return {Outcome::unavailable, "no seccomp"};
  }
  const SeccompFilter filter(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
  if (!filter) return {Outcome::refused, "seccomp_init failed"};
  auto failed = [](const char* call, int result) -> Step {
    return {Outcome::refused, std::string(call) + " failed: " + std::strerror(-result)};
  };
  if (const int result =
          seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
      result != 0) {
    return failed("seccomp_attr_set", result);
  }
  for (const Refusal& refusal : refusals()) {
    if (const int result =
            seccomp_rule_add_array(filter.get(), SCMP_ACT_ERRNO(EPERM), refusal.call,
                                   static_cast<unsigned>(refusal.when.size()), refusal.when.data());
        result != 0) {
      return failed("seccomp_rule_add", result);
    }
  }
  if (const int result =
          seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
      result != 0) {
    return failed("seccomp_rule_add", result);
  }
  if (const int result = seccomp_load(filter.get()); result != 0) {
    return failed("seccomp_load", result);
  }
  return {Outcome::applied, "seccomp filter"};
}

}  // namespace

SandboxReport restrictThisProcess() {
  std::vector<std::string> applied;
  for (Step (*step)() : {forbidGainingPrivileges, forbidWritingFiles, filterSystemCalls}) {
    Step done = step();
    if (done.outcome == Outcome::refused) return {done.words, true};
    if (done.outcome == Outcome::applied) applied.push_back(std::move(done.words));
  }
  if (applied.size() <= 1) {
    return {
        "none: this kernel offers neither Landlock nor seccomp filters, so the check runs "
        "without a sandbox"};
  }
  std::string description;
  for (const std::string& words : applied) {
    if (!description.empty()) description += "; ";
    description += words;
  }
  if (applied.size() < 3) description += " (this kernel offers no more)";
  return {description};
}

}  // namespace updater::check_helper
