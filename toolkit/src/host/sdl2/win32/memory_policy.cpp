#include "host/sdl2/memory_policy.h"

namespace toolkit::detail {

// The Windows heap hands blocks this large to the system's virtual memory directly, and gives them
// back when they are freed: nothing to set.
void returnLargeBlocksWhenFreed() {}

// It also gives back the pages of what is freed inside it as it goes.
void giveFreedMemoryBack() {}

}  // namespace toolkit::detail
