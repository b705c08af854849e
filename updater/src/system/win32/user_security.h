#pragma once

#include <windows.h>

#include <string>

#include "updater/expected.h"

namespace updater::detail {

// This user's security identifier, as text ("S-1-5-21-…").
[[nodiscard]] Expected<std::wstring, std::string> currentUserSid();

// Security attributes for a new file or folder that only this user may use: a protected access
// list (nothing inherited from the folder above) granting this user full control, handed down to
// everything created inside.
class PrivateSecurity {
 public:
  [[nodiscard]] static Expected<PrivateSecurity, std::string> forCurrentUser();
  PrivateSecurity(PrivateSecurity&& other) noexcept;
  PrivateSecurity& operator=(PrivateSecurity&&) = delete;
  PrivateSecurity(const PrivateSecurity&) = delete;
  ~PrivateSecurity();

  SECURITY_ATTRIBUTES* attributes() { return &_attributes; }

 private:
  explicit PrivateSecurity(PSECURITY_DESCRIPTOR descriptor);
  SECURITY_ATTRIBUTES _attributes{};
};

}  // namespace updater::detail
