#pragma once
// Process-wide heap setting for programs that stream data.

namespace vq {

// Keeps freed heap memory (up to 64 MB) for reuse instead of handing it back to the system at
// once. Streams allocate and free buffers of about 64 KB all the time; with the default setting
// the heap can shrink after every buffer and grow again for the next, so each buffer's pages are
// faulted in anew (measured: uploads fell from about 1.2 GB/s to 0.2 GB/s on loopback). Call once
// at the start of main.
void KeepHeapForStreams();

}  // namespace vq
