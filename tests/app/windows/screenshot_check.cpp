// Compares a screenshot of the program's window, taken under Wine, with the page as the toolkit
// draws it off screen (tests/support/wine/real_window_test.sh runs it under Wine too):
//   screenshot_check <screenshot.png> <taps> <scale>
// Exits 0 when the window has the page's size at that scale and its middle, where the count is,
// shows the page after <taps> taps and could not be taken for the page before any tap; else says
// what differs and exits 1.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "counter_program.h"
#include "toolkit/testing/widget_tester.h"

namespace {

using toolkit::testing::Image;

constexpr toolkit::Size kPageSize{1280, 720};

Image pageAfter(int taps, double scale) {
  toolkit::testing::WidgetTester tester(kPageSize, scale);
  tester.pumpWidget(toolkit::make<counter::MyApp>());
  for (int i = 0; i < taps; ++i) tester.tap(toolkit::testing::findIcon(toolkit::Icons::add));
  tester.moveMouseAway();
  tester.pumpAndSettle();
  return tester.capture();
}

int pixels(double length, double scale) {
  return static_cast<int>(std::lround(length * scale));
}

// The middle of the page: the text and the count.
Image middle(const Image& page, double scale) {
  return page.crop(pixels(440, scale), pixels(380, scale), pixels(400, scale), pixels(100, scale));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <screenshot.png> <taps> <scale>\n", argv[0]);
    return 2;
  }
  try {
    const Image screen = Image::loadPng(argv[1]);
    const int taps = std::atoi(argv[2]);
    const double scale = std::atof(argv[3]);
    const int width = pixels(kPageSize.width, scale);
    const int height = pixels(kPageSize.height, scale);
    if (screen.width != width || screen.height != height) {
      std::fprintf(stderr, "the screenshot is %dx%d, not the window's %dx%d at scale %g\n",
                   screen.width, screen.height, width, height, scale);
      return 1;
    }
    const Image actual = middle(screen, scale);
    const auto shown =
        toolkit::testing::compareImages(middle(pageAfter(taps, scale), scale), actual, 24);
    const auto before =
        toolkit::testing::compareImages(middle(pageAfter(0, scale), scale), actual, 24);
    std::printf(
        "%zu pixels differ from the page after %d taps (largest channel difference %d), %zu from "
        "the page before any\n",
        shown.differingPixels, taps, shown.largestChannelDifference, before.differingPixels);
    if (shown.differingPixels != 0) return 1;
    if (taps != 0 && before.differingPixels <= 20) {
      std::fprintf(stderr, "the comparison cannot tell the page before any tap from this one\n");
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
