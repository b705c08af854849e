#pragma once

// Text as Windows takes it: UTF-16 wherever Windows is called, UTF-8 everywhere else in the
// project (never the ANSI code page, which cannot hold every user's name).

#include <windows.h>

#include <string>
#include <string_view>

namespace foundation {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// What Windows says about an error code, in one line (or "Windows error <code>").
std::string windowsErrorText(DWORD error);

// "<what>: <what Windows says about the calling thread's last error>".
std::string describeLastError(std::string_view what);

}  // namespace foundation
