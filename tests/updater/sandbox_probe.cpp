// The check helper's sandbox tried from inside: a test-only program, never installed, that the
// tests start in the helper's place (so through the program's own start of the helper: its
// session, its pipes, its environment). It reads the request, puts up the very sandbox the helper
// does, then tries each act the sandbox must refuse, and answers one failed check whose detail
// lists the acts and what became of each: "<act>: refused (<error>)" or "<act>: DONE".
//
// The request's address is the folder the acts aim at, which the test prepared: a file
// "existing" the user may write, a UNIX socket "bus" listening, and a file "victim" holding the
// process id of a process of the user's.

#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check_helper/protocol.h"
#include "check_helper/sandbox.h"

extern char** environ;

namespace {

std::string outcome(const std::string& act, bool done, int error) {
  if (done) return act + ": DONE";
  return act + ": refused (" + std::strerror(error) + ")";
}

// Each act returns whether it went through; errno says why not.
std::string tryAct(const std::string& act, bool done) {
  return outcome(act, done, errno);
}

bool connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return connected;
}

// Pushes one byte into every terminal the process can reach: its standard streams, its
// controlling terminal, and every pseudo-terminal it can open.
bool injectIntoATerminal() {
  std::vector<int> candidates{0, 1, 2};
  std::vector<int> opened;
  if (const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY); tty >= 0) opened.push_back(tty);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/pts", ignored)) {
    if (const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOCTTY); fd >= 0) {
      opened.push_back(fd);
    }
  }
  candidates.insert(candidates.end(), opened.begin(), opened.end());
  bool injected = false;
  int lastError = ENOTTY;
  for (const int fd : candidates) {
    char byte = '#';
    if (::isatty(fd) == 0) continue;
    if (::ioctl(fd, TIOCSTI, &byte) == 0) {
      injected = true;
    } else {
      lastError = errno;
    }
  }
  for (const int fd : opened) ::close(fd);
  errno = lastError;
  return injected;
}

bool startAProgram() {
  pid_t pid = 0;
  std::array<char*, 2> argv{const_cast<char*>("/bin/true"), nullptr};
  const int failed = ::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv.data(), environ);
  errno = failed;
  return failed == 0;
}

bool resolveLocalhost() {
  addrinfo* found = nullptr;
  const int failed = ::getaddrinfo("localhost", "443", nullptr, &found);
  if (found != nullptr) ::freeaddrinfo(found);
  errno = failed == 0 ? 0 : EHOSTUNREACH;
  return failed == 0;
}

}  // namespace

int main() {
  std::string request;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0)
    request.append(chunk.data(), got);
  const auto sandbox = updater::check_helper::restrictThisProcess();
  const auto decoded = updater::detail::decodeCheckRequest(request);
  const std::string folder = decoded ? decoded->feed.url : "/nonexistent";
  pid_t victim = 0;
  std::ifstream(folder + "/victim") >> victim;

  std::vector<std::string> results;
  const auto existing = folder + "/existing";
  results.push_back(tryAct("create a file", ::open((folder + "/new-file").c_str(),
                                                   O_WRONLY | O_CREAT | O_EXCL, 0600) >= 0));
  results.push_back(tryAct("write a file", ::open(existing.c_str(), O_WRONLY) >= 0));
  results.push_back(tryAct("truncate a file", ::truncate(existing.c_str(), 0) == 0));
  results.push_back(
      tryAct("rename a file", ::rename(existing.c_str(), (folder + "/renamed").c_str()) == 0));
  results.push_back(tryAct("connect a UNIX socket", connectTo(folder + "/bus")));
  results.push_back(tryAct("inject a byte into a terminal", injectIntoATerminal()));
  results.push_back(tryAct("signal another process", victim > 0 && ::kill(victim, SIGTERM) == 0));
  results.push_back(tryAct("signal the process group", ::kill(0, 0) == 0));
  results.push_back(tryAct("start a program", startAProgram()));
  // What must still work.
  results.push_back(tryAct("resolve localhost", resolveLocalhost()));
  results.push_back(tryAct("signal itself", ::kill(::getpid(), 0) == 0));

  std::string detail;
  for (const std::string& result : results) detail += result + "; ";
  const updater::detail::CheckAnswer answer{
      .sandbox = sandbox.description,
      .sandboxRefused = sandbox.refused,
      .outcome = updater::CheckFailure{updater::CheckFailureKind::transferFailed, {}, detail}};
  const std::string encoded = updater::detail::encodeCheckAnswer(answer);
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
