#pragma once

// Material elevation shadows: three soft black layers (umbra, penumbra, ambient) under a shape.

#include "painting/c_library_types.h"
#include "toolkit/geometry.h"

namespace toolkit::detail {

// How far a shadow of `elevation` may reach beyond its shape, on every side.
double shadowExtent(double elevation);

// Draws in device pixels: `scale` is the device pixels per logical pixel of `cr`.
void paintCircleShadow(cairo_t* cr, Offset center, double radius, double elevation, double scale);
void paintRectShadow(cairo_t* cr, const Rect& rect, double cornerRadius, double elevation,
                     double scale);

// Drops the rectangle shadows' cached masks. Called when a window closes: a dialog's masks are
// the largest (tens of KB each) and of no use once it is gone, while a window still open makes
// its own again the next time its shadow is repainted, which is rare.
void forgetRectShadowMasks();

}  // namespace toolkit::detail
