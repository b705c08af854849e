// A circle's elevation shadow as one alpha mask in device pixels. Each layer is a disc blurred by
// a Gaussian, whose edge profile is known: the share of the Gaussian inside the disc at a given
// distance from its edge. The three layers are worked out per pixel into one mask, kept for the
// last few sizes, elevations and sub-pixel positions: a button at rest, or starting to rise, is
// drawn from the cache with one composite, and each in-between elevation of an animation costs
// one pass over the mask's pixels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "painting/cairo_owners.h"
#include "painting/shadow.h"
#include "painting/shadow_layers.h"

namespace toolkit::detail {
namespace {

// Positions, sizes and elevations are kept to 1/64 (of a device pixel, of a dp): finer than can
// be seen, and coarse enough that an animation starting from rest finds the resting mask.
constexpr double kSteps = 64;
constexpr std::size_t kCachedMasks = 4;

std::int64_t quantize(double value) {
  return std::llround(value * kSteps);
}
double unquantize(std::int64_t steps) {
  return static_cast<double>(steps) / kSteps;
}

// The share of a Gaussian that lies inside an edge at `t` standard deviations beyond it, from
// t = -3 to 3; outside that range the layer is taken as solid or empty.
class EdgeProfile {
 public:
  static constexpr double kReach = 3;

  EdgeProfile() {
    for (std::size_t i = 0; i < _table.size(); ++i) {
      const double t = -kReach + static_cast<double>(i) / kPerUnit;
      _table[i] = 0.5 * std::erfc(t / std::sqrt(2.0));
    }
  }

  double at(double t) const {
    const double position = (std::clamp(t, -kReach, kReach) + kReach) * kPerUnit;
    const auto below = std::min(static_cast<std::size_t>(position), _table.size() - 2);
    const double within = position - static_cast<double>(below);
    return _table[below] + (_table[below + 1] - _table[below]) * within;
  }

 private:
  static constexpr int kPerUnit = 64;
  std::array<double, static_cast<std::size_t>(2 * kReach * kPerUnit) + 1> _table{};
};

struct MaskKey {
  std::int64_t radius;     // device pixels, in steps
  std::int64_t elevation;  // dp, in steps
  std::int64_t scale;      // in steps
  std::int64_t phaseX;     // the centre's position within its device pixel, in steps
  std::int64_t phaseY;
  bool operator==(const MaskKey&) const = default;
};

struct Mask {
  MaskKey key;
  CairoSurface surface;
  // The mask's top left corner relative to the device pixel that holds the centre.
  int left = 0;
  int top = 0;
};

// One layer in device pixels: its disc's centre (relative to the centre of the shape), radius and
// blur.
struct DeviceLayer {
  double centreY;
  double edge;
  double sigma;
  double opacity;
  double reach() const { return edge + EdgeProfile::kReach * sigma; }
};

Mask makeMask(const MaskKey& key) {
  static const EdgeProfile kProfile;
  const double scale = unquantize(key.scale);
  const double radius = unquantize(key.radius);
  std::array<DeviceLayer, 3> layers{};
  const ShadowLayers table = layersFor(unquantize(key.elevation));
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const ShadowLayer& layer = table[i];
    layers[i] = {layer.offsetY * scale, radius + layer.spread * scale,
                 std::max(layer.blur / 2, 0.01) * scale, layer.opacity};
  }
  double reachX = 0;
  double reachUp = 0;
  double reachDown = 0;
  for (const DeviceLayer& layer : layers) {
    reachX = std::max(reachX, layer.reach());
    reachUp = std::max(reachUp, layer.reach() - layer.centreY);
    reachDown = std::max(reachDown, layer.reach() + layer.centreY);
  }
  // The centre in the mask's own pixels, so that its pixel centres fall where the window's do.
  const double phaseX = unquantize(key.phaseX);
  const double phaseY = unquantize(key.phaseY);
  Mask mask{key, nullptr, static_cast<int>(std::floor(phaseX - reachX)),
            static_cast<int>(std::floor(phaseY - reachUp))};
  const int width = static_cast<int>(std::ceil(phaseX + reachX)) - mask.left;
  const int height = static_cast<int>(std::ceil(phaseY + reachDown)) - mask.top;
  mask.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  cairo_surface_flush(mask.surface.get());
  unsigned char* data = cairo_image_surface_get_data(mask.surface.get());
  const int stride = cairo_image_surface_get_stride(mask.surface.get());
  const double centreX = phaseX - mask.left;
  const double centreY = phaseY - mask.top;
  for (int row = 0; row < height; ++row) {
    unsigned char* line = data + static_cast<std::ptrdiff_t>(row) * stride;
    for (int col = 0; col < width; ++col) {
      const double dx = col + 0.5 - centreX;
      // Black layers over one another let through the product of what each lets through.
      double through = 1;
      for (const DeviceLayer& layer : layers) {
        const double dy = row + 0.5 - centreY - layer.centreY;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance >= layer.reach()) continue;
        through *= 1 - layer.opacity * kProfile.at((distance - layer.edge) / layer.sigma);
      }
      line[col] = static_cast<unsigned char>(std::lround((1 - through) * 255));
    }
  }
  cairo_surface_mark_dirty(mask.surface.get());
  return mask;
}

// The masks drawn last, most recent first.
const Mask& cachedMask(const MaskKey& key) {
  static std::vector<Mask> cache;
  auto found =
      std::find_if(cache.begin(), cache.end(), [&](const Mask& mask) { return mask.key == key; });
  if (found == cache.end()) {
    if (cache.size() == kCachedMasks) cache.pop_back();
    cache.insert(cache.begin(), makeMask(key));
  } else {
    std::rotate(cache.begin(), found, found + 1);
  }
  return cache.front();
}

// Splits a device coordinate into its pixel and its position within that pixel, in steps.
std::pair<int, std::int64_t> pixelAndPhase(double device) {
  const std::int64_t steps = quantize(device);
  const auto pixel = static_cast<std::int64_t>(std::floor(unquantize(steps)));
  return {static_cast<int>(pixel), steps - pixel * static_cast<std::int64_t>(kSteps)};
}

}  // namespace

void paintCircleShadow(cairo_t* cr, Offset center, double radius, double elevation, double scale) {
  if (elevation <= 0 || radius <= 0) return;
  double x = center.x;
  double y = center.y;
  cairo_user_to_device(cr, &x, &y);
  const auto [pixelX, phaseX] = pixelAndPhase(x);
  const auto [pixelY, phaseY] = pixelAndPhase(y);
  const Mask& mask =
      cachedMask({quantize(radius * scale), quantize(elevation), quantize(scale), phaseX, phaseY});
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_mask_surface(cr, mask.surface.get(), pixelX + mask.left, pixelY + mask.top);
  cairo_restore(cr);
}

}  // namespace toolkit::detail
