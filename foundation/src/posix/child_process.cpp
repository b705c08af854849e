/*
 * Starts programs with posix_spawn, polls for their end and stops them with signals. A child's pid
 * is its handle, and `_exitCode` is set once the child has been reaped; from then on the methods
 * answer from it and leave the pid alone, since the system may give that number to another
 * process. The free functions wait for a process that need not be a child and read or change this
 * process's environment.
 */
#include "foundation/system/child_process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace foundation {
namespace {

using namespace std::chrono_literals;

// A wait of `bound` from now; a bound too long to add to the clock waits for ever.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds bound) {
  const auto now = std::chrono::steady_clock::now();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::time_point::max() - now);
  // Compared with the room left on the clock, because `now + bound` would overflow for a bound
  // such as milliseconds::max().
  if (bound >= left) {
    return std::chrono::steady_clock::time_point::max();
  }
  return now + bound;
}

pid_t pidOf(std::intptr_t handle) {
  return static_cast<pid_t>(handle);
}

bool named(std::string_view entry, std::string_view name) {
  // The '=' must follow at once, so "PATH" matches "PATH=/bin" but not "PATHS=/bin".
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// Whether `entry` ("NAME=value") is one of `names`, where "PREFIX*" stands for every name that
// starts with PREFIX.
bool listed(std::string_view entry, const std::vector<std::string>& names) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::ranges::any_of(names, [&](std::string_view wanted) {
    // For the entry "LC_ALL=C" the name is "LC_ALL", which "LC_*" matches by its start "LC_"; a
    // lone "*" matches every name.
    if (wanted.ends_with('*')) return name.starts_with(wanted.substr(0, wanted.size() - 1));
    return name == wanted;
  });
}

// Without an inherit-only list every inherited entry passes; an empty list lets none through.
// Inherited entries that are about to be set are dropped first, so that no old value competes with
// the new one, and a name both unset and set ends up set.
std::vector<std::string> environmentFor(const ChildOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool dropped =
        options.inheritOnlyEnvironment && !listed(*entry, *options.inheritOnlyEnvironment);
    for (const std::string& name : options.unsetEnvironment) dropped |= named(*entry, name);
    for (const auto& [name, value] : options.setEnvironment) dropped |= named(*entry, name);
    if (!dropped) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.setEnvironment) {
    std::string entry = name;
    entry += '=';
    entry += value;
    environment.push_back(std::move(entry));
  }
  return environment;
}

// The pointers lead into the strings' own buffers, so `strings` must stay alive and unchanged
// until the spawn is over. The null at the end is how the system finds the end of the array.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments,
                                                        const ChildOptions& options) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = environmentFor(options);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> environmentPointers = pointersTo(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A descriptor duplicated onto itself loses close-on-exec: the child inherits it.
  for (const std::intptr_t fd : options.inherit) {
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(fd), static_cast<int>(fd));
  }
  // A negative value leaves the child with this process's own descriptor.
  if (options.standardInput >= 0) {
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.standardInput),
                                     STDIN_FILENO);
  }
  if (options.standardOutput >= 0) {
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.standardOutput),
                                     STDOUT_FILENO);
  }
  if (options.standardError >= 0) {
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(options.standardError),
                                     STDERR_FILENO);
  }
  // This happens in the child before the program is loaded, so a relative program path is looked
  // up from the new folder.
  if (!options.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own separates the child from this process's controlling terminal.
  if (options.detached) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence strerror(failed) below.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                                 environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return "cannot start " + program.string() + ": " + std::strerror(failed);
  return ChildProcess(pid);
}

// Dropping the object neither ends the child nor waits for it.
ChildProcess::~ChildProcess() = default;

std::int64_t ChildProcess::processId() const {
  return _handle;
}

// Asks every 10 ms, as waitpid has no time limit of its own. The child is asked before the
// deadline is checked, so a bound of zero still asks once. Nullopt means that it is still running;
// -1 means that the wait itself failed, and is not stored.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds bound) {
  if (_exitCode) return _exitCode;
  const auto deadline = deadlineAfter(bound);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pidOf(_handle), &status, WNOHANG);
    if (done == pidOf(_handle)) {
      // A child ended by a signal gets a number as in a shell: SIGTERM, 15, gives 143.
      _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return _exitCode;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void ChildProcess::kill() {
  if (_exitCode) return;
  ::kill(pidOf(_handle), SIGKILL);
  // A killed child stays a zombie until it is waited for.
  int status = 0;
  ::waitpid(pidOf(_handle), &status, 0);
  // 128 + 9 = 137, the number that waitFor gives for a child ended by SIGKILL.
  _exitCode = 128 + SIGKILL;
}

// SIGCONT follows SIGTERM because a suspended process acts on a pending SIGTERM only once it
// continues. The zero wait at the start tells a child that had already ended from one that ended
// on request.
ChildProcess::Ending ChildProcess::stop(std::chrono::milliseconds grace) {
  if (waitFor(0ms)) return Ending::byItself;
  ::kill(pidOf(_handle), SIGTERM);
  ::kill(pidOf(_handle), SIGCONT);
  if (waitFor(grace)) return Ending::onRequest;
  kill();
  return Ending::killed;
}

Expected<std::intptr_t, std::string> referenceToThisProcessForChild() {
  return static_cast<std::intptr_t>(::getpid());
}

bool waitForProcessExit(std::intptr_t reference, std::chrono::milliseconds bound) {
  const pid_t pid = pidOf(reference);
  // To kill() zero and negative numbers mean groups of processes, so they are kept from it and
  // count as gone.
  if (pid <= 0) return true;
  // waitpid works for children only; a pidfd becomes readable when its process ends, whoever
  // started it.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd watch{fd, POLLIN, 0};
    // poll takes an int, so a bound above INT32_MAX milliseconds, about 24.8 days, waits without
    // limit.
    const int timeout = bound.count() > INT32_MAX ? -1 : static_cast<int>(bound.count());
    int ready = 0;
    while ((ready = ::poll(&watch, 1, timeout)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // poll gives 0 for a timeout, the one result that reports the process as still running.
    return ready != 0;
  }
  // Without pidfd (old kernels) ask until the process is gone.
  const auto deadline = deadlineAfter(bound);
  // Signal 0 is not delivered and only checks that the pid exists; EPERM means that it does, but
  // may not be signalled from here.
  while (::kill(pid, 0) == 0 || errno == EPERM) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::optional<std::filesystem::path> pathFromEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An empty value counts as not set.
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

void removeFromEnvironment(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace foundation
