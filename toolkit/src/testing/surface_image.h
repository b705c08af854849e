#pragma once

// A Cairo image surface read into a test image: how the tester captures a frame.

#include "painting/c_library_types.h"
#include "toolkit/testing/image.h"

namespace toolkit::testing {

Image imageOf(cairo_surface_t* surface);

}  // namespace toolkit::testing
