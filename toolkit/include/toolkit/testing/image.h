#pragma once

// Frames as images for tests: PNG files, comparison with a tolerance, and goldens (reference
// pictures kept beside the tests).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace toolkit::testing {

// A frame as 0xAARRGGBB pixels (alpha always opaque), row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const;
  // Writes a PNG; throws std::runtime_error naming the path when it cannot.
  void savePng(const std::string& path) const;
  static Image loadPng(const std::string& path);
  Image crop(int x, int y, int width, int height) const;
};

struct ImageDifference {
  bool sameSize = false;
  std::size_t differingPixels = 0;  // channels apart by more than the tolerance
  int largestChannelDifference = 0;
};
ImageDifference compareImages(const Image& expected, const Image& actual, int channelTolerance);

struct GoldenResult {
  bool matches = false;
  std::string message;  // what differs, and where the actual frame was written
};

// Compares `actual` with the PNG at `path`. With UPDATE_GOLDENS=1 in the environment it writes
// `actual` there instead; on a mismatch it writes `actual` to the temporary folder and says where.
GoldenResult matchGolden(const Image& actual, const std::string& path, int channelTolerance,
                         std::size_t allowedPixels);

}  // namespace toolkit::testing
