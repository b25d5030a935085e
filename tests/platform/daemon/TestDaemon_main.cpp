// A stand-in program for tests of services and process start.
//   --ignore-term         keep running on SIGTERM (a service that does not stop when asked)
//   --report FILE         write the working folder and the arguments to FILE, one per line
//   --exit-after MS       end on its own after MS milliseconds
// Without --exit-after it runs until a signal ends it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  long exitAfterMs = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ignore-term") {
      std::signal(SIGTERM, SIG_IGN);
    } else if (arg == "--exit-after" && i + 1 < argc) {
      exitAfterMs = std::atol(argv[++i]);
    } else if (arg == "--report" && i + 1 < argc) {
      std::string file = argv[++i];
      char cwd[4096] = "";
      if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
      std::ofstream out(file + ".tmp");
      out << cwd << "\n";
      for (int k = 1; k < argc; ++k) out << argv[k] << "\n";
      out.close();
      std::rename((file + ".tmp").c_str(), file.c_str());
    }
  }
  if (exitAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(exitAfterMs));
    return 0;
  }
  for (;;) pause();
}
