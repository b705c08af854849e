/*
 * Copies Cairo surfaces to and from plain pixel arrays and compares the arrays with stored golden
 * PNGs. imageOf() is the way in from Cairo, and loadPng() ends there too; savePng() goes the other
 * way. matchGolden() ties these together: it writes the golden, or loads it and has
 * compareImages() count the pixels that are off.
 */
#include "toolkit/testing/image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "painting/cairo_owners.h"
#include "testing/surface_image.h"

namespace toolkit::testing {

namespace {

// Rows of a Cairo image surface are `stride` bytes apart, not `width` pixels.
const std::uint32_t* surfaceRow(cairo_surface_t* surface, int y) {
  const auto offset = static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + offset);
}

}  // namespace

Image imageOf(cairo_surface_t* surface) {
  // Cairo may still hold drawing back; the bytes are current only after a flush.
  cairo_surface_flush(surface);
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.pixels.reserve(static_cast<std::size_t>(image.width) *
                       static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* row = surfaceRow(surface, y);
    // The top byte of an RGB24 pixel may hold anything, so it is forced to opaque: 0x00123456
    // becomes 0xFF123456.
    for (int x = 0; x < image.width; ++x) image.pixels.push_back(row[x] | 0xFF000000u);
  }
  return image;
}

// Pixels lie row by row: with a width of 10, (2, 1) is index 12. Nothing checks the range, so the
// caller must stay inside the image.
std::uint32_t Image::at(int x, int y) const {
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
}

void Image::savePng(const std::string& path) const {
  const detail::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  for (int y = 0; y < height; ++y) {
    auto* row = const_cast<std::uint32_t*>(surfaceRow(surface.get(), y));
    for (int x = 0; x < width; ++x) row[x] = at(x, y);
  }
  // Cairo must be told that the bytes were written directly before it reads the surface again.
  cairo_surface_mark_dirty(surface.get());
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write PNG " + path + ": " + cairo_status_to_string(status));
  }
}

Image Image::loadPng(const std::string& path) {
  const detail::CairoSurface surface(cairo_image_surface_create_from_png(path.c_str()));
  // Cairo reports a failed read through the status of the surface it returns, not through null.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot read PNG " + path + ": " +
                             cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  return imageOf(surface.get());
}

// The cut-out must lie wholly inside the image, as at() does not check.
Image Image::crop(int x, int y, int w, int h) const {
  Image out{w, h, {}};
  out.pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) out.pixels.push_back(at(col, row));
  }
  return out;
}

ImageDifference compareImages(const Image& expected, const Image& actual, int channelTolerance) {
  ImageDifference result;
  result.sameSize = expected.width == actual.width && expected.height == actual.height;
  // Pixels are not compared at different sizes, so the counts then say nothing.
  if (!result.sameSize) return result;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    int worst = 0;
    // Shifts 0, 8 and 16 take in the three colour channels and leave the top byte out.
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((expected.pixels[i] >> shift) & 0xFF);
      const int b = static_cast<int>((actual.pixels[i] >> shift) & 0xFF);
      worst = std::max(worst, std::abs(a - b));
    }
    result.largestChannelDifference = std::max(result.largestChannelDifference, worst);
    // A pixel counts once, by its worst channel: differences of 1, 3 and 0 under a tolerance of 2
    // add one.
    if (worst > channelTolerance) ++result.differingPixels;
  }
  return result;
}

GoldenResult matchGolden(const Image& actual, const std::string& path, int channelTolerance,
                         std::size_t allowedPixels) {
  const char* update = std::getenv("UPDATE_GOLDENS");
  // Only the exact value 1 rewrites the golden, and then nothing is compared.
  if (update != nullptr && std::string(update) == "1") {
    actual.savePng(path);
    return {true, "golden written to " + path};
  }
  if (!std::filesystem::exists(path)) {
    return {false, "golden " + path + " does not exist; run with UPDATE_GOLDENS=1 to create it"};
  }
  const ImageDifference difference = compareImages(Image::loadPng(path), actual, channelTolerance);
  if (difference.sameSize && difference.differingPixels <= allowedPixels) return {true, ""};
  // The frame keeps the golden's file name in the temporary directory, so goldens that share a
  // name overwrite each other's output.
  const std::string actualPath =
      (std::filesystem::temp_directory_path() / std::filesystem::path(path).filename()).string();
  actual.savePng(actualPath);
  std::ostringstream message;
  message << "frame differs from golden " << path << ": ";
  if (!difference.sameSize) {
    message << "size differs";
  } else {
    message << difference.differingPixels << " pixels differ (largest channel difference "
            << difference.largestChannelDifference << ")";
  }
  message << "; actual frame written to " << actualPath;
  return {false, message.str()};
}

}  // namespace toolkit::testing
