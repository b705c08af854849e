#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater::detail {

// Makes sure that `folder` exists and that no other local user can change what is in it, so that
// nobody can plant a link or swap a file where the updater keeps its state and downloads.
// Missing folders are created with mode 0700. Every folder on the way must belong to this user or
// to the system (root), and `folder` itself to this user; a symbolic link on the way counts as
// the folder it stands for and must belong to one of them too. Returns why not, if it is not.
[[nodiscard]] std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder);

// Replaces `file` atomically with `content`, readable by this user only, after making sure its
// folder is private.
[[nodiscard]] std::optional<std::string> writePrivateFile(const std::filesystem::path& file,
                                                          std::string_view content);

}  // namespace updater::detail
