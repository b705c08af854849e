#pragma once

#include <string>

struct archive_entry;

namespace updater::install {

// While it lives, the archive library reads and gives names on this thread as UTF-8, whatever the
// process's locale (posix/ and win32/utf8_names.cpp).
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  void* _previous = nullptr;  // the thread's locale before, where there is one to put back
};

enum class EntryText { path, hardLink, symbolicLink };

// The entry's path or link target as UTF-8, whatever the locale; empty when it has none.
std::string entryText(archive_entry* entry, EntryText which);

}  // namespace updater::install
