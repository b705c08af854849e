#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "foundation/file_descriptor.h"

namespace updater::detail {

// The file a download is written into. Every call that fails returns false (or -1) and leaves the
// reason in errno.
class DownloadFile {
 public:
  DownloadFile() = default;

  // Opens `file` for writing, creating it (readable by this user only) when missing. Never
  // through a link: whoever planted one would choose where the download is written.
  bool open(const std::filesystem::path& file);

  // The file's size now, or -1.
  std::int64_t size() const;
  // Empties the file; what is written next goes to its start.
  bool truncate();
  bool seekTo(std::uint64_t offset);
  bool write(const char* data, std::size_t bytes);
  // Flushes to disk and closes.
  bool finish();

 private:
  foundation::FileDescriptor _fd;
};

}  // namespace updater::detail
