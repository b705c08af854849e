/*
 * Gives a test a folder of its own for as long as an object lives, and writes and reads whole
 * files as raw bytes.
 */
#include "temporary_folder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace updater::testing {

TemporaryFolder::TemporaryFolder() {
  // A name nobody has (create_directory fails on one that exists), private to this user as the
  // temporary folder's children are.
  std::random_device random;
  // A name already taken makes create_directory return false, which leaves the path empty and
  // leads to another random name, up to 100 times.
  for (int attempt = 0; attempt < 100 && _path.empty(); ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("updater-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) _path = candidate;
  }
  if (_path.empty()) throw std::runtime_error("cannot make a temporary folder");
  std::filesystem::permissions(_path, std::filesystem::perms::owner_all);
}

TemporaryFolder::~TemporaryFolder() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

void writeFile(const std::filesystem::path& file, std::string_view content) {
  // Missing parent folders are made first, so a nested path works in a fresh folder.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

}  // namespace updater::testing
