/*
 * Turns the text files under /proc for one process into numbers and names. CPU time comes from the
 * process's stat file, switches and run time are summed over its task folders, and page costs come
 * from status and smaps_rollup. An unopenable file ends the call with an exception, while a
 * missing status field counts as 0. Nothing is kept between calls, and one call reads its files
 * one after another, so its figures are not a single instant's snapshot.
 */
#include "process_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

std::ifstream openProc(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return file;
}

// The value of a "Name:   value ..." line of a status file, or 0 when the line is missing.
std::uint64_t statusField(const std::filesystem::path& status, const std::string& name) {
  std::ifstream file = openProc(status);
  for (std::string line; std::getline(file, line);) {
    // Matching at position 0 keeps "voluntary_ctxt_switches" from matching inside the
    // "nonvoluntary_ctxt_switches" line. stoull skips the blanks and stops at the unit: "VmHWM:
    // 1234 kB" gives 1234.
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

ProcessSample sampleProcess(pid_t pid) {
  const std::filesystem::path dir = "/proc/" + std::to_string(pid);
  ProcessSample sample;

  // The command name in field 2 may hold spaces: fields are counted after its closing ')'.
  std::ifstream statFile = openProc(dir / "stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
  // The last ')' is taken because the name may hold one itself; adding 2 skips it and the blank,
  // so reading starts at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // Fields 3..13 precede utime (14) and stime (15).
  for (int index = 3; index <= 13; ++index) fields >> field;
  fields >> utime >> stime;
  const auto ticksPerSecond = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
  // Multiplying before dividing keeps fractions of a second: 150 ticks at 100 per second give
  // 1,500,000 microseconds.
  sample.cpuTime = std::chrono::microseconds((utime + stime) * 1'000'000ULL / ticksPerSecond);

  // Context switches are kept per thread.
  for (const auto& task : std::filesystem::directory_iterator(dir / "task")) {
    sample.voluntarySwitches += statusField(task.path() / "status", "voluntary_ctxt_switches");
    sample.involuntarySwitches += statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
    std::ifstream schedstat = openProc(task.path() / "schedstat");
    long long onCpu = 0;
    // The first number is the thread's time on a CPU in nanoseconds; the rest of the line is left
    // unread.
    schedstat >> onCpu;
    sample.runTime += std::chrono::nanoseconds(onCpu);
    ++sample.threads;
  }
  return sample;
}

MemoryUse memoryUse(pid_t pid) {
  const std::filesystem::path dir = "/proc/" + std::to_string(pid);
  const std::filesystem::path rollup = dir / "smaps_rollup";
  return {.peakResidentKib = statusField(dir / "status", "VmHWM"),
          .residentKib = statusField(rollup, "Rss"),
          .proportionalKib = statusField(rollup, "Pss"),
          .uniqueKib = statusField(rollup, "Private_Clean") + statusField(rollup, "Private_Dirty"),
          .dirtyUniqueKib = statusField(rollup, "Private_Dirty")};
}

std::string networkLibrariesMapped(pid_t pid) {
  const std::filesystem::path maps = "/proc/" + std::to_string(pid) + "/maps";
  std::ifstream lines(maps);
  if (!lines) throw std::runtime_error("cannot read " + maps.string());
  // A library is usually mapped in several segments; the set keeps one entry for each file name
  // and sorts them.
  std::set<std::string> found;
  std::string line;
  while (std::getline(lines, line)) {
    // The columns before the path hold no '/', so the first one starts it. Lines without a file,
    // such as [heap], are skipped.
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string file = std::filesystem::path(line.substr(path)).filename().string();
    for (const char* library : {"libcurl", "libssl", "libcrypto", "libgnutls", "libnghttp2"}) {
      if (file.starts_with(library)) found.insert(file);
    }
  }
  std::string joined;
  for (const std::string& file : found) joined += (joined.empty() ? "" : ",") + file;
  return joined.empty() ? "none" : joined;
}

}  // namespace bench
