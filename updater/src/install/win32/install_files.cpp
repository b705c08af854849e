/*
 * Does the install's file work through Windows handles, wrapped in C runtime descriptors so that
 * callers use the same int-based interface as elsewhere. Functions given a descriptor turn it back
 * into its handle for the system call. Failures come back as text, and an empty optional means
 * success.
 */
#include "install/install_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "system/win32/user_security.h"
#include "system/win32/windows_text.h"

namespace updater::install {
namespace {

using detail::describeLastError;
using detail::utf8FromWide;

std::string named(const std::filesystem::path& path) {
  return utf8FromWide(path.wstring());
}

}  // namespace

Expected<foundation::FileDescriptor, std::string> createPrivateProgram(
    const std::filesystem::path& file) {
  auto privateToUser = detail::PrivateSecurity::forCurrentUser();
  if (!privateToUser) return privateToUser.error();
  // Others may read it, nobody may change it while it is open; CREATE_NEW never opens a link.
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                  privateToUser->attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return describeLastError("cannot create " + named(file));
  // On success the descriptor owns the handle, and closing the one closes the other; on failure
  // the handle is still ours to close.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return "cannot create " + named(file);
  }
  return foundation::FileDescriptor(fd);
}

std::optional<std::string> flushFile(int fd) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return std::nullopt;
  return describeLastError("cannot flush");
}

Expected<std::uint64_t, std::string> sizeOfRegularFile(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION information{};
  // The type is asked first, which rules out pipes and consoles.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)) {
    return describeLastError("cannot read");
  }
  // Folders and reparse points, symbolic links among them, have attributes too but are not plain
  // files.
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
      0) {
    return std::string("not a regular file");
  }
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Without the cast the
  // shift would be done in 32 bits.
  return (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

// Only tells that the path exists and is not a folder; whether the file is a valid program shows
// when it is started.
std::optional<std::string> cannotRun(const std::filesystem::path& program) {
  const DWORD attributes = GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return detail::windowsErrorText(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::string("it is a folder");
  return std::nullopt;
}

// Windows has no question for it that its access lists answer as a write would: a file is made
// there and goes again when it is closed.
std::optional<std::string> cannotWriteIn(const std::filesystem::path& folder) {
  // The process id keeps two processes that probe the same folder at once from colliding on
  // CREATE_NEW.
  const std::filesystem::path probe =
      folder / (L".updater-write-check-" + std::to_wstring(GetCurrentProcessId()));
  HANDLE handle = CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return detail::windowsErrorText(GetLastError());
  CloseHandle(handle);
  return std::nullopt;
}

// Windows offers no load average to compare with the number of cores, so the answer is fixed.
bool machineIsOverloaded() {
  return false;
}

void letOversizedWritesFail() {}

}  // namespace updater::install
