/*
 * Holds the install lock as a LockFileEx range lock on a file whose descriptor the InstallLock
 * owns. tryAcquire() opens or creates the file and passes it to adopt(), which either locks it at
 * once or closes it and says why. Closing the descriptor in the destructor gives the lock up; the
 * file stays.
 */
#include "updater/install/install_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "system/win32/windows_text.h"

namespace updater::install {

std::optional<InstallLock> InstallLock::tryAcquire(const std::filesystem::path& lockFile,
                                                   std::string& why) {
  // Sharing reads and writes lets a second process open the file too, so that it learns from
  // adopt() that the lock is held instead of failing here with a sharing violation.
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

std::optional<InstallLock> InstallLock::adopt(int fd, std::string& why) {
  OVERLAPPED whole{};
  // The range starts at offset 0 and spans the largest length, which covers the file even while it
  // is empty, as a lock may reach past the end.
  if (!LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                  LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    const DWORD error = GetLastError();
    why = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
              ? std::string(kHeldByAnother)
              : "cannot lock: " + detail::windowsErrorText(error);
    ::_close(fd);
    return std::nullopt;
  }
  return InstallLock(fd);
}

// The program hands no lock down on Windows (referenceForChild()), so a helper is never asked to.
std::optional<InstallLock> InstallLock::adoptInherited(std::intptr_t, std::string& why) {
  why = "an install lock is not handed down on Windows; the helper takes it anew";
  return std::nullopt;
}

std::optional<std::intptr_t> InstallLock::referenceForChild() const {
  return std::nullopt;
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock
// held here.
InstallLock::InstallLock(InstallLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

InstallLock::~InstallLock() {
  if (_fd >= 0) ::_close(_fd);
}

}  // namespace updater::install
