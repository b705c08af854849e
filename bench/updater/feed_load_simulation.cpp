// What the feed host serves in a day to N installs that check hourly, with a release published at
// a given hour, once to everybody at once and once in phased groups. Simulated, not real traffic:
// every install's checks are timed by the updater's own scheduling (one interval after the last
// check, persisted across runs, plus its random spread), every request is conditional, and the
// rollout group is the updater's own. Prints a table per hour and the day's totals, and can draw
// the day as a PNG.
//
//   feed_load_simulation [--installs N[,N...]] [--release-hour H] [--phase-hours H]
//                        [--download-mb M] [--png FILE [--plot-installs N]]
//
// Assumptions, as the figures in docs/benchmarks.md state them: every install runs all day (the
// host's worst case); each install already holds the feed of the day before, so its requests carry
// validators; a check that finds the release starts its download at once; a 304 answer and the
// headers of any answer take kHeaderBytes.

#include <cairo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sample_feed.h"
#include "updater/check_scheduler.h"
#include "updater/feed_writer.h"
#include "updater/release_selection.h"

namespace {

using namespace std::chrono_literals;
using foundation::WallTime;

constexpr int kSecondsPerDay = 24 * 3600;
constexpr std::chrono::seconds kCheckInterval{3600};  // what the program asks for
constexpr std::uint64_t kHeaderBytes = 250;           // an answer's status line and headers
constexpr std::uint64_t kSignatureFileBytes = 89;     // base64 signature and a newline
constexpr int kReleasesInFeed = 20;
// Simulated before the counted day begins; checks in these hours are not recorded.
constexpr std::chrono::hours kWarmUp{8};

struct Options {
  std::vector<std::uint64_t> installs{1'000, 10'000, 100'000, 1'000'000, 10'000'000};
  double releaseHour = 9;
  double phaseHours = 2;
  double downloadMegabytes = 25;
  std::string png;
  // The plot is drawn only for a count that is also in installs, as this default is.
  std::uint64_t plotInstalls = 1'000'000;
};

// Per second of the day.
struct DayCounts {
  // A check lands in exactly one of notModified and fullFeed, so their sum is the number of
  // checks. It is not the number of requests, because a full answer stands for two.
  std::vector<std::uint32_t> notModified = std::vector<std::uint32_t>(kSecondsPerDay);
  std::vector<std::uint32_t> fullFeed = std::vector<std::uint32_t>(kSecondsPerDay);
  // Downloads started: the release to everybody at once, and phased.
  std::array<std::vector<std::uint32_t>, 2> downloads{std::vector<std::uint32_t>(kSecondsPerDay),
                                                      std::vector<std::uint32_t>(kSecondsPerDay)};
};
// The values index the two-element arrays of downloads and offer times, so they must stay 0 and 1;
// the enum is unscoped so that they convert to an index by themselves.
enum Rollout { atOnce = 0, phased = 1 };

struct FeedSizes {
  std::uint64_t before;  // the feed as it was before the release
  std::uint64_t after;   // with the release added
};

// Measures real output of the feed writer, with 20 and with 21 sample releases, so the traffic
// figures follow the format the updater publishes.
FeedSizes feedSizes() {
  return {updater::writeFeed(bench::sampleFeed(kReleasesInFeed)).size(),
          updater::writeFeed(bench::sampleFeed(kReleasesInFeed + 1)).size()};
}

// An install id of the form the updater keeps (16 random bytes in hex); made here from a fast
// generator, since the updater's own draws a key pair for the randomness.
std::string installId(std::mt19937_64& engine) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string id;
  // Each 64-bit draw gives 16 digits, lowest four bits first, so the id has 32 characters.
  for (int half = 0; half < 2; ++half) {
    std::uint64_t bits = engine();
    for (int digit = 0; digit < 16; ++digit, bits >>= 4) id += kDigits[bits & 0xF];
  }
  return id;
}

// Walks every install on its own through its checks, first the warm-up and then the day, and adds
// each event to the second it falls in. Both rollouts are counted in the same pass over the same
// checks, so their difference comes from the phasing alone. The generator is seeded from
// random_device, so figures vary a little between runs.
DayCounts simulateDay(std::uint64_t installs, const Options& options) {
  DayCounts day;
  // Midnight of the simulated day; the counts are indexed by whole seconds since this moment.
  const WallTime start{std::chrono::sys_days{std::chrono::year{2030} / 1 / 1}.time_since_epoch()};
  const WallTime end = start + std::chrono::seconds(kSecondsPerDay);
  // Takes fractions of an hour: 9.5 becomes 34,200 seconds after midnight.
  const auto at = [&](double hours) {
    return start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::duration<double, std::ratio<3600>>(hours));
  };
  const WallTime released = at(options.releaseHour);
  const auto phaseInterval = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::ratio<3600>>(options.phaseHours));
  // The same for all installs, so only the random id makes their rollout groups differ.
  const updater::Version version = *updater::Version::parse("1.0.20");
  const updater::JitterSource jitter = updater::randomJitter();
  const std::chrono::nanoseconds spread = updater::CheckScheduler::spreadLimit(kCheckInterval);
  std::mt19937_64 engine(std::random_device{}());
  // Checks come one interval plus half the spread apart on average: the last checks are spread
  // over that much time, or the day would show a dip every hour where the rhythm drifts.
  std::uniform_int_distribution<std::int64_t> sinceLastCheck(
      0, std::chrono::nanoseconds(kCheckInterval).count() + spread.count() / 2 - 1);

  for (std::uint64_t install = 0; install < installs; ++install) {
    // The checks settle into their rhythm over some hours before the day counted.
    const WallTime warmUp = start - kWarmUp;
    // Installs start at random points of their rhythm; a common last check would make them all
    // come at nearly the same time.
    WallTime lastCheck = warmUp - std::chrono::nanoseconds(sinceLastCheck(engine));
    const int group = updater::rolloutGroup(installId(engine), version);
    // Group 0 gets the release at once and each later group one phase interval after the one
    // before: with a release at 9 and 2 hours between phases, group 3 is offered it from 15:00.
    const std::array<WallTime, 2> offeredFrom{released, released + group * phaseInterval};
    std::array<bool, 2> downloaded{false, false};
    // One flag serves both rollouts, because phasing delays the download and not the publishing of
    // the feed.
    bool hasNewFeed = false;
    WallTime check = warmUp +
                     updater::CheckScheduler::waitUntilDue(kCheckInterval, lastCheck, warmUp) +
                     jitter(spread);
    // Passing the check as both the last one and the present time asks for the wait right after a
    // check. The loop leaves the first check that falls on or after midnight.
    while (check < start) {
      check += updater::CheckScheduler::waitUntilDue(kCheckInterval, check, check) + jitter(spread);
    }
    while (check < end) {
      // The check lies from start up to but not including end, so the index stays between 0 and
      // 86,399.
      const auto second = std::chrono::duration_cast<std::chrono::seconds>(check - start).count();
      // The feed changes once in the day, so an install gets one full answer, at its first check
      // from the release on. Its checks before and after that are answered with 304.
      if (check >= released && !hasNewFeed) {
        ++day.fullFeed[second];
        hasNewFeed = true;
      } else {
        ++day.notModified[second];
      }
      // A download starts at a check, not at the moment the group opens: if a group opens at 11:00
      // and its install checks at 10:40 and 11:42, it counts at 11:42. An install whose group
      // opens after its last check of the day adds nothing to the phased series, so that total can
      // be the smaller one.
      for (const Rollout rollout : {atOnce, phased}) {
        if (hasNewFeed && !downloaded[rollout] && check >= offeredFrom[rollout]) {
          ++day.downloads[rollout][second];
          downloaded[rollout] = true;
        }
      }
      lastCheck = check;
      // The wait runs from this check, random spread included, so delays add up and the install
      // drifts through the hour instead of keeping a fixed minute.
      check +=
          updater::CheckScheduler::waitUntilDue(kCheckInterval, lastCheck, check) + jitter(spread);
    }
  }
  return day;
}

// Covers from up to but not including to. The 64-bit start value makes accumulate add in 64 bits,
// not in the 32 bits of the elements.
std::uint64_t sum(const std::vector<std::uint32_t>& counts, int from = 0, int to = kSecondsPerDay) {
  return std::accumulate(counts.begin() + from, counts.begin() + to, std::uint64_t{0});
}

// The range must hold at least one second, since the result of max_element is dereferenced.
std::uint32_t peak(const std::vector<std::uint32_t>& counts, int from = 0,
                   int to = kSecondsPerDay) {
  return *std::max_element(counts.begin() + from, counts.begin() + to);
}

// The highest number in any window of `width` seconds.
std::uint64_t peakWindow(const std::vector<std::uint32_t>& counts, int width) {
  // The window slides one second at a time instead of being summed anew. With counts 5, 1, 7 and a
  // width of 2 it holds 6, then 6 + 7 - 5 = 8. The width must lie between 0 and the length of the
  // day.
  std::uint64_t window = sum(counts, 0, width);
  std::uint64_t best = window;
  for (int second = width; second < kSecondsPerDay; ++second) {
    window += counts[second];
    window -= counts[second - width];
    best = std::max(best, window);
  }
  return best;
}

// Requests of the feed and of its signature, which a full answer makes the updater fetch too.
std::vector<std::uint32_t> requestsPerSecond(const DayCounts& day) {
  std::vector<std::uint32_t> requests(kSecondsPerDay);
  for (int second = 0; second < kSecondsPerDay; ++second) {
    // The signature's request is booked in the same second as the feed's.
    requests[second] = day.notModified[second] + 2 * day.fullFeed[second];
  }
  return requests;
}

// The first second by which `share` of all downloads have started.
int secondReaching(const std::vector<std::uint32_t>& counts, double share) {
  const auto total = static_cast<double>(sum(counts));
  std::uint64_t running = 0;
  for (int second = 0; second < kSecondsPerDay; ++second) {
    running += counts[second];
    // Of 200 downloads, a share of 0.9 is reached at the second that brings the running count to
    // 180. With no downloads the goal is 0, so second 0 is returned.
    if (static_cast<double>(running) >= share * total) return second;
  }
  return kSecondsPerDay;
}

// Drops the seconds: 34,200 gives "09:30". The end of the day, 86,400, gives "24:00", which the
// last axis label uses.
std::string clock(int second) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d", second / 3600, second / 60 % 60);
  return text.data();
}

std::string gigabytes(double bytes) {
  std::ostringstream text;
  // Three significant digits, not three decimals: 1.234e12 bytes give "1.23 TB". The units are
  // decimal.
  text.precision(3);
  if (bytes >= 1e12) {
    text << bytes / 1e12 << " TB";
  } else {
    text << bytes / 1e9 << " GB";
  }
  return text.str();
}

// Prints the hourly table, then the day's totals, then one line for each rollout. All figures are
// derived from the per-second counts, so nothing here changes the simulation.
void printDay(std::uint64_t installs, const DayCounts& day, const FeedSizes& sizes,
              const Options& options) {
  const std::vector<std::uint32_t> requests = requestsPerSecond(day);
  const std::uint64_t notModified = sum(day.notModified);
  const std::uint64_t fullFeeds = sum(day.fullFeed);
  const std::uint64_t allRequests = notModified + 2 * fullFeeds;
  // Decimal megabytes, so the default of 25 is 25,000,000 bytes.
  const auto downloadBytes = static_cast<std::uint64_t>(options.downloadMegabytes * 1e6);
  // Output through cout and printf keeps its order because the two are synchronised by default.
  std::cout << "\n== " << installs << " installs, release at "
            << clock(static_cast<int>(options.releaseHour * 3600)) << ", phased groups every "
            << options.phaseHours << " h\n";
  std::printf("%-6s %12s %12s %10s %14s %14s\n", "hour", "requests/s", "peak req/s", "304 share",
              "downloads", "downloads");
  std::printf("%-6s %12s %12s %10s %14s %14s\n", "", "mean", "in a second", "", "at once",
              "phased");
  for (int hour = 0; hour < 24; ++hour) {
    const int from = hour * 3600;
    const int to = from + 3600;
    const std::uint64_t hourRequests = sum(requests, from, to);
    const std::uint64_t hour304 = sum(day.notModified, from, to);
    // The 304 share is taken of requests, not of checks: 90 unchanged answers and 5 full ones are
    // 100 requests, hence 90%. A small number of installs can leave an hour without requests,
    // which would otherwise divide by zero.
    std::printf("%-6s %12.1f %12u %9.1f%% %14llu %14llu\n", clock(from).c_str(),
                static_cast<double>(hourRequests) / 3600, peak(requests, from, to),
                hourRequests == 0
                    ? 0.0
                    : 100.0 * static_cast<double>(hour304) / static_cast<double>(hourRequests),
                static_cast<unsigned long long>(sum(day.downloads[atOnce], from, to)),
                static_cast<unsigned long long>(sum(day.downloads[phased], from, to)));
  }
  // A full answer costs two sets of headers, the feed and its signature. The larger feed size
  // applies throughout, as full answers come only after the release.
  const std::uint64_t feedBytes =
      notModified * kHeaderBytes +
      fullFeeds * (2 * kHeaderBytes + sizes.after + kSignatureFileBytes);
  std::printf("day: %llu requests (%.1f/s mean, %u/s peak), %.2f%% answered 304, feed traffic %s\n",
              static_cast<unsigned long long>(allRequests),
              static_cast<double>(allRequests) / kSecondsPerDay, peak(requests),
              100.0 * static_cast<double>(notModified) / static_cast<double>(allRequests),
              gigabytes(static_cast<double>(feedBytes)).c_str());
  // Without validators every check would fetch the whole feed and its signature.
  const int releaseSecond = static_cast<int>(options.releaseHour * 3600);
  // Before the release every check is answered with 304, so this sum is the number of checks up to
  // then. The remaining checks would fetch the larger feed.
  const std::uint64_t checksBefore = sum(day.notModified, 0, releaseSecond);
  const std::uint64_t checksAfter = notModified + fullFeeds - checksBefore;
  const std::uint64_t unconditionalBytes =
      checksBefore * (2 * kHeaderBytes + sizes.before + kSignatureFileBytes) +
      checksAfter * (2 * kHeaderBytes + sizes.after + kSignatureFileBytes);
  const std::uint64_t unconditionalRequests = 2 * (notModified + fullFeeds);
  std::printf("      without validators: %llu requests, feed traffic %s\n",
              static_cast<unsigned long long>(unconditionalRequests),
              gigabytes(static_cast<double>(unconditionalBytes)).c_str());
  for (const Rollout rollout : {atOnce, phased}) {
    const std::vector<std::uint32_t>& downloads = day.downloads[rollout];
    const std::uint64_t total = sum(downloads);
    // The busiest 60 seconds in a row, wherever they begin, not the busiest minute of the clock.
    const std::uint64_t perMinute = peakWindow(downloads, 60);
    // The rate treats the downloads begun in the peak minute as sent within it: 3,000 starts of 25
    // MB are 75 GB, or 600 Gbit over 60 seconds, which is 10 Gbit/s.
    std::printf(
        "downloads %-8s %llu (%s), peak %u starts in a second, %llu in a minute (%.2f Gbit/s "
        "averaged over that minute); half by %s, 90%% by %s\n",
        rollout == atOnce ? "at once:" : "phased:", static_cast<unsigned long long>(total),
        gigabytes(static_cast<double>(total * downloadBytes)).c_str(), peak(downloads),
        static_cast<unsigned long long>(perMinute),
        static_cast<double>(perMinute * downloadBytes) * 8 / 60 / 1e9,
        clock(secondReaching(downloads, 0.5)).c_str(),
        clock(secondReaching(downloads, 0.9)).c_str());
  }
}

// Per-minute means of per-second counts, for drawing.
std::vector<double> perMinute(const std::vector<std::uint32_t>& counts) {
  // The day becomes 1,440 points, more than the plot has pixels across, so finer values would not
  // show.
  std::vector<double> minutes(kSecondsPerDay / 60);
  for (std::size_t minute = 0; minute < minutes.size(); ++minute) {
    minutes[minute] = static_cast<double>(sum(counts, static_cast<int>(minute * 60),
                                              static_cast<int>(minute * 60 + 60))) /
                      60;
  }
  return minutes;
}

// The plotting area in pixels. Hour labels, scale labels and the title are drawn outside it, so
// room must be left below, to the left and above.
struct Panel {
  double left, top, width, height;
  std::string title;
};

// Joins the values into one line across the full width of the panel. It needs at least two values
// and a maximum above 0, as both are used in divisors.
void drawSeries(cairo_t* cairo, const Panel& panel, const std::vector<double>& values,
                double maximum, double red, double green, double blue) {
  cairo_set_source_rgb(cairo, red, green, blue);
  cairo_set_line_width(cairo, 1.5);
  for (std::size_t index = 0; index < values.size(); ++index) {
    const double x = panel.left + panel.width * static_cast<double>(index) /
                                      static_cast<double>(values.size() - 1);
    // Cairo's y grows downwards, hence the 1 minus: in a panel with top 60 and height 220, half
    // the maximum lies at 170.
    const double y = panel.top + panel.height * (1 - values[index] / maximum);
    if (index == 0) {
      cairo_move_to(cairo, x, y);
    } else {
      cairo_line_to(cairo, x, y);
    }
  }
  cairo_stroke(cairo);
}

void drawFrame(cairo_t* cairo, const Panel& panel, double maximum, const char* unit) {
  cairo_set_source_rgb(cairo, 0.85, 0.85, 0.85);
  cairo_set_line_width(cairo, 1);
  for (int hour = 0; hour <= 24; hour += 3) {
    // Rounding and adding a half puts the one-pixel line in the middle of a pixel column, so it is
    // not blurred over two.
    const double x = std::round(panel.left + panel.width * hour / 24) + 0.5;
    cairo_move_to(cairo, x, panel.top);
    cairo_line_to(cairo, x, panel.top + panel.height);
  }
  cairo_stroke(cairo);
  // The stroke above has emptied the path, so the new colour applies to the border alone, which
  // then covers the ends of the grid lines.
  cairo_set_source_rgb(cairo, 0.2, 0.2, 0.2);
  cairo_rectangle(cairo, panel.left + 0.5, panel.top + 0.5, panel.width, panel.height);
  cairo_stroke(cairo);
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, 13);
  for (int hour = 0; hour <= 24; hour += 3) {
    const std::string label = clock(hour * 3600);
    // Text starts at the current point, so the label is moved left to sit roughly centred under
    // its grid line.
    cairo_move_to(cairo, panel.left + panel.width * hour / 24 - 16, panel.top + panel.height + 16);
    cairo_show_text(cairo, label.c_str());
  }
  for (const double share : {0.0, 0.5, 1.0}) {
    std::ostringstream label;
    label.precision(3);
    label << maximum * share;
    // The baseline is lowered a little so that the digits stand level with the height they name.
    cairo_move_to(cairo, 8, panel.top + panel.height * (1 - share) + 4);
    cairo_show_text(cairo, label.str().c_str());
  }
  cairo_set_font_size(cairo, 15);
  cairo_move_to(cairo, panel.left, panel.top - 10);
  cairo_show_text(cairo, (panel.title + " (" + unit + ")").c_str());
}

// Here y is the baseline of the text, and the colour bar is raised from it. The font size is set
// but not the face, which stays the one drawFrame selected, so a frame must be drawn first on the
// same context.
void drawLegend(cairo_t* cairo, double x, double y, const char* text, double red, double green,
                double blue) {
  cairo_set_source_rgb(cairo, red, green, blue);
  cairo_rectangle(cairo, x, y - 9, 18, 4);
  cairo_fill(cairo);
  cairo_set_source_rgb(cairo, 0.2, 0.2, 0.2);
  cairo_set_font_size(cairo, 13);
  cairo_move_to(cairo, x + 24, y);
  cairo_show_text(cairo, text);
}

void drawPng(const std::string& file, std::uint64_t installs, const DayCounts& day,
             const Options& options) {
  constexpr int kWidth = 1200;
  constexpr int kHeight = 640;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cairo = cairo_create(surface);
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_paint(cairo);

  const std::vector<double> requests = perMinute(requestsPerSecond(day));
  const std::vector<double> fullFeeds = perMinute(day.fullFeed);
  const std::array downloads{perMinute(day.downloads[atOnce]), perMinute(day.downloads[phased])};
  // The extra tenth keeps the peak below the frame. The full answers are part of all requests, so
  // this maximum also fits their series.
  const double requestMax = *std::max_element(requests.begin(), requests.end()) * 1.1;
  // Both rollouts share one scale so that their heights can be compared.
  double downloadMax = 0;
  for (const std::vector<double>& series : downloads) {
    downloadMax = std::max(downloadMax, *std::max_element(series.begin(), series.end()));
  }
  // The lower bound keeps drawSeries from dividing by zero on a day without downloads.
  downloadMax = std::max(downloadMax * 1.1, 1e-9);

  const Panel top{
      80, 60, 1090, 220,
      "Feed requests per second, " + std::to_string(installs) + " installs checking hourly"};
  const Panel bottom{80, 370, 1090, 220, "Downloads started per second after the release"};
  // The frame comes before its series so that the curves lie over the grid.
  drawFrame(cairo, top, requestMax, "per-minute mean");
  drawSeries(cairo, top, requests, requestMax, 0.13, 0.59, 0.95);
  drawSeries(cairo, top, fullFeeds, requestMax, 0.9, 0.45, 0.1);
  drawLegend(cairo, 700, 40, "all requests", 0.13, 0.59, 0.95);
  drawLegend(cairo, 850, 40, "answered with the whole feed", 0.9, 0.45, 0.1);
  drawFrame(cairo, bottom, downloadMax, "per-minute mean");
  drawSeries(cairo, bottom, downloads[atOnce], downloadMax, 0.85, 0.2, 0.2);
  drawSeries(cairo, bottom, downloads[phased], downloadMax, 0.2, 0.6, 0.3);
  drawLegend(cairo, 700, 350, "to everybody at once", 0.85, 0.2, 0.2);
  std::ostringstream phasedLabel;
  phasedLabel << "phased, 7 groups " << options.phaseHours << " h apart";
  drawLegend(cairo, 870, 350, phasedLabel.str().c_str(), 0.2, 0.6, 0.3);

  // The surface outlives the context drawn with and is written afterwards. The status is kept and
  // the surface released before the throw, so a failed write does not leak it.
  cairo_destroy(cairo);
  const cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write " + file + ": " + cairo_status_to_string(written));
  }
}

std::vector<std::uint64_t> parseCounts(const std::string& text) {
  std::vector<std::uint64_t> counts;
  std::istringstream list(text);
  // stoull throws on an item that does not start with a number, so "1000,,5000" is refused; an
  // empty text yields no item and reaches the check below.
  for (std::string item; std::getline(list, item, ',');) counts.push_back(std::stoull(item));
  if (counts.empty()) throw std::invalid_argument("--installs needs at least one number");
  return counts;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string arg = argv[index];
    // Every option takes a value, so this test comes before the name is looked at: an unknown
    // option in last place is reported as missing its value.
    if (index + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
    const std::string value = argv[++index];
    if (arg == "--installs") {
      options.installs = parseCounts(value);
    } else if (arg == "--release-hour") {
      options.releaseHour = std::stod(value);
    } else if (arg == "--phase-hours") {
      options.phaseHours = std::stod(value);
    } else if (arg == "--download-mb") {
      options.downloadMegabytes = std::stod(value);
    } else if (arg == "--png") {
      options.png = value;
    } else if (arg == "--plot-installs") {
      options.plotInstalls = std::stoull(value);
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  // The release second is later used as an end position in the day's counts, so it must fall
  // within the day.
  if (options.releaseHour < 0 || options.releaseHour >= 24) {
    throw std::invalid_argument("--release-hour must lie in the day, 0 to 24");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parseOptions(argc, argv);
    // Measured once, since the feed does not depend on the number of installs.
    const FeedSizes sizes = feedSizes();
    std::cout << "feed: " << sizes.before << " bytes with " << kReleasesInFeed << " releases, "
              << sizes.after << " with the new one; download " << options.downloadMegabytes
              << " MB; checks every " << kCheckInterval.count() << " s plus up to "
              << std::chrono::duration_cast<std::chrono::seconds>(
                     updater::CheckScheduler::spreadLimit(kCheckInterval))
                     .count()
              << " s of spread\n";
    for (const std::uint64_t installs : options.installs) {
      // The counts live for one round of the loop, so memory does not grow with the length of the
      // list.
      const DayCounts day = simulateDay(installs, options);
      printDay(installs, day, sizes, options);
      // A plotInstalls value that is not in the list draws nothing, without a message.
      if (!options.png.empty() && installs == options.plotInstalls) {
        drawPng(options.png, installs, day, options);
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "feed_load_simulation: " << error.what() << '\n';
    return 1;
  }
}
