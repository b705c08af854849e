#include "updater/install/install_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "detail/win32/windows_text.h"

namespace updater::install {

std::optional<InstallLock> InstallLock::tryAcquire(const std::filesystem::path& lockFile,
                                                   std::string& why) {
  HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = detail::describeLastError("cannot open the install lock " +
                                    detail::utf8FromWide(lockFile.wstring()));
    return std::nullopt;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    why = "cannot open the install lock " + detail::utf8FromWide(lockFile.wstring());
    return std::nullopt;
  }
  return adopt(fd, why);
}

namespace {

bool heldElsewhere(DWORD error) {
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
}

bool lock(int fd) {
  OVERLAPPED whole{};
  return LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole) != 0;
}

std::string whyNot(DWORD error) {
  return heldElsewhere(error) ? "another install is running"
                              : "cannot lock: " + detail::windowsErrorText(error);
}

}  // namespace

std::optional<InstallLock> InstallLock::adopt(int fd, std::string& why) {
  if (!lock(fd)) {
    why = whyNot(GetLastError());
    ::_close(fd);
    return std::nullopt;
  }
  return InstallLock(fd);
}

// Windows' locks belong to the process that takes them and go when it closes its handle or ends;
// the system may take a moment to release them after the end.
std::optional<InstallLock> InstallLock::adoptInherited(std::intptr_t reference, std::string& why) {
  const int fd = _open_osfhandle(reference, _O_RDWR | _O_BINARY);
  if (fd < 0) {
    why = "cannot take over the install lock: no such handle";
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (lock(fd)) return InstallLock(fd);
    if (!heldElsewhere(GetLastError())) break;
    Sleep(50);
  }
  why = whyNot(GetLastError());
  ::_close(fd);
  return std::nullopt;
}

std::intptr_t InstallLock::inheritableReference() const {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fd));
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return reinterpret_cast<std::intptr_t>(handle);
}

InstallLock::InstallLock(InstallLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

InstallLock::~InstallLock() {
  if (_fd >= 0) ::_close(_fd);
}

}  // namespace updater::install
