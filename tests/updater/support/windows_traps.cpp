/*
 * Holds a table of archive entry names with a piece of the refusal each should bring. Most rows
 * need a single entry. The last two need both of theirs: bin/program and bin/PROGRAM differ only
 * in case, while Bin/a and bin/b are different files whose folder is spelled in two ways.
 */
#include "windows_traps.h"

namespace updater::testing {

const std::vector<WindowsTrap>& windowsTraps() {
  // Built on the first call and kept until the program ends, so callers can hold the reference.
  // The reasons are fragments of the message, so a change to the wording of a refusal must keep
  // them or change them here too.
  static const std::vector<WindowsTrap> kTraps = {
      {"a device", {"CON"}, "device name"},
      {"a device in lower case with an extension", {"bin/nul.txt"}, "device name"},
      {"a numbered port", {"Com1.log"}, "device name"},
      {"a numbered port as a file in a folder", {"bin/COM1"}, "device name"},
      {"a printer port as a folder", {"lpt9/readme"}, "device name"},
      {"a device with spaces before its extension", {"aux  .tar.gz"}, "device name"},
      {"a device with a space before its extension, in a folder", {"bin/aux .log"}, "device name"},
      {"the console's input", {"conin$"}, "device name"},
      {"a port with a superscript digit", {"COM\u00b9"}, "device name"},
      {"a trailing dot", {"bin/program."}, "dot or a space"},
      {"a folder with a trailing space", {"bin /program"}, "dot or a space"},
      {"an alternate data stream", {"bin/program:hidden"}, "alternate data stream"},
      {"a stream by its type", {"VERSION2::$DATA"}, "alternate data stream"},
      {"a wildcard", {"what?"}, "does not allow"},
      {"an angle bracket", {"a<b"}, "does not allow"},
      {"a quote", {"say\"hi\""}, "does not allow"},
      {"a pipe", {"a|b"}, "does not allow"},
      {"a control character", {"bell\x07"}, "control character"},
      {"a short-name alias", {"PROGRA~1/x"}, "short name"},
      {"two names that differ only in case", {"bin/program", "bin/PROGRAM"}, "one name on Windows"},
      {"a folder given twice in different case", {"Bin/a", "bin/b"}, "one name on Windows"},
  };
  return kTraps;
}

}  // namespace updater::testing
