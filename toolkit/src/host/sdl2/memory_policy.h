#pragma once

namespace toolkit::detail {

// Has the C library give large blocks back to the system as soon as they are freed. Pixel buffers
// of a hundred kilobytes and more come and go with frames: shadow masks being blurred and
// stretched, and the planes they are blurred in. glibc's malloc raises the size it maps separately
// each time such a block is freed, and from then on serves them from the heap, where they stay
// resident after they are freed: 0.34 MB for the counter page with its update alert. Call before
// the first window opens.
void returnLargeBlocksWhenFreed();

// Gives the pages of freed memory inside the heap back to the system; for a program about to
// sleep after drawing (0.17 MB after the page and its alert open).
void giveFreedMemoryBack();

}  // namespace toolkit::detail
