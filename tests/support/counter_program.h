#pragma once

// The counter program's own code, compiled into a test. Its entry routines are renamed so that the
// test's own `main` stays the one the linker sees: the C entry becomes `counterProgramMain()` and
// the program's asynchronous `main` becomes `counter::counterProgramMain()`. Everything the
// program file includes is included first, so that only the program's own text sees the rename.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/task.h"
#include "foundation/uncaught_error.h"
#include "toolkit/binding.h"
#include "toolkit/material/floating_action_button.h"
#include "toolkit/material/icons.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"
#include "updater/ui/shared_updater.h"

#define main counterProgramMain
#include "main.cpp"  // NOLINT(bugprone-suspicious-include): the program is compiled into the test
#undef main

namespace counter {
namespace {

// The page's own seam for tests: reaching the ends of the count's range by tapping would take
// 2^63 taps.
struct CounterTestAccess {
  static std::int64_t& count(MyHomePageState& page) { return page._counter; }
};

}  // namespace
}  // namespace counter
