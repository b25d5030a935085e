#pragma once
// Every system-wide location is resolved under the root prefix VELQUIN_ROOT (empty = "/"),
// so that tests and the demo install into a private tree without root rights.
#include <string>
#include <string_view>

namespace vq {

// The root prefix without a trailing "/"; empty for the real root. Read on every call, so a
// test may change the variable between calls.
std::string RootPrefix();

// True when the root prefix is the real "/".
bool IsRealRoot();

// An absolute system path ("/etc/velquin/setup.conf") placed under the root prefix.
std::string UnderRoot(std::string_view absolutePath);

}  // namespace vq
