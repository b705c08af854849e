/*
 * Starts programs with CreateProcessW, waits on their process handles and ends them with
 * TerminateProcess. For a start, the caller's handles, short-lived inheritable copies of the
 * standard pipe ends and the process references are gathered into one list, which limits what the
 * child inherits. The ChildProcess keeps the process handle until its destructor closes it.
 * `_exitCode` is set by a successful wait or by kill, and later calls answer from it.
 */
#include "foundation/system/child_process.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>

#include "foundation/system/win32/command_line.h"
#include "foundation/system/win32/windows_text.h"

namespace foundation {
namespace {

bool sameName(std::wstring_view a, std::wstring_view b) {
  // Compares code units without regard to case or locale, as Windows does for variable names. The
  // lengths are passed because views need not end in a null.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with the options' changes, as CreateProcessW takes it: sorted by
// name without regard to case, each "NAME=value" ended by a null, the whole by another.
std::wstring environmentBlock(const ChildOptions& options) {
  std::vector<std::wstring> entries;
  if (wchar_t* inherited = GetEnvironmentStringsW()) {
    // The block is a row of null-terminated strings closed by an empty one; the + 1 steps over
    // each null.
    for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(inherited);
  }
  auto nameOf = [](std::wstring_view entry) {
    // Names such as "=C:" (the current folder per drive) start with '='.
    return entry.substr(0, entry.find(L'=', 1));
  };
  auto drop = [&](std::wstring_view name) {
    std::erase_if(entries,
                  [&](const std::wstring& entry) { return sameName(nameOf(entry), name); });
  };
  if (options.inheritOnlyEnvironment) {
    std::erase_if(entries, [&](const std::wstring& entry) {
      const std::wstring_view name = nameOf(entry);
      return std::ranges::none_of(*options.inheritOnlyEnvironment, [&](const std::string& listed) {
        std::wstring wanted = wideFromUtf8(listed);
        // A trailing star asks for a prefix: "LC_*" becomes "LC_" and is compared with the first
        // three characters of the name.
        if (wanted.ends_with(L'*')) {
          wanted.pop_back();
          return name.size() >= wanted.size() && sameName(name.substr(0, wanted.size()), wanted);
        }
        return sameName(name, wanted);
      });
    });
  }
  for (const std::string& name : options.unsetEnvironment) drop(wideFromUtf8(name));
  // Dropping before adding means that setting "Path" replaces an inherited "PATH", and that of two
  // settings for one name the later one stays. As this comes after the unsetting, a name both
  // unset and set ends up set.
  for (const auto& [name, value] : options.setEnvironment) {
    drop(wideFromUtf8(name));
    entries.push_back(wideFromUtf8(name) + L"=" + wideFromUtf8(value));
  }
  std::ranges::sort(entries, [&](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view x = nameOf(a);
    const std::wstring_view y = nameOf(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  // "A=1" and "B=2" become A=1, null, B=2, null, and the line after the loop adds the closing
  // null.
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

// The attribute list that limits what the child inherits to the handles named.
class InheritedHandles {
 public:
  explicit InheritedHandles(const std::vector<std::intptr_t>& handles) {
    for (const std::intptr_t handle : handles) _handles.push_back(reinterpret_cast<HANDLE>(handle));
    // With no handles there is no list, and start turns inheritance off altogether.
    if (_handles.empty()) return;
    SIZE_T size = 0;
    // This first call only reports the size needed; the second one sets up the list in storage of
    // that size.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    _storage = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(_storage.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      _storage.reset();
      return;
    }
    _list = list;
    // The list refers to the array in `_handles` and does not copy it, so the vector must not
    // change or go away while the list is in use.
    if (!UpdateProcThreadAttribute(_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, _handles.data(),
                                   _handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(_list);
      _list = nullptr;
    }
  }
  ~InheritedHandles() {
    // The destructor's body runs before the members go, so `_storage` still holds the list here.
    if (_list != nullptr) DeleteProcThreadAttributeList(_list);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool any() const { return !_handles.empty(); }
  // False when handles were asked for and the list could not be made.
  bool ready() const { return _handles.empty() || _list != nullptr; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return _list; }

 private:
  std::vector<HANDLE> _handles;
  std::unique_ptr<char[]> _storage;
  LPPROC_THREAD_ATTRIBUTE_LIST _list = nullptr;
};

HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// An inheritable copy of a pipe end this process keeps private, for as long as a child is being
// started with it as a standard handle; none for -1.
class InheritableCopy {
 public:
  explicit InheritableCopy(std::intptr_t handle) : _wanted(handle != -1) {
    if (_wanted) {
      // TRUE makes the copy inheritable, while the original keeps its own setting. If this fails,
      // `_copy` stays null and ready() says so.
      DuplicateHandle(GetCurrentProcess(), handleOf(handle), GetCurrentProcess(), &_copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    }
  }
  ~InheritableCopy() {
    if (_copy != nullptr) CloseHandle(_copy);
  }
  InheritableCopy(const InheritableCopy&) = delete;
  InheritableCopy& operator=(const InheritableCopy&) = delete;

  bool ready() const { return !_wanted || _copy != nullptr; }
  HANDLE get() const { return _copy; }

 private:
  bool _wanted;
  HANDLE _copy = nullptr;
};

}  // namespace

Expected<ChildProcess, std::string> ChildProcess::start(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments,
                                                        const ChildOptions& options) {
  // Kept in a string that can be changed, as CreateProcessW may write to its command line.
  std::wstring commandLine = windowsCommandLine(program, arguments);
  std::wstring environment = environmentBlock(options);
  // The copies live until this function returns, past the start of the child, and are then closed.
  // A copy of a write end left open here would keep the pipe's reader from seeing the end.
  const InheritableCopy input(options.standardInput);
  const InheritableCopy output(options.standardOutput);
  const InheritableCopy error(options.standardError);
  if (!input.ready() || !output.ready() || !error.ready())
    return describeLastError("cannot hand a pipe to a program");
  std::vector<std::intptr_t> handles = options.inherit;
  // The standard handles have to be in the list too, or the child would be given numbers that mean
  // nothing to it.
  for (const InheritableCopy* copy : {&input, &output, &error}) {
    if (copy->get() != nullptr) handles.push_back(reinterpret_cast<std::intptr_t>(copy->get()));
  }
  handles.insert(handles.end(), options.processReferences.begin(), options.processReferences.end());
  const InheritedHandles inherited(handles);
  // Going on without the list would let the child inherit every inheritable handle of this
  // process.
  if (!inherited.ready()) return describeLastError("cannot hand handles down to a program");
  STARTUPINFOEXW startup{};
  // The size of the extended structure, which tells the system that the attribute list follows the
  // plain startup data.
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = inherited.list();
  if (input.get() != nullptr || output.get() != nullptr || error.get() != nullptr) {
    // Only listed handles reach the child, so a child given one standard handle gets no others.
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error.get();
  }
  // The first flag says that the environment block is UTF-16, the second that `startup` is the
  // extended structure.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (options.detached) flags |= CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                      inherited.any() ? TRUE : FALSE, flags, environment.data(),
                      options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(),
                      &startup.StartupInfo, &started)) {
    return describeLastError("cannot start " + utf8FromWide(program.wstring()));
  }
  // CreateProcessW hands over two handles: the thread's is not needed, the process's goes to the
  // ChildProcess.
  CloseHandle(started.hThread);
  return ChildProcess(reinterpret_cast<std::intptr_t>(started.hProcess));
}

ChildProcess::~ChildProcess() {
  // Closing the handle does not end the process. Zero stands for no handle.
  if (_handle != 0) CloseHandle(handleOf(_handle));
}

std::int64_t ChildProcess::processId() const {
  return GetProcessId(handleOf(_handle));
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds bound) {
  if (_exitCode) return _exitCode;
  // INFINITE is the largest DWORD, 4294967295 ms or about 49.7 days; a bound from there on does
  // not fit and waits without limit.
  const DWORD wait = bound.count() >= INFINITE ? INFINITE : static_cast<DWORD>(bound.count());
  if (WaitForSingleObject(handleOf(_handle), wait) != WAIT_OBJECT_0) return std::nullopt;
  DWORD status = 0;
  // This -1 is not stored, so a later call asks again.
  if (!GetExitCodeProcess(handleOf(_handle), &status)) return -1;
  // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
  _exitCode = static_cast<int>(status);
  return _exitCode;
}

void ChildProcess::kill() {
  if (_exitCode) return;
  TerminateProcess(handleOf(_handle), 1);
  // TerminateProcess only asks for the end and returns at once; after this wait the process is
  // gone.
  WaitForSingleObject(handleOf(_handle), INFINITE);
  _exitCode = 1;
}

// No request to end is sent here, so the grace period goes unused and the answer is never
// `onRequest`.
ChildProcess::Ending ChildProcess::stop(std::chrono::milliseconds /*grace*/) {
  if (waitFor(std::chrono::milliseconds(0))) return Ending::byItself;
  kill();
  return Ending::killed;
}

Expected<std::intptr_t, std::string> referenceToThisProcessForChild() {
  HANDLE inheritable = nullptr;
  // GetCurrentProcess gives a pseudo handle that means whichever process uses it, so the child
  // needs a real one. SYNCHRONIZE allows waiting and nothing more, and TRUE lets the child inherit
  // it. An inherited handle keeps its value, so the number means the same in the child.
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &inheritable,
                       SYNCHRONIZE, TRUE, 0)) {
    return describeLastError("cannot hand this process down to a program it starts");
  }
  return reinterpret_cast<std::intptr_t>(inheritable);
}

bool waitForProcessExit(std::intptr_t reference, std::chrono::milliseconds bound) {
  // Zero means that there is no process to wait for.
  if (reference == 0) return true;
  const DWORD wait = bound.count() >= INFINITE ? INFINITE : static_cast<DWORD>(bound.count());
  // Only a timeout reports the process as still running.
  return WaitForSingleObject(handleOf(reference), wait) != WAIT_TIMEOUT;
}

std::optional<std::filesystem::path> pathFromEnvironment(const std::string& name) {
  const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
  // An empty value counts as not set, as on POSIX.
  if (value == nullptr || value[0] == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

// Both copies: the C runtime's, which getenv reads, and the system's, which children inherit.
void removeFromEnvironment(const std::string& name) {
  const std::wstring wide = wideFromUtf8(name);
  // An empty value makes the C runtime remove the variable; for the system's copy below, a null
  // does.
  _wputenv_s(wide.c_str(), L"");
  SetEnvironmentVariableW(wide.c_str(), nullptr);
}

}  // namespace foundation
