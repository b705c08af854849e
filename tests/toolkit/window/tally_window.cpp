// The tally page in a real window, through the toolkit's own host.

#include "tally_page.h"
#include "toolkit/binding.h"

namespace {

foundation::Task<void> showTally() {
  toolkit::Binding::ensureInitialized();
  toolkit::runApp(tally::tallyApp());
  co_return;
}

}  // namespace

int main() {
  return toolkit::runMain(showTally);
}
