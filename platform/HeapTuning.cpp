#include "platform/HeapTuning.h"

#include <malloc.h>

namespace vq {

void KeepHeapForStreams() {
  // Setting one threshold stops the allocator from adapting the other, so both are set: buffers
  // up to 32 MB (a whole package of the largest size is 16 MB) are served from the heap and
  // reused, and up to 64 MB of freed memory is kept.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace vq
