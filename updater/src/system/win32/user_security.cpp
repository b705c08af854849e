/*
 * Builds Windows security attributes that grant access to the current user alone. The user's SID
 * is read from the process token as text, placed in an access list description and converted to a
 * descriptor, which PrivateSecurity then owns and frees.
 */
#include "system/win32/user_security.h"

#include <sddl.h>

#include <memory>
#include <vector>

#include "system/win32/windows_text.h"

namespace updater::detail {

Expected<std::wstring, std::string> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return describeLastError("cannot read this process's user");
  }
  DWORD size = 0;
  // Called without a buffer, this fails by design and only reports the size needed, which the
  // second call then uses.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  const bool read = GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0;
  CloseHandle(token);
  if (!read) return describeLastError("cannot read this process's user");
  LPWSTR text = nullptr;
  // The SID lies inside the buffer, so the buffer must live until the conversion is done.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return describeLastError("cannot read this process's user");
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

Expected<PrivateSecurity, std::string> PrivateSecurity::forCurrentUser() {
  auto sid = currentUserSid();
  if (!sid) return sid.error();
  // P: protected, not widened by the parent's entries; OICI: handed down to files and folders.
  const std::wstring description = L"D:P(A;OICI;FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The system allocates the descriptor; from here the returned object is responsible for
  // LocalFree.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(description.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return describeLastError("cannot describe access for this user alone");
  }
  return PrivateSecurity(descriptor);
}

PrivateSecurity::PrivateSecurity(PSECURITY_DESCRIPTOR descriptor) {
  _attributes.nLength = sizeof(_attributes);
  _attributes.lpSecurityDescriptor = descriptor;
  // Handles created with these attributes are not inherited by child processes.
  _attributes.bInheritHandle = FALSE;
}

PrivateSecurity::PrivateSecurity(PrivateSecurity&& other) noexcept
    : _attributes(other._attributes) {
  // Clearing the source leaves one owner, so the descriptor is freed once.
  other._attributes.lpSecurityDescriptor = nullptr;
}

PrivateSecurity::~PrivateSecurity() {
  if (_attributes.lpSecurityDescriptor != nullptr) LocalFree(_attributes.lpSecurityDescriptor);
}

}  // namespace updater::detail
