#include "host/sdl2/memory_policy.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's first header

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace toolkit::detail {

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // glibc's own starting threshold; setting it at all stops it from moving, and the heap's top is
  // still trimmed past its default.
  constexpr int kMappedFrom = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

void giveFreedMemoryBack() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace toolkit::detail
