/*
 * Moves a helper that runs inside the tree it is to replace into a copy outside it.
 * continueOutsideTree first compares its own path with the tree, then gathers the libraries beside
 * the program, clears old copies, fills a new private folder and starts the program there with the
 * same arguments. The copy runs the same check again and goes on by itself, provided `elsewhere`
 * is not in the tree. Errors are returned as text, and nothing in the tree is changed on the way.
 */
#include "install_helper/helper_relocation.h"

#include <windows.h>

#include <random>

#include "foundation/executable_path.h"
#include "system/child_process.h"
#include "system/private_folder.h"
#include "system/win32/user_security.h"
#include "system/win32/windows_text.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;
using detail::describeLastError;
using detail::utf8FromWide;

constexpr std::wstring_view kCopyPrefix = L"install-helper-";

// Whether `file` lies inside `folder`, as Windows compares names (without regard to case).
bool inside(const fs::path& file, const fs::path& folder) {
  std::wstring prefix = folder.lexically_normal().make_preferred().wstring();
  // The closing separator keeps C:\App from matching C:\Application\helper.exe.
  if (!prefix.ends_with(L'\\')) prefix += L'\\';
  const std::wstring path = file.lexically_normal().make_preferred().wstring();
  // The length test comes first, so that the comparison never reads past the end of a shorter
  // path; the folder itself does not count as inside.
  return path.size() > prefix.size() &&
         CompareStringOrdinal(path.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// Every library beside the program: those it loaded so far, and those it loads later by their
// full path in its own folder (libsodium, to verify the download), with what they import. Only the
// program's folder is searched for them (foundation/library_search.h), so a library left behind
// would not be found in the copy's folder at all.
Expected<std::vector<fs::path>, std::string> librariesBeside(const fs::path& program) {
  std::vector<fs::path> libraries;
  std::error_code error;
  for (fs::directory_iterator it(program.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::wstring extension = it->path().extension().wstring();
    // Kept apart from `error`, so that one entry that cannot be queried is skipped instead of
    // ending the whole listing.
    std::error_code notAFile;
    if (CompareStringOrdinal(extension.data(), static_cast<int>(extension.size()), L".dll", 4,
                             TRUE) == CSTR_EQUAL &&
        it->is_regular_file(notAFile)) {
      libraries.push_back(it->path());
    }
  }
  // A failed increment also ends the loop, so only this test tells a partial list from a full one.
  if (error) {
    return "cannot list the libraries in " + utf8FromWide(program.parent_path().wstring()) + ": " +
           error.message();
  }
  return libraries;
}

// Removes the copies earlier installs left; one still running (its files in use) stays.
void removeEarlierCopies(const fs::path& elsewhere) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(elsewhere, error)) {
    if (entry.path().filename().wstring().starts_with(kCopyPrefix)) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

Expected<fs::path, std::string> makeCopyFolder(const fs::path& elsewhere) {
  // The access rights are given at creation, so the folder never exists with wider ones.
  auto privateToUser = detail::PrivateSecurity::forCurrentUser();
  if (!privateToUser) return privateToUser.error();
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name(kCopyPrefix);
    // The array's size counts the closing null, hence the - 1: 37 elements, 36 letters to draw
    // from.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (std::size(kLetters) - 1)];
    const fs::path candidate = elsewhere / name;
    if (CreateDirectoryW(candidate.c_str(), privateToUser->attributes())) return candidate;
    // Only a name already taken is worth another draw; any other error ends the attempts at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return describeLastError("cannot create " + utf8FromWide(candidate.wstring()));
    }
  }
  return "cannot create a folder in " + utf8FromWide(elsewhere.wstring());
}

}  // namespace

Expected<Relocation, std::string> continueOutsideTree(const fs::path& tree,
                                                      const fs::path& elsewhere,
                                                      const std::vector<std::string>& arguments,
                                                      const std::vector<std::intptr_t>& handles) {
  const fs::path self = foundation::executablePath();
  if (!inside(self, tree)) return Relocation::notNeeded;
  auto files = librariesBeside(self);
  if (!files) return files.error();
  files->push_back(self);
  if (auto failed = detail::ensurePrivateFolder(elsewhere)) return *failed;
  // Must come before makeCopyFolder: the new folder has the same prefix and would be removed with
  // the old ones.
  removeEarlierCopies(elsewhere);
  auto folder = makeCopyFolder(elsewhere);
  if (!folder) return folder.error();
  for (const fs::path& file : *files) {
    const fs::path copy = *folder / file.filename();
    if (!CopyFileW(file.c_str(), copy.c_str(), TRUE)) {
      return describeLastError("cannot copy " + utf8FromWide(file.wstring()) + " to " +
                               utf8FromWide(folder->wstring()));
    }
  }
  // Inherited handles keep their values in the child, so the numbers written in `arguments` stay
  // valid in the copy. Zero stands for no handle and is left out.
  std::vector<std::intptr_t> inherited;
  for (const std::intptr_t handle : handles) {
    if (handle != 0) inherited.push_back(handle);
  }
  // Works in `elsewhere`, because a process's current folder cannot be renamed on Windows, and one
  // in the tree would block the swap.
  auto started = detail::ChildProcess::start(
      *folder / self.filename(), arguments,
      {.inherit = inherited, .workingFolder = elsewhere, .detached = true});
  if (!started) return started.error();
  return Relocation::continuedElsewhere;
}

}  // namespace updater::install
