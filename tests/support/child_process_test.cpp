// The parts of the tests' one way to start child processes that could go wrong without failing
// the tests that use it: a chatty child, a child that never ends, one that must end with its
// parent, and one that cannot start.

#include "child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

std::string commandOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Whether the process is gone (or a zombie nobody reaped yet) within ten seconds.
bool eventuallyGone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(status, line) || line.find(") Z ") != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(ChildProcess, capturesAllOfAChildThatWritesMoreThanAPipeHolds) {
  // Several pipe buffers on each stream, written before the child ends.
  const ProgramRun run =
      runProgram({"sh", "-c", "head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2; exit 7"});
  EXPECT_EQ(7, run.exitCode);
  EXPECT_EQ(1000000u, run.out.size());
  EXPECT_EQ(300000u, run.err.size());
}

TEST(ChildProcess, setsAndUnsetsTheChildsEnvironmentInBothKindsOfChild) {
  ::setenv("CHILD_PROCESS_TEST_GONE", "inherited", 1);
  const ChildOptions options{.environment = {{"CHILD_PROCESS_TEST_SET", "given"},
                                             {"CHILD_PROCESS_TEST_GONE", std::nullopt}},
                             .captureOutput = true};
  EXPECT_EQ("given|", runProgram({"sh", "-c",
                                  "printf '%s|%s' \"$CHILD_PROCESS_TEST_SET\" "
                                  "\"$CHILD_PROCESS_TEST_GONE\""},
                                 options)
                          .out);
  auto forked = ChildProcess::fork(
      [] {
        return std::getenv("CHILD_PROCESS_TEST_SET") != nullptr &&
                       std::getenv("CHILD_PROCESS_TEST_GONE") == nullptr
                   ? 0
                   : 1;
      },
      options);
  EXPECT_EQ(0, exitCodeOf(forked.wait()));
  ::unsetenv("CHILD_PROCESS_TEST_GONE");
}

TEST(ChildProcess, aChildStillRunningAtTheBoundIsEndedAndTheWaitSaysSo) {
  ChildProcess child({"sleep", "60"}, {.waitBound = 200ms});
  EXPECT_THROW(child.wait(), std::runtime_error);
  EXPECT_FALSE(child.running());
  ASSERT_TRUE(child.waitStatus());
  EXPECT_TRUE(WIFSIGNALED(*child.waitStatus()) && WTERMSIG(*child.waitStatus()) == SIGTERM);
}

TEST(ChildProcess, aChildThatIgnoresTheRequestToEndIsKilled) {
  ChildProcess child({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"},
                     {.captureOutput = true});
  // The trap must be set before the request comes.
  for (int i = 0; i < 500 && child.output().empty(); ++i) ::usleep(10000);
  EXPECT_EQ(ChildProcess::Ending::killed, child.stop(100ms));
  EXPECT_EQ(ChildProcess::Ending::byItself, child.stop()) << "nothing is signalled twice";
}

// The program is asked to end (SIGTERM) when the process that started it dies first, however that
// process ends.
TEST(ChildProcess, aProgramStartedToEndWithItsParentEndsWhenItDies) {
  auto parent = ChildProcess::fork(
      []() -> int {
        const ChildProcess program({"sleep", "60"}, {.endWithParent = true});
        // Ended only once it runs the program: the request to be signalled comes before that.
        for (int i = 0; i < 5000 && commandOf(program.pid()) != "sleep"; ++i) ::usleep(1000);
        std::cout << program.pid() << std::endl;
        ::_exit(0);  // no destructor stops the program: only its parent's death can
      },
      {.captureOutput = true});
  ASSERT_EQ(0, exitCodeOf(parent.wait())) << parent.errors();
  const pid_t program = std::stoi(parent.output());
  // Once ended, it is adopted and reaped by the system's first process (or a subreaper).
  EXPECT_TRUE(eventuallyGone(program)) << "process " << program << " still runs";
}

TEST(ChildProcess, aProgramThatCannotStartOrABodyThatThrowsIsAFailureThatSaysWhy) {
  try {
    runProgram({"/nonexistent/program"});
    ADD_FAILURE() << "a program that is not there started";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ("cannot start /nonexistent/program: No such file or directory",
              std::string(error.what()));
  }
  auto child = ChildProcess::fork([]() -> int { throw std::runtime_error("on purpose"); },
                                  {.captureOutput = true});
  EXPECT_EQ(1, exitCodeOf(child.wait()));
  EXPECT_EQ("a forked child threw: on purpose\n", child.errors());
}

}  // namespace
}  // namespace testsupport
