#pragma once

// What the kernel knows about a running process, read from /proc.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

struct ProcessSample {
  std::chrono::microseconds cpuTime{0};   // user + system, all threads, in clock ticks
  std::chrono::nanoseconds runTime{0};    // time on a CPU of the live threads, exact
  std::uint64_t voluntarySwitches = 0;    // times a thread went to sleep: its wake-ups
  std::uint64_t involuntarySwitches = 0;  // times a thread was preempted
  int threads = 0;
};

// What the process's pages cost, in KiB. Shared library pages count whole in the resident size;
// the proportional size divides each page by the processes that map it, and the unique size
// counts only the pages no other process maps.
struct MemoryUse {
  std::uint64_t peakResidentKib = 0;  // VmHWM
  std::uint64_t residentKib = 0;      // Rss now
  std::uint64_t proportionalKib = 0;  // Pss
  std::uint64_t uniqueKib = 0;        // Private_Clean + Private_Dirty
  // The unique pages the process wrote. Unlike the unique size this does not depend on whether
  // another process happens to map the same libraries at the time.
  std::uint64_t dirtyUniqueKib = 0;  // Private_Dirty
};

// Both throw std::runtime_error naming the file when the process is gone or unreadable.
ProcessSample sampleProcess(pid_t pid);
MemoryUse memoryUse(pid_t pid);
// The network libraries (libcurl and the TLS libraries) the process maps, by file name, joined by
// commas; "none" when it maps none.
std::string networkLibrariesMapped(pid_t pid);

}  // namespace bench
