#pragma once

// Paths as UTF-8 text and back. The updater keeps text in UTF-8; a path made from a std::string,
// or turned into one with string(), goes through the system's narrow code page on Windows, which
// cannot hold every user's name. These go through UTF-8 on every system.

#include <filesystem>
#include <string>
#include <string_view>

namespace updater::detail {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return {std::u8string(text.begin(), text.end())};
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace updater::detail
