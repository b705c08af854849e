/*
 * Redraws one terminal line as a read advances, but only when the whole percentage changes, so
 * frequent calls to update stay cheap. The percentage last drawn also tells the destructor whether
 * a line was begun and still needs its newline.
 */
#include "progress_bar.h"

#include <unistd.h>

namespace publisher {

bool ProgressBar::wanted(std::uint64_t fileSize) {
  return fileSize >= kMinimumBytes && ::isatty(STDERR_FILENO) == 1;
}

ProgressBar::~ProgressBar() {
  if (_shownPercent >= 0) _out << '\n' << std::flush;
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return;
  // Capping at 100 keeps the blank count below from going negative: 50 percent gives 50 * 30 / 100
  // = 15 filled cells and 15 blank.
  const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent == _shownPercent) return;
  _shownPercent = percent;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  _out << '\r' << _label << " [" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << percent << "% "
       << (done >> 20) << '/' << (total >> 20) << " MiB" << std::flush;
}

}  // namespace publisher
