/*
 * Turns an elevation into shadow layers by finding the two neighbouring rows of a fixed table and
 * blending them linearly. The elevation is first clamped to the table's range, so a value beyond
 * the last row gets that row's layers.
 */
#include "painting/shadow_layers.h"

#include <algorithm>
#include <cstddef>

namespace toolkit::detail {
namespace {

struct ElevationRow {
  double dp;
  ShadowLayers layers;
};

constexpr double kUmbra = 0.20;
constexpr double kPenumbra = 0.14;
constexpr double kAmbient = 0.12;

// Rows must stay sorted by strictly increasing dp: the search takes the first row that reaches the
// elevation, and equal neighbours would divide by zero.
constexpr std::array kElevations{
    ElevationRow{0, {{{0, 0, 0, kUmbra}, {0, 0, 0, kPenumbra}, {0, 0, 0, kAmbient}}}},
    ElevationRow{2, {{{3, 1, -2, kUmbra}, {2, 2, 0, kPenumbra}, {1, 5, 0, kAmbient}}}},
    ElevationRow{4, {{{2, 4, -1, kUmbra}, {4, 5, 0, kPenumbra}, {1, 10, 0, kAmbient}}}},
    ElevationRow{6, {{{3, 5, -1, kUmbra}, {6, 10, 0, kPenumbra}, {1, 18, 0, kAmbient}}}},
    ElevationRow{8, {{{5, 5, -3, kUmbra}, {8, 10, 1, kPenumbra}, {3, 14, 2, kAmbient}}}},
    ElevationRow{12, {{{7, 8, -4, kUmbra}, {12, 17, 2, kPenumbra}, {5, 22, 4, kAmbient}}}},
    ElevationRow{24, {{{11, 15, -7, kUmbra}, {24, 38, 3, kPenumbra}, {9, 46, 8, kAmbient}}}},
};

}  // namespace

ShadowLayers layersFor(double elevation) {
  elevation = std::clamp(elevation, 0.0, kElevations.back().dp);
  for (std::size_t i = 1; i < kElevations.size(); ++i) {
    const ElevationRow& low = kElevations[i - 1];
    const ElevationRow& high = kElevations[i];
    if (elevation > high.dp) continue;
    const double t = (elevation - low.dp) / (high.dp - low.dp);
    ShadowLayers mixed{};
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const ShadowLayer& a = low.layers[layer];
      const ShadowLayer& b = high.layers[layer];
      // Elevation 1 lies halfway between rows 0 and 2, so t is 0.5 and the umbra gets offset 1.5,
      // blur 0.5, spread -1 and opacity 0.10. Opacity is scaled by t only next to the zero row, so
      // that a shadow fades in as it leaves the surface.
      mixed[layer] = {a.offsetY + (b.offsetY - a.offsetY) * t, a.blur + (b.blur - a.blur) * t,
                      a.spread + (b.spread - a.spread) * t,
                      low.dp == 0 ? b.opacity * t : b.opacity};
    }
    return mixed;
  }
  return kElevations.back().layers;
}

}  // namespace toolkit::detail
