// Stand-in of the update service: "-install" registers and starts the service
// "VelquinUpdateSvc", "-uninstall" removes it, "-service" runs until asked to stop.
#include <iostream>
#include <string>
#include <vector>

#include "StandinService.h"
#include "app/vqUtils.h"
#include "platform/ServiceManager.h"

namespace {

constexpr const char* kServiceName = "VelquinUpdateSvc";

}  // namespace

int main(int argc, char** argv) {
  vq::standin::BlockStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  using vq::standin::HasSwitch;
  const bool silent = HasSwitch(args, "silent");
  if (HasSwitch(args, "install")) {
    int rc = vq::standin::InstallService(kServiceName, "Velquin Update Service", silent);
    if (rc == 0) {
      // Nobody else starts the update service after its installation.
      auto result = vq::CreateServiceManager()->Start(kServiceName);
      vq::standin::Say(silent, result ? "VelquinUpdateSvc started" : "VelquinUpdateSvc: " + result.Error);
    }
    return rc;
  }
  if (HasSwitch(args, "uninstall")) return vq::standin::UninstallService(kServiceName, silent);
  if (HasSwitch(args, "service")) {
    std::cout << "VelquinUpdateSvc " << GetFileVersionFull(vq::ProgramFileName()) << " running" << std::endl;
    vq::standin::WaitForStopSignal();
    std::cout << "VelquinUpdateSvc stopped" << std::endl;
    return 0;
  }
  std::cerr << "usage: VelquinUpdateSvc.exe -install [-silent] | -uninstall [-silent] | -service\n";
  return 2;
}
