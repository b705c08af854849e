#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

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

// No file may be written, made, removed or renamed: the helper's answer goes to a pipe it was
// given open, and everything it reads (libraries, certificates, name service files) stays
// readable.
void forbidWritingFiles() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return;  // a kernel without Landlock, or with it turned off
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                              LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                              LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                              LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                              LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) ruleset.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
  const long fd = ::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof(ruleset), 0);
  if (fd < 0) return;
  ::syscall(SYS_landlock_restrict_self, fd, 0);
  ::close(static_cast<int>(fd));
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
  return {code, 0, 0, k};
}
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t whenTrue,
                           std::uint8_t whenFalse) {
  return {code, whenTrue, whenFalse, k};
}

// Starting a program, making a process (threads stay allowed: the name resolver uses one) and
// reaching into another process's memory fail with EPERM; clone3, whose flags a filter cannot
// read, fails with ENOSYS, so that the C library falls back to clone. System calls of another
// architecture's table end the process.
void forbidStartingPrograms() {
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | EPERM;
  constexpr std::uint32_t unknown = SECCOMP_RET_ERRNO | ENOSYS;
  constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
  const std::array filter {
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // The x32 table shares the architecture's number.
        jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1),
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 0, 1), statement(BPF_RET | BPF_K, refuse),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 0, 1), statement(BPF_RET | BPF_K, refuse),
#endif
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 0, 1), statement(BPF_RET | BPF_K, refuse),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 0, 1), statement(BPF_RET | BPF_K, refuse),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_ptrace, 0, 1), statement(BPF_RET | BPF_K, refuse),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        statement(BPF_RET | BPF_K, refuse),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_writev, 0, 1),
        statement(BPF_RET | BPF_K, refuse), jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        statement(BPF_RET | BPF_K, unknown), jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        // clone's flags are its first argument; their low half holds CLONE_THREAD.
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0), statement(BPF_RET | BPF_K, refuse),
        statement(BPF_RET | BPF_K, allow),
  };
  sock_fprog program{
      static_cast<unsigned short>(filter.size()),
      const_cast<sock_filter*>(filter.data())};  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
#endif
}

}  // namespace

void dropWhatTheCheckDoesNotNeed() {
  forbidWritingFiles();
  forbidStartingPrograms();
}

}  // namespace updater::check_helper
