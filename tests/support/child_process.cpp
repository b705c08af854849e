/*
 * Starts children in two ways, a program through foundation's spawner or a forked copy of the
 * caller, and follows them by process id until they are reaped. Either way begins with
 * openStreams, which sets the wait bound and makes the capture files that are read back later.
 * Waiting, stopping and asking whether a child runs go through poll, which keeps the status of a
 * child that has ended. A _pid of 0 means there is no process to act on, and a stored status means
 * the id must no longer be signalled.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "foundation/file_descriptor.h"
#include "foundation/system/child_process.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// A file of its own that no other process can open: unlinked at once, closed on exec.
int anonymousFile() {
  // mkostemp replaces the X's in place, so the name has to be a writable string, and unlink then
  // gets the real one.
  std::string name = (std::filesystem::temp_directory_path() / "child-output-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw failure("cannot make a file for a child's output");
  ::unlink(name.c_str());
  return fd;
}

std::string readWhole(int fd) {
  std::string content;
  if (fd < 0) return content;
  std::array<char, 65536> block{};
  for (off_t at = 0;;) {
    // A forked child writes through a duplicate of this descriptor and shares its file offset.
    // Reading at an offset of our own leaves that alone, so output can be read while the child
    // still writes.
    const ssize_t got = ::pread(fd, block.data(), block.size(), at);
    if (got <= 0) return content;
    content.append(block.data(), static_cast<std::size_t>(got));
    at += got;
  }
}

// Where a program named without a folder is found: the first folder of PATH that holds it.
std::filesystem::path onPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    // With "/usr/bin:/bin", end is 8 and nine characters go, leaving "/bin"; there no colon is
    // found, end becomes 4 and the second min empties the view instead of running past it.
    const std::size_t end = std::min(folders.find(':'), folders.size());
    std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(std::min(end + 1, folders.size()));
  }
  // Found nowhere: the bare name goes back, and starting it is left to report the failure.
  return program;
}

std::string commandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& argument : argv) line += (line.empty() ? "" : " ") + argument;
  return line;
}

}  // namespace

// An empty argv throws std::out_of_range from at(0), before a file is opened or a process started.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
    : _name(argv.at(0)) {
  std::filesystem::path program = onPath(argv[0]);
  std::vector<std::string> arguments(argv.begin() + 1, argv.end());
  // {"sleep", "60"} becomes setpriv --pdeathsig TERM -- <path of sleep> 60. The "--" keeps setpriv
  // from taking the program's arguments as its own, and the program's path must be inserted before
  // `program` is replaced.
  if (options.endWithParent) {
    // The signal is asked for in the child before it runs the program, which setpriv does.
    arguments.insert(arguments.begin(), {"--pdeathsig", "TERM", "--", program.string()});
    program = onPath("setpriv");
  }
  // Has to live until the program is started, because `spawn` is given bare descriptor numbers.
  const StandardStreams streams = openStreams(options);
  foundation::ChildOptions spawn = spawnOptions(options);
  spawn.standardInput = streams.input.get();
  if (_outputFile >= 0) spawn.standardOutput = _outputFile;
  if (_errorFile >= 0) spawn.standardError = _errorFile;
  // Assigned last so that the terminal wins over the capture file; errors() then stays empty.
  if (streams.terminal.get() >= 0) spawn.standardError = streams.terminal.get();
  auto started = foundation::ChildProcess::start(program, arguments, spawn);
  if (!started) {
    // The destructor does not run for an object whose constructor throws, so the files are closed
    // here.
    closeOutputFiles();
    throw std::runtime_error(started.error());
  }
  // On POSIX a started program is its process id, which this process waits for from now on.
  _pid = static_cast<pid_t>(started->processId());
}

ChildProcess ChildProcess::fork(const std::function<int()>& body, const ChildOptions& options) {
  ChildProcess child;
  child._name = "a forked child";
  child.startFork(
      [&] {
        // Runs after the fork, so the test's own environment stays as it is.
        for (const auto& [name, value] : options.environment) {
          if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
          } else {
            ::unsetenv(name.c_str());
          }
        }
        int code = 1;
        try {
          code = body();
        } catch (const std::exception& error) {
          std::cerr << "a forked child threw: " << error.what() << std::endl;
        }
        // _exit skips static destructors and exit handlers, which belong to the parent's copy, but
        // it also skips flushing stdio, hence the flush by hand.
        std::fflush(nullptr);
        ::_exit(code);
      },
      options);
  return child;
}

// The id is not checked here. Until the process has become a child of this one, waitpid refuses it
// and poll throws; _adopted lets stop() ask it to end all the same.
ChildProcess ChildProcess::adopt(pid_t pid) {
  ChildProcess child;
  child._pid = pid;
  child._adopted = true;
  child._waitBound = ChildOptions{}.waitBound;
  child._name = "process " + std::to_string(pid);
  return child;
}

ChildProcess::StandardStreams ChildProcess::openStreams(const ChildOptions& options) {
  _waitBound = options.waitBound;
  if (options.captureOutput) {
    _outputFile = anonymousFile();
    _errorFile = anonymousFile();
  }
  // Close-on-exec keeps these descriptors out of programs run later; the copies dup2 makes for a
  // forked child do not carry the flag. O_NOCTTY keeps the terminal from becoming this process's
  // controlling one.
  StandardStreams streams{
      foundation::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
      foundation::FileDescriptor(
          options.stderrTerminal.empty()
              ? -1
              : ::open(options.stderrTerminal.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC))};
  if (streams.input.get() < 0 || (!options.stderrTerminal.empty() && streams.terminal.get() < 0)) {
    closeOutputFiles();
    throw failure("cannot open the standard streams of " + _name);
  }
  return streams;
}

// Returns in the parent only: `inChild` has to end the process itself, as the body passed by
// fork() does with _exit.
void ChildProcess::startFork(const std::function<void()>& inChild, const ChildOptions& options) {
  const StandardStreams streams = openStreams(options);
  // Output still buffered here would be written twice, once by each process.
  std::fflush(nullptr);
  _pid = ::fork();
  if (_pid == 0) {
    // No setpriv comes in between here, so the child asks for the signal itself.
    if (options.endWithParent) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(streams.input.get(), STDIN_FILENO);
    if (_outputFile >= 0) ::dup2(_outputFile, STDOUT_FILENO);
    if (_errorFile >= 0) ::dup2(_errorFile, STDERR_FILENO);
    if (streams.terminal.get() >= 0) ::dup2(streams.terminal.get(), STDERR_FILENO);
    inChild();
  }
  if (_pid < 0) {
    // Closing the files may change errno, from which failure() takes its reason.
    const int forkError = errno;
    // fork left -1 here, which kill would take as every process it may signal; 0 stands for no
    // child.
    _pid = 0;
    closeOutputFiles();
    errno = forkError;
    throw failure("cannot start " + _name);
  }
}

void ChildProcess::closeOutputFiles() {
  // Leaving -1 behind makes a second call harmless, such as the destructor's after a failed fork.
  if (_outputFile >= 0) ::close(std::exchange(_outputFile, -1));
  if (_errorFile >= 0) ::close(std::exchange(_errorFile, -1));
}

// May block for the whole of kStopGrace when the child ignores SIGTERM.
ChildProcess::~ChildProcess() {
  stop();
  closeOutputFiles();
}

// The source is left with no process and no files, so its destructor neither stops the child nor
// closes what now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : _pid(std::exchange(other._pid, 0)),
      _waitStatus(other._waitStatus),
      _waitBound(other._waitBound),
      _outputFile(std::exchange(other._outputFile, -1)),
      _errorFile(std::exchange(other._errorFile, -1)),
      _adopted(other._adopted),
      _name(std::move(other._name)) {}

bool ChildProcess::poll(int flags) {
  if (_pid <= 0 || _waitStatus) return true;
  int status = 0;
  const pid_t changed = ::waitpid(_pid, &status, WNOHANG | flags);
  if (changed == 0) return false;
  if (changed < 0) {
    // An interrupted call says nothing about the child, so it counts as still running and the
    // callers' loops ask again.
    if (errno == EINTR) return false;
    // Not a child of ours (any more): there is nothing to wait for, and its PID is not ours to use.
    throw failure("cannot wait for " + _name);
  }
  // A stop is not an ending: with WUNTRACED poll can return true while no status is stored, which
  // is how waitUntilStopped tells the two apart.
  if (!WIFSTOPPED(status)) _waitStatus = status;
  return true;
}

bool ChildProcess::running() {
  return !poll();
}

// The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms. On a timeout the call can outlast the bound by
// stop()'s grace.
int ChildProcess::wait() {
  const auto deadline = Clock::now() + _waitBound;
  // Quick children are seen at once, slow ones are not polled busily.
  for (auto pause = std::chrono::milliseconds(1); !poll();
       pause = std::min(2 * pause, std::chrono::milliseconds(50))) {
    if (Clock::now() > deadline) {
      // Stopping first means the child is reaped before the exception leaves, and waitStatus() can
      // still show how it ended.
      stop();
      throw std::runtime_error(_name + " was still running after " +
                               std::to_string(_waitBound.count()) + " ms and was ended");
    }
    std::this_thread::sleep_for(pause);
  }
  return *_waitStatus;
}

bool ChildProcess::waitUntilStopped() {
  const auto deadline = Clock::now() + _waitBound;
  while (!poll(WUNTRACED)) {
    // Unlike wait(), running out of time leaves the child as it is.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !_waitStatus;
}

// After wait() _pid still holds the reaped child's number, so the status check is what keeps the
// signal from a stranger.
void ChildProcess::resume() {
  if (_pid > 0 && !_waitStatus) ::kill(_pid, SIGCONT);
}

ChildProcess::Ending ChildProcess::stop(std::chrono::milliseconds grace) {
  Ending ending = Ending::byItself;
  // poll throws for a process that cannot be waited for. The destructor calls stop(), so that
  // exception must end here.
  try {
    if (poll()) {
      // Also the path of a second stop(), which therefore reports byItself whatever the first one
      // returned.
      _pid = 0;
      return ending;
    }
    ::kill(_pid, SIGTERM);
    ::kill(_pid, SIGCONT);  // a stopped child acts on the request only once it runs again
    ending = Ending::onRequest;
    const auto deadline = Clock::now() + grace;
    while (!poll()) {
      if (Clock::now() > deadline) {
        // A child that ignores the request (the fault under test, say) is not left running.
        ::kill(_pid, SIGKILL);
        // This wait may block without a bound of its own, since SIGKILL cannot be caught or
        // ignored.
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _waitStatus = status;
        ending = Ending::killed;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (const std::runtime_error&) {
    // Not a child of this process (yet): an adopted process whose starter still runs can be asked
    // to end, though not waited for.
    if (_adopted) {
      ::kill(_pid, SIGTERM);
      ending = Ending::onRequest;
    }
  }
  // Reaped: its PID may be another process's from now on.
  _pid = 0;
  return ending;
}

std::string ChildProcess::output() const {
  return readWhole(_outputFile);
}

std::string ChildProcess::errors() const {
  return readWhole(_errorFile);
}

// SIGTERM is 15, so a child ended by it gives 143. Expects the status of an ended process, not a
// stopped one.
int exitCodeOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Capturing is forced on whatever the caller's options say. A nonzero exit is returned, not
// thrown; running past the bound throws from wait().
ProgramRun runProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildOptions captured = options;
  captured.captureOutput = true;
  ChildProcess child(argv, captured);
  const int status = child.wait();
  return {exitCodeOf(status), child.output(), child.errors()};
}

// Trailing spaces go as well as line breaks, so "1.2 \n" gives "1.2"; the message of a failure
// keeps the output untrimmed.
std::string runOrThrow(const std::vector<std::string>& argv, const ChildOptions& options) {
  ProgramRun run = runProgram(argv, options);
  if (run.exitCode != 0) {
    throw std::runtime_error("failed with exit code " + std::to_string(run.exitCode) + ": " +
                             commandLine(argv) + "\n" + run.out + run.err);
  }
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == ' ')) run.out.pop_back();
  return run.out;
}

}  // namespace testsupport
