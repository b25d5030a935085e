#pragma once
// "velquin-gateway admin ...": creates accounts and servers in the account data file and lists
// them, for the demo and for tests.
#include <iosfwd>

namespace vq {

// args after "admin": --db FILE then one of
//   create-account EMAIL PASSWORD [NAME]   (PASSWORD as typed; stored like a client's digest)
//   add-server EMAIL CODE [PORT PORT2]     (prints the server's key)
//   list
// Returns the exit code; messages go to out/err.
int RunAccountAdmin(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vq
