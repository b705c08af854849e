#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A broken law is a finding: say which one and stop, so that libFuzzer keeps the input.
inline void require(bool holds, const char* law) {
  if (holds) return;
  std::fprintf(stderr, "law broken: %s\n", law);
  std::abort();
}

}  // namespace fuzz
