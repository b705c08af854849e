// Starts a program on the X display in $DISPLAY and measures it from outside: the time from exec
// to its window being mapped and to the expected pixels being on screen, then its peak memory and
// what it does while idle. With --press it also clicks at a point (through the XTEST extension,
// as a real pointer would) and times each click until the pixels of the --watch rectangle change;
// --dismiss waits for a second window (one that would cover the page) and clicks once at a point
// to answer it before that.
// Prints one line of name=value pairs.
//
//   first_frame_probe [--expect X,Y,RRGGBB]... [--settle-ms N] [--idle-seconds N]
//                     [--dismiss X,Y] [--press X,Y --watch X,Y,W,H [--presses N]] -- program args

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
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

#include "foundation/system/child_process.h"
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

struct Point {
  int x = 0;
  int y = 0;
};

struct Area {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
};

struct Options {
  std::vector<ExpectedPixel> expected;
  std::optional<Point> dismiss;
  std::optional<Point> press;
  Area watch;
  int presses = 5;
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
    } else if ((arg == "--press" || arg == "--dismiss") && hasValue) {
      Point point;
      if (std::sscanf(argv[++index], "%d,%d", &point.x, &point.y) != 2) {
        throw std::invalid_argument(arg + " takes X,Y, got " + std::string(argv[index]));
      }
      (arg == "--press" ? options.press : options.dismiss) = point;
    } else if (arg == "--watch" && hasValue) {
      Area& area = options.watch;
      if (std::sscanf(argv[++index], "%d,%d,%u,%u", &area.x, &area.y, &area.width, &area.height) !=
          4) {
        throw std::invalid_argument("--watch takes X,Y,W,H, got " + std::string(argv[index]));
      }
    } else if (arg == "--presses" && hasValue) {
      options.presses = std::stoi(argv[++index]);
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
  if (options.press &&
      (options.watch.width == 0 || options.watch.height == 0 || options.presses < 1)) {
    throw std::invalid_argument("--press needs a --watch rectangle and at least one press");
  }
  return options;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// The program measured, asked to end (and killed after a second) however the probe ends.
class ProgramUnderTest {
 public:
  explicit ProgramUnderTest(const std::vector<std::string>& argv) : _process(start(argv)) {}
  ~ProgramUnderTest() { stop(); }
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  pid_t pid() const { return static_cast<pid_t>(_process.processId()); }
  bool hasExited() { return _process.waitFor(0ms).has_value(); }
  foundation::ChildProcess::Ending stop() { return _process.stop(1s); }

 private:
  static foundation::ChildProcess start(const std::vector<std::string>& argv) {
    auto started = foundation::ChildProcess::start(argv.front(), {argv.begin() + 1, argv.end()});
    if (!started) throw std::runtime_error(started.error());
    return std::move(*started);
  }

  foundation::ChildProcess _process;
};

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

// The pixels of an area of the window, for comparing; empty when the window cannot be read.
std::string pixelsOf(Display* display, Window window, const Area& area) {
  ImageHandle image(
      XGetImage(display, window, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap));
  if (!image) return {};
  return {image->data, static_cast<std::size_t>(image->bytes_per_line) * area.height};
}

void click(Display* display) {
  XTestFakeButtonEvent(display, Button1, True, CurrentTime);
  XTestFakeButtonEvent(display, Button1, False, CurrentTime);
  XFlush(display);
}

void movePointer(Display* display, const Point& to) {
  XTestFakeMotionEvent(display, -1, to.x, to.y, CurrentTime);
  XFlush(display);
}

void requireXTest(Display* display) {
  int number = 0;
  if (XTestQueryExtension(display, &number, &number, &number, &number) == False) {
    throw std::runtime_error("the X server has no XTEST extension");
  }
}

// Clicks where the pointer is and returns the milliseconds from the press until the watched area
// changed.
double timeOneClick(Display* display, Window window, ProgramUnderTest& child,
                    const Options& options) {
  const std::string before = pixelsOf(display, window, options.watch);
  const Clock::time_point pressed = Clock::now();
  click(display);
  const Clock::time_point deadline = pressed + 5s;
  while (Clock::now() < deadline) {
    if (child.hasExited()) throw std::runtime_error("the program ended during the clicks");
    const std::string now = pixelsOf(display, window, options.watch);
    if (!now.empty() && now != before) return millisecondsBetween(pressed, Clock::now());
    std::this_thread::sleep_for(100us);
  }
  throw std::runtime_error("a click did not change the watched area within 5 s");
}

// The median time of the clicks. The pointer rests on the target first, so that hover feedback
// is over before the first click; clicks are spaced so that each one's animations have ended.
double medianClickMs(Display* display, Window window, ProgramUnderTest& child,
                     const Options& options) {
  movePointer(display, *options.press);
  std::this_thread::sleep_for(500ms);
  std::vector<double> times;
  for (int press = 0; press < options.presses; ++press) {
    times.push_back(timeOneClick(display, window, child, options));
    std::this_thread::sleep_for(600ms);
  }
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// Waits for a second top-level window, such as one that reports a failed check over the page.
Window waitForAnotherWindow(Display* display, Window page, ProgramUnderTest& child) {
  const Clock::time_point deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline && !child.hasExited()) {
    const std::optional<Window> latest = newlyMappedWindow(display);
    if (latest && *latest != page) return *latest;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, 10);
  }
  throw std::runtime_error("no second window to dismiss was mapped");
}

bool goneWithin(Display* display, Window window, std::chrono::milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if ((event.type == UnmapNotify && event.xunmap.window == window) ||
          (event.type == DestroyNotify && event.xdestroywindow.window == window)) {
        return true;
      }
    }
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, 10);
  }
  return false;
}

// Clicks at `at` until the second window goes: a window still being set up may miss a click.
void dismissAnotherWindow(Display* display, Window page, ProgramUnderTest& child, const Point& at,
                          std::chrono::milliseconds settle) {
  const Window other = waitForAnotherWindow(display, page, child);
  std::this_thread::sleep_for(settle);
  movePointer(display, at);
  for (int attempt = 0; attempt < 10; ++attempt) {
    click(display);
    if (goneWithin(display, other, 500ms)) return;
  }
  throw std::runtime_error("the second window did not go when clicked");
}

int runProbe(const Options& options) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the display named by $DISPLAY");
  XSetErrorHandler(ignoreXError);
  XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
  XSync(display.get(), False);

  const Clock::time_point start = Clock::now();
  ProgramUnderTest child(options.program);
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
  if (options.dismiss || options.press) requireXTest(display.get());
  if (options.dismiss) {
    dismissAnotherWindow(display.get(), *window, child, *options.dismiss, options.settle);
    std::this_thread::sleep_for(options.settle);
  }
  std::optional<double> clickMs;
  if (options.press) {
    clickMs = medianClickMs(display.get(), *window, child, options);
    std::this_thread::sleep_for(options.settle);
  }
  const bench::ProcessSample before = bench::sampleProcess(child.pid());
  std::this_thread::sleep_for(options.idle);
  const bench::ProcessSample after = bench::sampleProcess(child.pid());
  const bench::MemoryUse memory = bench::memoryUse(child.pid());
  const std::string networkLibraries = bench::networkLibrariesMapped(child.pid());
  const foundation::ChildProcess::Ending ending = child.stop();

  std::cout << "map_ms=" << millisecondsBetween(start, mapped)
            << " first_frame_ms=" << millisecondsBetween(start, firstFrame);
  if (clickMs) std::cout << " press_ms=" << *clickMs;
  std::cout << " peak_rss_kib=" << memory.peakResidentKib << " rss_kib=" << memory.residentKib
            << " pss_kib=" << memory.proportionalKib << " uss_kib=" << memory.uniqueKib
            << " uss_dirty_kib=" << memory.dirtyUniqueKib << " threads=" << after.threads
            << " idle_s=" << options.idle.count() << " idle_cpu_ms="
            << std::chrono::duration<double, std::milli>(after.runTime - before.runTime).count()
            << " idle_cpu_ticks_ms="
            << std::chrono::duration<double, std::milli>(after.cpuTime - before.cpuTime).count()
            << " idle_wakeups=" << after.voluntarySwitches - before.voluntarySwitches
            << " idle_preemptions=" << after.involuntarySwitches - before.involuntarySwitches
            << " ends_on_sigterm="
            << (ending == foundation::ChildProcess::Ending::onRequest ? "yes" : "no")
            << " network_libraries=" << networkLibraries << '\n';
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
