#pragma once

namespace foundation {

// From now on, a library the process loads by name while it runs comes only from the program's
// own folder or the system's: never from the working folder or a folder on PATH, where anyone
// may have put a file of the same name. Called first thing by each program; loading a library
// by its full path is unaffected. On POSIX the loader's rules already keep to the system's
// folders and the program's run path, and this does nothing.
void loadLibrariesOnlyFromProgramAndSystemFolders();

}  // namespace foundation
