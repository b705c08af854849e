#include "foundation/system/win32/command_line.h"

#include "foundation/system/win32/windows_text.h"

namespace foundation {

std::wstring quotedArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  // Inside quotes, backslashes are plain unless they stand before a quote: there each one is
  // doubled, and one more escapes the quote itself. Those before the closing quote are doubled.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring windowsCommandLine(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) {
    line += L' ';
    line += quotedArgument(wideFromUtf8(argument));
  }
  return line;
}

}  // namespace foundation
