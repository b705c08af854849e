#include "file_digest.h"

#include <optional>
#include <system_error>

#include "command_line.h"
#include "progress_bar.h"

namespace publisher {

updater::Digest digestFile(const std::filesystem::path& file, std::ostream& progressOut) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  std::optional<ProgressBar> bar;
  if (!error && ProgressBar::wanted(size)) bar.emplace(progressOut, file.filename().string());
  auto digest = updater::digestOfFile(file, [&](std::uint64_t done, std::uint64_t total) {
    if (bar) bar->update(done, total);
  });
  if (!digest) throw Failure(digest.error());
  return *digest;
}

}  // namespace publisher
