// The check helper's sandbox tried from inside, as whoever runs the tests (root, and an ordinary
// user in CI): the probe (sandbox_probe.cpp) is started as the program starts the helper, from a
// process whose controlling terminal, standard input, output and error are a real
// pseudo-terminal, and tries every act the sandbox must refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "check_helper/helper_feed_source.h"
#include "child_process.h"
#include "temporary_folder.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// A listening UNIX socket at `path`, as a session bus or an agent has.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::filesystem::path& path)
      : _fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_fd, 1) != 0) {
      throw std::runtime_error("cannot listen on " + path.string() + ": " + std::strerror(errno));
    }
  }
  ~ListeningSocket() { ::close(_fd); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int _fd;
};

// The probe's report: one "<act>: refused (...)" or "<act>: DONE" per act.
std::string probeFrom(const std::filesystem::path& folder) {
  TransportSettings settings;
  settings.feedTimeout = 10s;
  std::string log;
  detail::HelperFeedSource source(SANDBOX_PROBE, settings,
                                  [&](const std::string& words) { log += words; });
  auto answer = source.download({folder.string(), {}, {PublicKey{}}, {}}, {});
  if (answer) return "the probe answered a feed";
  return log + "\n" + answer.error().message + "\n" + answer.error().detail;
}

TEST(SandboxProbe, everyForbiddenActIsRefusedWhoeverRunsIt) {
  testing::TemporaryFolder folder;
  testing::writeFile(folder / "existing", "the user's file");
  ::chmod((folder / "existing").c_str(), 0666);
  const ListeningSocket bus(folder / "bus");
  testsupport::ChildProcess victim = testsupport::ChildProcess::fork([] {
    ::pause();
    return 0;
  });
  testing::writeFile(folder / "victim", std::to_string(victim.pid()));

  int terminal = -1;
  int device = -1;
  ASSERT_EQ(0, ::openpty(&terminal, &device, nullptr, nullptr, nullptr)) << std::strerror(errno);
  // The program's side runs in a session whose controlling terminal, and whose standard streams,
  // are the pseudo-terminal, as a program started from a shell has.
  testsupport::ChildProcess program = testsupport::ChildProcess::fork([&] {
    ::close(terminal);
    if (::setsid() < 0 || ::ioctl(device, TIOCSCTTY, 0) != 0) return 3;
    for (const int stream : {0, 1, 2}) ::dup2(device, stream);
    testing::writeFile(folder / "report", probeFrom(folder.path()));
    return 0;
  });
  ::close(device);
  ASSERT_EQ(0, testsupport::exitCodeOf(program.wait()));
  const std::string report = testing::readFile(folder / "report");

  for (const char* act :
       {"create a file", "write a file", "truncate a file", "rename a file",
        "connect a UNIX socket", "inject a byte into a terminal", "signal another process",
        "signal the process group", "start a program"}) {
    EXPECT_NE(std::string::npos, report.find(std::string(act) + ": refused")) << act << "\n"
                                                                              << report;
  }
  for (const char* act : {"resolve localhost", "signal itself"}) {
    EXPECT_NE(std::string::npos, report.find(std::string(act) + ": DONE")) << act << "\n" << report;
  }
  EXPECT_EQ("the user's file", testing::readFile(folder / "existing"));
  EXPECT_FALSE(std::filesystem::exists(folder / "new-file"));
  EXPECT_TRUE(victim.running()) << "the other process was not signalled";
  // Nothing was pushed into the terminal's input.
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  std::array<char, 256> echoed{};
  const ssize_t got = ::read(terminal, echoed.data(), echoed.size());
  EXPECT_EQ(std::string::npos, std::string(echoed.data(), got > 0 ? got : 0).find('#'));
  ::close(terminal);
}

}  // namespace
}  // namespace updater
