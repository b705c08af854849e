// Running a program to its end on Windows, for the tests that need nothing else of
// child_process.h: started by foundation's child processes, its output and errors go to temporary
// files read back when it has ended, its input is the null device, and its wait is bounded as on
// Linux. What the header offers beyond
// runProgram() (forked copies, signals, terminals, adopting) is POSIX's and is not built here.
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "foundation/system/child_process.h"
#include "foundation/system/win32/windows_text.h"

namespace testsupport {
namespace {

using foundation::describeLastError;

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

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProgram: no program given");
  if (!options.stderrTerminal.empty()) {
    throw std::invalid_argument("runProgram: terminals are not offered on Windows");
  }
  const Handle input = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING, 0);
  const Handle output = temporaryFile();
  const Handle errors = temporaryFile();
  foundation::ChildOptions spawn = spawnOptions(options);
  spawn.standardInput = reinterpret_cast<std::intptr_t>(input.get());
  spawn.standardOutput = reinterpret_cast<std::intptr_t>(output.get());
  spawn.standardError = reinterpret_cast<std::intptr_t>(errors.get());
  // No console of its own: what it writes goes to the files.
  spawn.detached = true;
  auto child = foundation::ChildProcess::start(
      std::filesystem::path(argv.front()).make_preferred(),
      std::vector<std::string>(argv.begin() + 1, argv.end()), spawn);
  if (!child) throw std::runtime_error(child.error());
  const std::optional<int> exitCode = child->waitFor(options.waitBound);
  if (!exitCode) {
    child->kill();
    throw std::runtime_error(argv.front() + " was still running after " +
                             std::to_string(options.waitBound.count()) + " ms and was ended");
  }
  return {*exitCode, writtenTo(output), writtenTo(errors)};
}

}  // namespace testsupport
