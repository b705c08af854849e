#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace publisher {

// A one-line bar redrawn in place while a large file is read. Only on a terminal: a log or pipe
// gets no carriage-return noise.
class ProgressBar {
 public:
  // Files below this size are done before a bar could be read.
  static constexpr std::uint64_t kMinimumBytes = std::uint64_t{16} * 1024 * 1024;

  // Shown when standard error is a terminal and the file is large enough.
  static bool wanted(std::uint64_t fileSize);

  ProgressBar(std::ostream& out, std::string label) : _out(out), _label(std::move(label)) {}
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t done, std::uint64_t total);

 private:
  std::ostream& _out;
  std::string _label;
  int _shownPercent = -1;
};

}  // namespace publisher
