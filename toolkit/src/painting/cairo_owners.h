#pragma once

#include <cairo.h>

#include "support/c_owner.h"

namespace toolkit::detail {

using CairoContext = COwner<cairo_t, cairo_destroy>;
using CairoSurface = COwner<cairo_surface_t, cairo_surface_destroy>;
using CairoPattern = COwner<cairo_pattern_t, cairo_pattern_destroy>;

}  // namespace toolkit::detail
