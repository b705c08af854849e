// Running a program to its end on Windows, for the tests that need nothing else of
// child_process.h: its output and errors go to temporary files read back when it has ended, its
// input is the null device, and its wait is bounded as on Linux. What the header offers beyond
// runProgram() (forked copies, signals, terminals, adopting) is POSIX's and is not built here.
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "child_process.h"
#include "system/win32/command_line.h"
#include "system/win32/windows_text.h"

namespace testsupport {
namespace {

using updater::detail::describeLastError;
using updater::detail::wideFromUtf8;

class Handle {
 public:
  explicit Handle(HANDLE handle) : _handle(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(_handle);
  }
  Handle(Handle&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
  Handle& operator=(Handle&&) = delete;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return _handle; }
  bool valid() const { return _handle != nullptr && _handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE _handle;
};

// A file the child inherits, removed when this process closes it.
Handle inheritableFile(const wchar_t* path, DWORD access, DWORD disposition, DWORD flags) {
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                  .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
  Handle file(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          &inheritable, disposition, flags, nullptr));
  if (!file.valid()) throw std::runtime_error(describeLastError("opening a file for a child"));
  return file;
}

Handle temporaryFile() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  std::array<wchar_t, MAX_PATH + 1> path{};
  if (GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
      GetTempFileNameW(folder.data(), L"out", 0, path.data()) == 0) {
    throw std::runtime_error(describeLastError("making a temporary file for a child's output"));
  }
  return inheritableFile(path.data(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

// What the child wrote to `file`, its text-mode line ends ("\r\n") read as "\n" as on Linux.
std::string writtenTo(const Handle& file) {
  SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
  std::string text;
  std::array<char, 4096> buffer{};
  for (DWORD got = 0;
       ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
       got > 0;) {
    text.append(buffer.data(), got);
  }
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

// The options' variables in this process's environment while the child starts (it inherits
// them), and the previous values back afterwards.
class EnvironmentForChild {
 public:
  explicit EnvironmentForChild(const ChildOptions& options) {
    for (const auto& [name, value] : options.environment) {
      const std::wstring wideName = wideFromUtf8(name);
      _previous.emplace_back(wideName, current(wideName));
      SetEnvironmentVariableW(wideName.c_str(),
                              value ? wideFromUtf8(*value).c_str() : static_cast<LPCWSTR>(nullptr));
    }
  }
  ~EnvironmentForChild() {
    for (const auto& [name, value] : _previous) {
      SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
  }
  EnvironmentForChild(const EnvironmentForChild&) = delete;
  EnvironmentForChild& operator=(const EnvironmentForChild&) = delete;

 private:
  static std::optional<std::wstring> current(const std::wstring& name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
    return value;
  }

  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> _previous;
};

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProgram: no program given");
  if (!options.stderrTerminal.empty()) {
    throw std::invalid_argument("runProgram: terminals are not offered on Windows");
  }
  const Handle input = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING, 0);
  const Handle output = temporaryFile();
  const Handle errors = temporaryFile();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = errors.get();
  std::wstring commandLine =
      updater::detail::windowsCommandLine(std::filesystem::path(argv.front()).make_preferred(),
                                          std::vector<std::string>(argv.begin() + 1, argv.end()));
  PROCESS_INFORMATION started{};
  {
    const EnvironmentForChild environment(options);
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started)) {
      throw std::runtime_error(describeLastError("starting " + argv.front()));
    }
  }
  const Handle process(started.hProcess);
  CloseHandle(started.hThread);
  const auto bound = static_cast<DWORD>(options.waitBound.count());
  if (WaitForSingleObject(process.get(), bound) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    throw std::runtime_error(argv.front() + " was still running after " +
                             std::to_string(options.waitBound.count()) + " ms and was ended");
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);
  return {static_cast<int>(exitCode), writtenTo(output), writtenTo(errors)};
}

}  // namespace testsupport
