#pragma once

// The updater's names for foundation's Windows text (foundation/system/win32/windows_text.h):
// UTF-16 for Windows, UTF-8 everywhere else, and Windows' errors in words.

#include "foundation/system/win32/windows_text.h"

namespace updater::detail {

using foundation::describeLastError;
using foundation::utf8FromWide;
using foundation::wideFromUtf8;
using foundation::windowsErrorText;

}  // namespace updater::detail
