#include "system/pinned_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "system/win32/windows_text.h"

namespace updater::detail {

Expected<foundation::FileDescriptor, std::string> openPinnedFile(
    const std::filesystem::path& file) {
  const std::string name = utf8FromWide(file.wstring());
  // Others may read it too; nobody may write, rename or delete it while this handle is open.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so that it can be refused.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return describeLastError(name + ": cannot open");
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    std::string why = describeLastError(name + ": cannot inspect");
    CloseHandle(handle);
    return why;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    return name + ": is a link; only the file itself is used";
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return name + ": cannot open";
  }
  return foundation::FileDescriptor(fd);
}

}  // namespace updater::detail
