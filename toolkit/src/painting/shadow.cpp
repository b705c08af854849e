#include "painting/shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "painting/cairo_owners.h"

namespace toolkit::detail {
namespace {

// One layer as a CSS box shadow: vertical offset, blur and spread, and its opacity.
struct ShadowLayer {
  double offsetY;
  double blur;
  double spread;
  double opacity;
};
using Elevation = std::array<ShadowLayer, 3>;

struct ElevationRow {
  double dp;
  Elevation layers;
};

constexpr double kUmbra = 0.20;
constexpr double kPenumbra = 0.14;
constexpr double kAmbient = 0.12;

constexpr std::array kElevations{
    ElevationRow{0, {{{0, 0, 0, kUmbra}, {0, 0, 0, kPenumbra}, {0, 0, 0, kAmbient}}}},
    ElevationRow{2, {{{3, 1, -2, kUmbra}, {2, 2, 0, kPenumbra}, {1, 5, 0, kAmbient}}}},
    ElevationRow{4, {{{2, 4, -1, kUmbra}, {4, 5, 0, kPenumbra}, {1, 10, 0, kAmbient}}}},
    ElevationRow{6, {{{3, 5, -1, kUmbra}, {6, 10, 0, kPenumbra}, {1, 18, 0, kAmbient}}}},
    ElevationRow{8, {{{5, 5, -3, kUmbra}, {8, 10, 1, kPenumbra}, {3, 14, 2, kAmbient}}}},
    ElevationRow{12, {{{7, 8, -4, kUmbra}, {12, 17, 2, kPenumbra}, {5, 22, 4, kAmbient}}}},
    ElevationRow{24, {{{11, 15, -7, kUmbra}, {24, 38, 3, kPenumbra}, {9, 46, 8, kAmbient}}}},
};

// The layers for any elevation, interpolated between the rows of the table so that elevation
// changes can animate smoothly.
Elevation layersFor(double elevation) {
  elevation = std::clamp(elevation, 0.0, kElevations.back().dp);
  for (std::size_t i = 1; i < kElevations.size(); ++i) {
    const ElevationRow& low = kElevations[i - 1];
    const ElevationRow& high = kElevations[i];
    if (elevation > high.dp) continue;
    const double t = (elevation - low.dp) / (high.dp - low.dp);
    Elevation mixed{};
    for (std::size_t layer = 0; layer < 3; ++layer) {
      const ShadowLayer& a = low.layers[layer];
      const ShadowLayer& b = high.layers[layer];
      mixed[layer] = {a.offsetY + (b.offsetY - a.offsetY) * t, a.blur + (b.blur - a.blur) * t,
                      a.spread + (b.spread - a.spread) * t,
                      low.dp == 0 ? b.opacity * t : b.opacity};
    }
    return mixed;
  }
  return kElevations.back().layers;
}

// A blurred edge: the share of a Gaussian (sigma = blur / 2) that lies inside the shape at
// signed distance `outside` beyond its edge.
double coverage(double outside, double sigma) {
  return 0.5 * std::erfc(outside / (sigma * std::sqrt(2.0)));
}

// A rounded rectangle's shadow mask, blurred once per size and cached.
struct MaskKey {
  int width, height, radius, blur;
  // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 takes the generated code's 0 for a pointer
  auto operator<=>(const MaskKey&) const = default;
};

// A grey image of floats, for blurring without rounding at every pass.
struct Plane {
  int width;
  int height;
  std::vector<float> values;

  Plane(int w, int h)
      : width(w), height(h), values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
  float& at(int x, int y) {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// One pass of a running-sum box blur along rows or columns.
void boxBlur(Plane& plane, int radius, bool horizontal) {
  const int lines = horizontal ? plane.height : plane.width;
  const int length = horizontal ? plane.width : plane.height;
  std::vector<float> line(static_cast<std::size_t>(length));
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> float& { return horizontal ? plane.at(i, l) : plane.at(l, i); };
    double sum = 0;
    for (int i = 0; i <= radius && i < length; ++i) sum += at(i);
    for (int i = 0; i < length; ++i) {
      line[static_cast<std::size_t>(i)] = static_cast<float>(sum / (2 * radius + 1));
      const int leaving = i - radius;
      const int entering = i + radius + 1;
      if (leaving >= 0) sum -= at(leaving);
      if (entering < length) sum += at(entering);
    }
    for (int i = 0; i < length; ++i) at(i) = line[static_cast<std::size_t>(i)];
  }
}

cairo_surface_t* blurredMask(const MaskKey& key) {
  static std::map<MaskKey, CairoSurface> cache;
  if (auto found = cache.find(key); found != cache.end()) return found->second.get();
  if (cache.size() > 32) cache.clear();  // resizes make new sizes; keep the cache small

  const int margin = key.blur * 2;
  const int width = key.width + 2 * margin;
  const int height = key.height + 2 * margin;
  CairoSurface shape(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  {
    const CairoContext cr(cairo_create(shape.get()));
    const double r = key.radius;
    const double x = margin, y = margin, w = key.width, h = key.height;
    cairo_new_sub_path(cr.get());
    cairo_arc(cr.get(), x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr.get(), x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr.get(), x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr.get(), x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr.get());
    cairo_fill(cr.get());
  }
  cairo_surface_flush(shape.get());

  const int stride = cairo_image_surface_get_stride(shape.get());
  unsigned char* data = cairo_image_surface_get_data(shape.get());
  auto byteAt = [&](int col, int row) -> unsigned char& {
    return data[static_cast<std::ptrdiff_t>(row) * stride + col];
  };
  Plane plane(width, height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      plane.at(col, row) = static_cast<float>(byteAt(col, row)) / 255.0f;
    }
  }
  // Three box blurs approximate a Gaussian with sigma = blur / 2.
  const double sigma = key.blur / 2.0;
  const int radius =
      std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(plane, radius, true);
    boxBlur(plane, radius, false);
  }
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      byteAt(col, row) =
          static_cast<unsigned char>(std::lround(std::clamp(plane.at(col, row), 0.0f, 1.0f) * 255));
    }
  }
  cairo_surface_mark_dirty(shape.get());
  return cache.emplace(key, std::move(shape)).first->second.get();
}

}  // namespace

double shadowExtent(double elevation) {
  double extent = 0;
  for (const ShadowLayer& layer : layersFor(elevation)) {
    extent = std::max(extent, layer.blur * 1.5 + std::max(0.0, layer.spread) + layer.offsetY);
  }
  return extent;
}

void paintCircleShadow(cairo_t* cr, Offset center, double radius, double elevation) {
  if (elevation <= 0) return;
  for (const ShadowLayer& layer : layersFor(elevation)) {
    const double edge = radius + layer.spread;
    const double sigma = std::max(layer.blur / 2, 0.01);
    const double outer = edge + 3 * sigma;
    const Offset c{center.x, center.y + layer.offsetY};
    const CairoPattern gradient(cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, outer));
    constexpr int kStops = 12;
    const double inner = std::max(0.0, edge - 3 * sigma);
    cairo_pattern_add_color_stop_rgba(gradient.get(), 0, 0, 0, 0,
                                      layer.opacity * coverage(-edge, sigma));
    for (int i = 0; i <= kStops; ++i) {
      const double d = inner + (outer - inner) * i / kStops;
      cairo_pattern_add_color_stop_rgba(gradient.get(), d / outer, 0, 0, 0,
                                        layer.opacity * coverage(d - edge, sigma));
    }
    cairo_set_source(cr, gradient.get());
    cairo_arc(cr, c.x, c.y, outer, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
}

void paintRectShadow(cairo_t* cr, const Rect& rect, double cornerRadius, double elevation,
                     double scale) {
  if (elevation <= 0) return;
  for (const ShadowLayer& layer : layersFor(elevation)) {
    const Rect shape = rect.inflate(layer.spread);
    // Masks are made in device pixels so that they stay sharp at every scale.
    const MaskKey key{static_cast<int>(std::lround(shape.width * scale)),
                      static_cast<int>(std::lround(shape.height * scale)),
                      static_cast<int>(std::lround(cornerRadius * scale)),
                      std::max(1, static_cast<int>(std::lround(layer.blur * scale)))};
    if (key.width <= 0 || key.height <= 0) continue;
    cairo_surface_t* mask = blurredMask(key);
    const double margin = key.blur * 2 / scale;
    cairo_save(cr);
    cairo_translate(cr, shape.left - margin, shape.top + layer.offsetY - margin);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_rgba(cr, 0, 0, 0, layer.opacity);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
  }
}

}  // namespace toolkit::detail
