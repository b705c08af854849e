#include "archive/utf8_names.h"

#include <archive_entry.h>

#include <clocale>

namespace updater::install {

// The archive library converts names to the thread's locale, and the install helper runs in the
// C locale, where any non-ASCII name fails.
Utf8Names::Utf8Names() {
  static const locale_t kUtf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (kUtf8 != nullptr) _previous = ::uselocale(kUtf8);
}

Utf8Names::~Utf8Names() {
  if (_previous != nullptr) ::uselocale(static_cast<locale_t>(_previous));
}

// The UTF-8 form when the library has one, else the bytes as they are stored.
std::string entryText(archive_entry* entry, EntryText which) {
  const char* utf8 = nullptr;
  const char* stored = nullptr;
  switch (which) {
    case EntryText::path:
      utf8 = archive_entry_pathname_utf8(entry);
      stored = archive_entry_pathname(entry);
      break;
    case EntryText::hardLink:
      utf8 = archive_entry_hardlink_utf8(entry);
      stored = archive_entry_hardlink(entry);
      break;
    case EntryText::symbolicLink:
      utf8 = archive_entry_symlink_utf8(entry);
      stored = archive_entry_symlink(entry);
      break;
  }
  if (utf8 != nullptr) return utf8;
  return stored != nullptr ? stored : "";
}

}  // namespace updater::install
