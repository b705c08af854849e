#pragma once

// The updater's names for foundation's pipes to a child process (foundation/system/pipe.h), read
// and written with a deadline and a stop token.

#include "foundation/system/pipe.h"

namespace updater::detail {

using foundation::kMaxPipeWrite;
using foundation::makePipe;
using foundation::Pipe;
using foundation::PipeDeadline;
using foundation::PipeEnd;
using foundation::PipeError;
using foundation::readUntilClosed;
using foundation::SidePipe;
using foundation::writeAll;

}  // namespace updater::detail
