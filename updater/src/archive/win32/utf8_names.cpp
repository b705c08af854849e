#include "archive/utf8_names.h"

#include <archive_entry.h>

#include "system/win32/windows_text.h"

namespace updater::install {

// On Windows the archive library keeps names in UTF-16, which need no locale; its UTF-8 form goes
// through the C runtime's code page, which holds few names, so the UTF-16 form is converted here.
Utf8Names::Utf8Names() = default;
Utf8Names::~Utf8Names() = default;

// The UTF-16 form when the library has one, else the bytes as they are stored.
std::string entryText(archive_entry* entry, EntryText which) {
  const wchar_t* wide = nullptr;
  const char* stored = nullptr;
  switch (which) {
    case EntryText::path:
      wide = archive_entry_pathname_w(entry);
      stored = archive_entry_pathname(entry);
      break;
    case EntryText::hardLink:
      wide = archive_entry_hardlink_w(entry);
      stored = archive_entry_hardlink(entry);
      break;
    case EntryText::symbolicLink:
      wide = archive_entry_symlink_w(entry);
      stored = archive_entry_symlink(entry);
      break;
  }
  if (wide != nullptr) return detail::utf8FromWide(wide);
  return stored != nullptr ? stored : "";
}

}  // namespace updater::install
