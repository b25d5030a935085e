#include "platform/HeapTuning.h"

#include <malloc.h>

namespace vq {

void KeepHeapForStreams() {
  // Setting the trim threshold also fixes the mmap threshold at its default (128 KB), so large
  // buffers still come from and go back to the system directly.
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}

}  // namespace vq
