#include "check_helper/sandbox.h"

namespace updater::check_helper {

// This system has no restriction the helper can put on itself as cheaply as Linux's: a Windows
// process would need a restricted token or an AppContainer made by the program that starts it.
SandboxReport restrictThisProcess() {
  return {"none: this system offers no restriction the helper can put on itself"};
}

}  // namespace updater::check_helper
