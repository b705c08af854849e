#include "key_protection.h"

// Windows: files have no modes. As every file the tool writes, the key file has the access its
// folder hands down (a user's own folders are private to the user), so reading it checks only
// that it is a file and no link. The process's own access list keeps other processes of the user
// from reading its memory, and a crash shows no dialog that would offer to report it.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <string>

#include "command_line.h"
#include "system/win32/user_security.h"
#include "system/win32/windows_text.h"

namespace publisher {
namespace {

using updater::detail::describeLastError;
using updater::detail::windowsErrorText;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

}  // namespace

void readSecretFile(const std::filesystem::path& file, SecretBuffer& content) {
  // Folders open too (backup semantics), so that one is named as not a file.
  const UniqueHandle handle(
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    throw Failure(describeLastError(file.string() + ": cannot open private key"));
  }
  FILE_ATTRIBUTE_TAG_INFO attributes{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &attributes,
                                    sizeof attributes)) {
    throw Failure(describeLastError(file.string() + ": cannot read"));
  }
  if ((attributes.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw Failure(file.string() + ": private key file is a symbolic link; give the file itself");
  }
  if ((attributes.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw Failure(file.string() + ": private key is not a file");
  }
  content.resize(content.capacity());
  std::size_t size = 0;
  for (;;) {
    DWORD got = 0;
    const auto room = static_cast<DWORD>(content.capacity() - size);
    if (!ReadFile(handle.get(), content.data() + size, room, &got, nullptr)) {
      throw Failure(describeLastError(file.string() + ": cannot read private key"));
    }
    if (got == 0) break;
    size += got;
    if (size == content.capacity())
      throw Failure(file.string() + ": too large for a private key file");
  }
  content.resize(size);
}

void protectKeyMaterial() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // A protected access list on the process (P) that grants its user only waiting for it
  // (SYNCHRONIZE), asking after it (PROCESS_QUERY_LIMITED_INFORMATION) and ending it
  // (PROCESS_TERMINATE): no other process of the user may open it to read its memory.
  static_assert((SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE) == 0x101001);
  const auto user = updater::detail::currentUserSid();
  if (!user) throw Failure("cannot protect the key material: " + user.error());
  const std::wstring description = L"D:P(A;;0x101001;;;" + *user + L")";
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(description.c_str(), SDDL_REVISION_1,
                                                            &made, nullptr)) {
    throw Failure(describeLastError("cannot protect the key material"));
  }
  const std::unique_ptr<void, LocalFreer> descriptor(made);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted)) {
    throw Failure(describeLastError("cannot protect the key material"));
  }
  const DWORD error =
      SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, acl, nullptr);
  if (error != ERROR_SUCCESS) {
    throw Failure("cannot protect the key material: " + windowsErrorText(error));
  }
}

}  // namespace publisher
