/*
 * Resolves system paths under the VELQUIN_ROOT prefix, read afresh on each call.
 */
#include "RootPrefix.h"

#include <cstdlib>

namespace vq {

std::string RootPrefix() {
  const char* env = std::getenv("VELQUIN_ROOT");
  std::string root = env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

bool IsRealRoot() { return RootPrefix().empty(); }

std::string UnderRoot(std::string_view absolutePath) {
  std::string path(absolutePath);
  // A relative path gets a leading "/": "etc/x" under root "/tmp/r" gives "/tmp/r/etc/x".
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return RootPrefix() + path;
}

}  // namespace vq
