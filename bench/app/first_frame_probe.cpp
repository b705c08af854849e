// Starts a program on the X display in $DISPLAY and measures it from outside: the time from exec
// to its window being mapped and to the expected pixels being on screen, then its peak memory and
// what it does while idle. Prints one line of name=value pairs.
//
//   first_frame_probe [--expect X,Y,RRGGBB]... [--settle-ms N] [--idle-seconds N] -- program args

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "process_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 20s;

struct ExpectedPixel {
  int x = 0;
  int y = 0;
  unsigned long rgb = 0;
};

struct Options {
  std::vector<ExpectedPixel> expected;
  std::chrono::milliseconds settle{1000};
  std::chrono::seconds idle{0};
  std::vector<std::string> program;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  int index = 1;
  for (; index < argc; ++index) {
    const std::string arg = argv[index];
    const bool hasValue = index + 1 < argc;
    if (arg == "--") {
      ++index;
      break;
    } else if (arg == "--expect" && hasValue) {
      ExpectedPixel pixel;
      if (std::sscanf(argv[++index], "%d,%d,%lx", &pixel.x, &pixel.y, &pixel.rgb) != 3) {
        throw std::invalid_argument("--expect takes X,Y,RRGGBB, got " + std::string(argv[index]));
      }
      options.expected.push_back(pixel);
    } else if (arg == "--settle-ms" && hasValue) {
      options.settle = std::chrono::milliseconds(std::stol(argv[++index]));
    } else if (arg == "--idle-seconds" && hasValue) {
      options.idle = std::chrono::seconds(std::stol(argv[++index]));
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  for (; index < argc; ++index) options.program.emplace_back(argv[index]);
  if (options.program.empty()) throw std::invalid_argument("no program given after --");
  if (options.expected.empty()) throw std::invalid_argument("give at least one --expect pixel");
  return options;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageHandle = std::unique_ptr<XImage, ImageDestroyer>;

// Reading a window that has just gone raises BadMatch or BadWindow: count it and read again.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

bool showsExpectedPixels(Display* display, Window window,
                         const std::vector<ExpectedPixel>& expected) {
  for (const ExpectedPixel& pixel : expected) {
    ImageHandle image(XGetImage(display, window, pixel.x, pixel.y, 1, 1, AllPlanes, ZPixmap));
    if (!image || (XGetPixel(image.get(), 0, 0) & 0xFFFFFF) != pixel.rgb) return false;
  }
  return true;
}

// The top-level window mapped last, if one was mapped since the last call. The root's
// substructure events report it because no window manager reparents windows on the bare server.
std::optional<Window> newlyMappedWindow(Display* display) {
  std::optional<Window> mapped;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) {
      mapped = event.xmap.window;
    }
  }
  return mapped;
}

int runProbe(const Options& options) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the display named by $DISPLAY");
  XSetErrorHandler(ignoreXError);
  XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
  XSync(display.get(), False);

  const Clock::time_point start = Clock::now();
  bench::ChildProcess child(options.program);
  const Clock::time_point deadline = start + kStartTimeout;

  // Some SDL set-ups replace the window they mapped first by a new one, so the watcher follows
  // the window mapped last. Its pixels are polled: another client's drawing sends no event.
  std::optional<Window> window;
  Clock::time_point mapped;
  bool drawn = false;
  while (!drawn && Clock::now() < deadline && !child.hasExited()) {
    if (const std::optional<Window> latest = newlyMappedWindow(display.get())) {
      if (!window) mapped = Clock::now();
      window = latest;
    }
    if (window) drawn = showsExpectedPixels(display.get(), *window, options.expected);
    if (!drawn) {
      pollfd descriptor{ConnectionNumber(display.get()), POLLIN, 0};
      poll(&descriptor, 1, window ? 0 : 1);
      if (window) std::this_thread::sleep_for(100us);
    }
  }
  if (!window) throw std::runtime_error("the program mapped no window");
  if (!drawn) throw std::runtime_error("the window never showed the expected pixels");
  const Clock::time_point firstFrame = Clock::now();

  std::this_thread::sleep_for(options.settle);
  const bench::ProcessSample before = bench::sampleProcess(child.pid());
  std::this_thread::sleep_for(options.idle);
  const bench::ProcessSample after = bench::sampleProcess(child.pid());
  const std::uint64_t peakKib = bench::peakResidentKib(child.pid());
  const bench::ChildProcess::Ending ending = child.terminate();

  std::cout << "map_ms=" << millisecondsBetween(start, mapped)
            << " first_frame_ms=" << millisecondsBetween(start, firstFrame)
            << " peak_rss_kib=" << peakKib << " threads=" << after.threads
            << " idle_s=" << options.idle.count() << " idle_cpu_ms="
            << std::chrono::duration<double, std::milli>(after.runTime - before.runTime).count()
            << " idle_cpu_ticks_ms="
            << std::chrono::duration<double, std::milli>(after.cpuTime - before.cpuTime).count()
            << " idle_wakeups=" << after.voluntarySwitches - before.voluntarySwitches
            << " idle_preemptions=" << after.involuntarySwitches - before.involuntarySwitches
            << " ends_on_sigterm="
            << (ending == bench::ChildProcess::Ending::endedOnSigterm ? "yes" : "no") << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return runProbe(parseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "first_frame_probe: " << error.what() << '\n';
    return 1;
  }
}
