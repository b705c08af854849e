#include "key_protection.h"

// POSIX: the key file's mode says who may read it, and a process that is not dumpable writes no
// core file and cannot be traced by other processes of the same user.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "files.h"

namespace publisher {

// The file's content, read only after its permissions are known to be tight. Checked on the open
// descriptor, so the file cannot be swapped between the check and the read.
void readSecretFile(const std::filesystem::path& file, SecretBuffer& content) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno == ELOOP) {
    throw Failure(file.string() + ": private key file is a symbolic link; give the file itself");
  }
  if (!fd) throw Failure(describeErrno(file, "cannot open private key"));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw Failure(describeErrno(file, "cannot read"));
  if (!S_ISREG(status.st_mode)) throw Failure(file.string() + ": private key is not a file");
  if ((status.st_mode & 077) != 0) {
    std::array<char, 8> mode{};
    std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw Failure(file.string() + ": private key is accessible by group or others (mode " +
                  mode.data() + "); restrict it with 'chmod 600 " + file.string() + "'");
  }
  content.resize(content.capacity());
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), content.data() + size, content.capacity() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure(describeErrno(file, "cannot read private key"));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size == content.capacity())
      throw Failure(file.string() + ": too large for a private key file");
  }
  content.resize(size);
}

void protectKeyMaterial() {
  const rlimit noCoreFile{0, 0};
  if (::setrlimit(RLIMIT_CORE, &noCoreFile) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw Failure(std::string("cannot keep the key out of core files: ") + std::strerror(errno));
  }
}

}  // namespace publisher
