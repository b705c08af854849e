#include "foundation/library_search.h"

#include <windows.h>

namespace foundation {

void loadLibrariesOnlyFromProgramAndSystemFolders() {
  // The DLLs a program imports are found beside it by the loader before this runs; this covers
  // what is loaded later by name (by SDL, GLib, the system's own DLLs). It fails only for flags
  // it does not know, which these are not.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace foundation
