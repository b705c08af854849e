#pragma once

// What installing does with files that differs per system (posix/ and win32/install_files.cpp):
// the installer program's private copy, and the checks made before the install helper starts.
// Unpacking an archive is unpack_folder.h's, apart, so that a program that only starts the
// helper does not load the archive library.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/file_descriptor.h"
#include "updater/expected.h"

namespace updater::install {

// Creates `file`, which must not exist, for reading and writing by this user alone, runnable, and
// never through a link.
[[nodiscard]] Expected<foundation::FileDescriptor, std::string> createPrivateProgram(
    const std::filesystem::path& file);
// Writes what is written to `fd` through to the disk.
[[nodiscard]] std::optional<std::string> flushFile(int fd);
// The size of the open file, or why it is not a regular file whose size can be told.
[[nodiscard]] Expected<std::uint64_t, std::string> sizeOfRegularFile(int fd);

// Why this user cannot run `program` or create files in `folder`, if they cannot: the reason as
// the system gives it.
[[nodiscard]] std::optional<std::string> cannotRun(const std::filesystem::path& program);
[[nodiscard]] std::optional<std::string> cannotWriteIn(const std::filesystem::path& folder);

// Whether the computer has had more work than processors to run it of late (the load average
// over a minute, POSIX); a program slow to start then may only be waiting for its turn. Windows
// keeps no such figure: never there.
bool machineIsOverloaded();

// Writing past a limit on file sizes fails the write with an error rather than ending the process
// (POSIX's SIGXFSZ); Windows has no such signal.
void letOversizedWritesFail();

}  // namespace updater::install
