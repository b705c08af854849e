#pragma once

// What the kernel knows about a running process, read from /proc.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace bench {

struct ProcessSample {
  std::chrono::microseconds cpuTime{0};   // user + system, all threads, in clock ticks
  std::chrono::nanoseconds runTime{0};    // time on a CPU of the live threads, exact
  std::uint64_t voluntarySwitches = 0;    // times a thread went to sleep: its wake-ups
  std::uint64_t involuntarySwitches = 0;  // times a thread was preempted
  int threads = 0;
};

// Throws std::runtime_error naming the file when the process is gone or unreadable.
ProcessSample sampleProcess(pid_t pid);
// Peak resident set size (VmHWM) in KiB.
std::uint64_t peakResidentKib(pid_t pid);

}  // namespace bench
