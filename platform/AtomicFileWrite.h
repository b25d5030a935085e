#pragma once
// Whole-file replacement that readers never see half done: a temporary file in the same folder,
// flushed to disk, then renamed over the target.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vq {

// Writes bytes to path with the given mode; false (and errno set) on any failure, in which case
// the old file is left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// The whole file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace vq
