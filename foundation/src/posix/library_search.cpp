/*
 * The body is empty: on POSIX this call changes nothing about how libraries are found.
 */
#include "foundation/library_search.h"

namespace foundation {

void loadLibrariesOnlyFromProgramAndSystemFolders() {}

}  // namespace foundation
