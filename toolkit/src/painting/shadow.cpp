#include "painting/shadow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "painting/cairo_owners.h"
#include "painting/shadow_layers.h"

namespace toolkit::detail {
namespace {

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
  float* row(int y) { return values.data() + static_cast<std::ptrdiff_t>(y) * width; }
};

// One pass of a running-sum box blur along every row.
void blurRows(Plane& plane, int radius) {
  const int length = plane.width;
  std::vector<float> line(static_cast<std::size_t>(length));
  for (int y = 0; y < plane.height; ++y) {
    float* values = plane.row(y);
    double sum = 0;
    for (int i = 0; i <= radius && i < length; ++i) sum += values[i];
    for (int i = 0; i < length; ++i) {
      line[static_cast<std::size_t>(i)] = static_cast<float>(sum / (2 * radius + 1));
      const int leaving = i - radius;
      const int entering = i + radius + 1;
      if (leaving >= 0) sum -= values[leaving];
      if (entering < length) sum += values[entering];
    }
    std::copy(line.begin(), line.end(), values);
  }
}

// The same along every column, all columns at once so that memory is read row after row. Rows
// are blurred in place; the original rows the running sums still have to take out wait in a ring.
void blurColumns(Plane& plane, int radius) {
  const auto width = static_cast<std::size_t>(plane.width);
  const int length = plane.height;
  std::vector<double> sums(width, 0.0);
  for (int i = 0; i <= radius && i < length; ++i) {
    const float* values = plane.row(i);
    for (std::size_t x = 0; x < width; ++x) sums[x] += values[x];
  }
  const int ringRows = radius + 1;
  std::vector<float> ring(static_cast<std::size_t>(ringRows) * width);
  auto saved = [&](int row) {
    return ring.data() + static_cast<std::ptrdiff_t>(row % ringRows) * plane.width;
  };
  for (int i = 0; i < length; ++i) {
    float* values = plane.row(i);
    std::copy(values, values + width, saved(i));
    for (std::size_t x = 0; x < width; ++x) {
      values[x] = static_cast<float>(sums[x] / (2 * radius + 1));
    }
    const int leaving = i - radius;
    const int entering = i + radius + 1;
    if (leaving >= 0) {
      const float* original = saved(leaving);
      for (std::size_t x = 0; x < width; ++x) sums[x] -= original[x];
    }
    if (entering < length) {
      const float* original = plane.row(entering);
      for (std::size_t x = 0; x < width; ++x) sums[x] += original[x];
    }
  }
}

// How a mask's full length maps onto the short one that is blurred: `kept` pixels at each end
// are the mask's own, and every pixel between them is a copy of the pixel just past the start.
struct Stretch {
  int full;
  int shortened;
  int kept;  // pixels before the copied one; the same number follows it

  int sourceOf(int i) const {
    if (i < kept) return i;
    const int fromEnd = full - 1 - i;
    if (fromEnd < kept) return shortened - 1 - fromEnd;
    return kept;
  }
};

// Three box blurs of `reach` / 3 mix only pixels up to `reach` apart, so away from the rounded
// corners every column (and row) of a blurred rectangle is the same: a side longer than
// 2 * (corner + reach) + 1 is blurred and kept at that length and stretched for each paint,
// which makes the cost of blurring and keeping it depend on the blur and not on the shape's size.
Stretch stretchFor(int side, int corner, int reach, int margin) {
  const int shortest = 2 * (corner + reach) + 1;
  if (side <= shortest) return {side + 2 * margin, side + 2 * margin, side + 2 * margin};
  return {side + 2 * margin, shortest + 2 * margin, margin + corner + reach};
}

// The short mask is symmetric about both of its axes (the shape is centred in it), so only its
// top left quarter, middle row and column included, is kept: index i of a side of `length`
// reads the kept pixel at quarterIndex(i, length).
int quarterLength(int length) {
  return (length + 1) / 2;
}

int quarterIndex(int i, int length) {
  return i < quarterLength(length) ? i : length - 1 - i;
}

// A blurred rounded rectangle at its shortened size, and how it stretches to the full one.
struct BlurredMask {
  CairoSurface quarter;  // A8, the short mask's top left quarter
  Stretch columns;
  Stretch rows;
};

BlurredMask blur(const MaskKey& key) {
  // Three box blurs approximate a Gaussian with sigma = blur / 2.
  const double sigma = key.blur / 2.0;
  const int boxRadius =
      std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2)));
  const int reach = 3 * boxRadius;
  const int margin = key.blur * 2;
  BlurredMask mask{CairoSurface(), stretchFor(key.width, key.radius, reach, margin),
                   stretchFor(key.height, key.radius, reach, margin)};

  // Past `reach` from the shape the mask stays zero, so only the frame within it is blurred.
  const int inset = std::max(0, margin - reach);
  const int width = mask.columns.shortened - 2 * inset;
  const int height = mask.rows.shortened - 2 * inset;
  const CairoSurface shape(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  {
    const CairoContext cr(cairo_create(shape.get()));
    const double r = key.radius;
    const double x = margin - inset;
    const double y = margin - inset;
    const double w = width - 2 * x;
    const double h = height - 2 * y;
    cairo_new_sub_path(cr.get());
    cairo_arc(cr.get(), x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr.get(), x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr.get(), x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr.get(), x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr.get());
    cairo_fill(cr.get());
  }
  cairo_surface_flush(shape.get());

  const int shapeStride = cairo_image_surface_get_stride(shape.get());
  const unsigned char* shapeData = cairo_image_surface_get_data(shape.get());
  Plane plane(width, height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* bytes = shapeData + static_cast<std::ptrdiff_t>(y) * shapeStride;
    float* values = plane.row(y);
    for (int x = 0; x < width; ++x) values[x] = static_cast<float>(bytes[x]) / 255.0f;
  }
  for (int pass = 0; pass < 3; ++pass) {
    blurRows(plane, boxRadius);
    blurColumns(plane, boxRadius);
  }

  // The quarter, the frame past the blur's reach zero. The plane's running sums, taken from one
  // side, left its mirror images a level of 255 apart in a few pixels; one quarter evens them.
  const int quarterWidth = quarterLength(mask.columns.shortened);
  const int quarterHeight = quarterLength(mask.rows.shortened);
  mask.quarter.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, quarterWidth, quarterHeight));
  const int stride = cairo_image_surface_get_stride(mask.quarter.get());
  unsigned char* data = cairo_image_surface_get_data(mask.quarter.get());
  for (int y = inset; y < quarterHeight; ++y) {
    const float* values = plane.row(y - inset);
    unsigned char* bytes = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = inset; x < quarterWidth; ++x) {
      bytes[x] =
          static_cast<unsigned char>(std::lround(std::clamp(values[x - inset], 0.0f, 1.0f) * 255));
    }
  }
  cairo_surface_mark_dirty(mask.quarter.get());
  return mask;
}

std::map<MaskKey, BlurredMask>& maskCache() {
  static std::map<MaskKey, BlurredMask> cache;
  return cache;
}

const BlurredMask& blurredMask(const MaskKey& key) {
  std::map<MaskKey, BlurredMask>& cache = maskCache();
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  if (cache.size() > 32) cache.clear();  // resizes make new sizes; keep the cache small
  return cache.emplace(key, blur(key)).first->second;
}

// The full-size mask, made from the kept quarter for one paint: a row is the short mask's row
// unfolded from the quarter, then its start, the copied pixel spread over the middle, and its
// end, so making it costs little next to masking with it, and it is not kept.
CairoSurface stretched(const BlurredMask& mask) {
  CairoSurface full(cairo_image_surface_create(CAIRO_FORMAT_A8, mask.columns.full, mask.rows.full));
  const int sourceStride = cairo_image_surface_get_stride(mask.quarter.get());
  const unsigned char* source = cairo_image_surface_get_data(mask.quarter.get());
  const int stride = cairo_image_surface_get_stride(full.get());
  unsigned char* data = cairo_image_surface_get_data(full.get());
  const Stretch& columns = mask.columns;
  const int middle = columns.full - 2 * columns.kept;
  std::vector<unsigned char> shortRow(static_cast<std::size_t>(columns.shortened));
  int unfoldedRow = -1;
  for (int y = 0; y < mask.rows.full; ++y) {
    const int quarterRow = quarterIndex(mask.rows.sourceOf(y), mask.rows.shortened);
    if (quarterRow != unfoldedRow) {
      const unsigned char* kept = source + static_cast<std::ptrdiff_t>(quarterRow) * sourceStride;
      for (int x = 0; x < columns.shortened; ++x) {
        shortRow[static_cast<std::size_t>(x)] = kept[quarterIndex(x, columns.shortened)];
      }
      unfoldedRow = quarterRow;
    }
    const unsigned char* from = shortRow.data();
    unsigned char* to = data + static_cast<std::ptrdiff_t>(y) * stride;
    if (columns.full == columns.shortened) {
      std::copy_n(from, columns.full, to);
      continue;
    }
    std::copy_n(from, columns.kept, to);
    std::fill_n(to + columns.kept, middle, from[columns.kept]);
    std::copy_n(from + columns.shortened - columns.kept, columns.kept, to + columns.kept + middle);
  }
  cairo_surface_mark_dirty(full.get());
  return full;
}

}  // namespace

double shadowExtent(double elevation) {
  double extent = 0;
  for (const ShadowLayer& layer : layersFor(elevation)) {
    extent = std::max(extent, layer.blur * 1.5 + std::max(0.0, layer.spread) + layer.offsetY);
  }
  return extent;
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
    const BlurredMask& mask = blurredMask(key);
    const double margin = key.blur * 2 / scale;
    cairo_save(cr);
    cairo_translate(cr, shape.left - margin, shape.top + layer.offsetY - margin);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_rgba(cr, 0, 0, 0, layer.opacity);
    const CairoSurface full = stretched(mask);
    cairo_mask_surface(cr, full.get(), 0, 0);
    cairo_restore(cr);
  }
}

void forgetRectShadowMasks() {
  maskCache().clear();
}

}  // namespace toolkit::detail
