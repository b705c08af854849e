/*
 * Converts text between UTF-8 and the UTF-16 of Windows calls, and turns Windows error codes into
 * UTF-8 messages. Both conversions call the system twice, first to measure and then to fill a
 * string of that size.
 */
#include "foundation/system/win32/windows_text.h"

#include <array>

namespace foundation {

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The length was passed explicitly, so size counts no terminating null: the two bytes of "é"
  // give one wide character.
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::string windowsErrorText(DWORD error) {
  std::array<wchar_t, 512> text{};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied", which fits inside a longer line.
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L'.' || text[length - 1] == L' ')) {
    --length;
  }
  if (length == 0) return "Windows error " + std::to_string(error);
  return utf8FromWide(std::wstring_view(text.data(), length));
}

std::string describeLastError(std::string_view what) {
  // Read first, since building the strings may call Windows and overwrite the thread's last error.
  const DWORD error = GetLastError();
  return std::string(what) + ": " + windowsErrorText(error);
}

}  // namespace foundation
