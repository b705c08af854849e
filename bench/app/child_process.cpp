/*
 * Starts a program with fork and exec, and ends it with SIGTERM, then with SIGKILL after about a
 * second. The destructor takes the same path. `_reaped` keeps later calls from signalling an id
 * that the system may have given to another process.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace bench {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  _pid = fork();
  if (_pid < 0) throw std::runtime_error("cannot fork");
  if (_pid == 0) {
    execv(args[0], args.data());
    // Unlike exit(), this does not flush stdio buffers or run exit handlers copied from the
    // parent.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  terminate();
}

bool ChildProcess::hasExited() {
  if (_reaped) return true;
  int status = 0;
  _reaped = waitpid(_pid, &status, WNOHANG) == _pid;
  return _reaped;
}

ChildProcess::Ending ChildProcess::terminate() {
  using namespace std::chrono_literals;
  if (_pid <= 0 || hasExited()) return Ending::exitedBefore;
  kill(_pid, SIGTERM);
  for (auto waited = 0ms; waited < 1000ms; waited += 10ms) {
    if (hasExited()) return Ending::endedOnSigterm;
    std::this_thread::sleep_for(10ms);
  }
  kill(_pid, SIGKILL);
  int status = 0;
  waitpid(_pid, &status, 0);
  _reaped = true;
  return Ending::killed;
}

}  // namespace bench
