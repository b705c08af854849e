#pragma once

// The design system's elevation table: the three layers (umbra, penumbra, ambient) a shadow is
// made of at each elevation, shared by the shadow painters of every shape.

#include <array>

namespace toolkit::detail {

// One layer as a CSS box shadow: vertical offset, blur and spread, and its opacity.
struct ShadowLayer {
  double offsetY;
  double blur;
  double spread;
  double opacity;
};
using ShadowLayers = std::array<ShadowLayer, 3>;

// The layers for any elevation, interpolated between the rows of the table so that elevation
// changes can animate smoothly.
ShadowLayers layersFor(double elevation);

}  // namespace toolkit::detail
