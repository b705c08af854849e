// Ending a started program: what stop() does to one that ended, one that ends when asked and one
// that ignores the request, and that a program once waited for is never signalled again (its
// process id may be another program's by then).

#include "foundation/system/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace foundation {
namespace {

using namespace std::chrono_literals;

std::string commandOf(std::int64_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ChildProcess, stopSaysHowTheProgramEndedAndSignalsNothingOnceItHas) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    ChildProcess::Ending ending;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"a program that has ended", {"-c", "exit 3"}, ChildProcess::Ending::byItself, 3},
      {"a program that ends when asked",
       {"-c", "exec sleep 60"},
       ChildProcess::Ending::onRequest,
       128 + SIGTERM},
      // An ignored signal stays ignored through exec.
      {"a program that ignores the request",
       {"-c", "trap '' TERM; exec sleep 60"},
       ChildProcess::Ending::killed,
       128 + SIGKILL},
  };
  for (const Case& c : cases) {
    auto child = ChildProcess::start("/bin/sh", c.arguments);
    ASSERT_TRUE(child) << c.why << ": " << child.error();
    if (c.ending == ChildProcess::Ending::byItself) {
      ASSERT_TRUE(child->waitFor(10s)) << c.why;
    } else {
      // Asked only once the shell has become the program, with the trap set.
      for (int i = 0; i < 500 && commandOf(child->processId()) != "sleep"; ++i) {
        std::this_thread::sleep_for(10ms);
      }
    }
    EXPECT_EQ(c.ending, child->stop(500ms)) << c.why;
    EXPECT_EQ(c.exitCode, child->waitFor(0ms)) << c.why;
    EXPECT_EQ(ChildProcess::Ending::byItself, child->stop(500ms)) << c.why << ": asked twice";
    child->kill();
    EXPECT_EQ(c.exitCode, child->waitFor(0ms)) << c.why << ": killed after it ended";
  }
}

TEST(ChildProcess, aProgramThatCannotStartSaysWhichAndWhy) {
  const auto child = ChildProcess::start("/nonexistent/program", {});
  ASSERT_FALSE(child);
  EXPECT_EQ("cannot start /nonexistent/program: No such file or directory", child.error());
}

}  // namespace
}  // namespace foundation
