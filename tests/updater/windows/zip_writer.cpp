/*
 * Builds a zip at the given path with libarchive, writing the entries in the order given and
 * throwing std::runtime_error when the file cannot be opened.
 */
#include "zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "system/win32/windows_text.h"

namespace updater::testing {

void writeZip(const std::filesystem::path& file,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  // Names as given, flagged as UTF-8.
  archive_write_set_options(zip, "hdrcharset=UTF-8");
  if (archive_write_open_filename_w(zip, file.c_str()) != ARCHIVE_OK) {
    // The message belongs to the archive object, so it is copied before archive_write_free
    // releases it.
    const std::string why = archive_error_string(zip);
    archive_write_free(zip);
    throw std::runtime_error("cannot write a zip: " + why);
  }
  for (const auto& [name, content] : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname_w(entry, updater::detail::wideFromUtf8(name).c_str());
    const bool folder = name.ends_with('/');
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    // The size goes into the entry before its header is written. A folder is declared as 0 bytes,
    // and its content string is ignored.
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(content.size()));
    archive_write_header(zip, entry);
    if (!folder) archive_write_data(zip, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

}  // namespace updater::testing
