#pragma once

// Where an installed program's fonts are. The toolkit draws only with the fonts that ship with
// the program; toolkit_add_fonts() in CMake installs them and generates the one call below, so a
// program never calls it itself (docs/building-on-the-libraries.md).

namespace toolkit {

// Records the folder of the installed fonts, relative to the program's own folder
// ("../share/<program>/fonts"). The toolkit looks there first, then in fonts/ beside the program.
// Returns true, so that the generated call can run as a static initialiser.
bool setInstalledFontFolder(const char* folderRelativeToProgram);

}  // namespace toolkit
