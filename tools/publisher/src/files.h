#pragma once

// File access for the tool, on the shared file layer (foundation/files.h): every write is
// atomic, and what fails is a Failure that names the file.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/file_descriptor.h"
#include "foundation/files.h"

namespace publisher {

using foundation::describeErrno;
using foundation::FileDescriptor;

// The whole file; fails on a missing file and on files larger than `maxBytes`.
std::string readFile(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces (or creates) `file` with `content`, with permissions `mode`.
void writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         mode_t mode = 0644);

// Creates `file` with `content` and permissions `mode`; fails if it exists already.
void createFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode);

}  // namespace publisher
