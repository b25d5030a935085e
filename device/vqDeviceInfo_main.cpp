// Prints what the device refresh finds on this machine: the description that goes into the
// gateway login, and the network adapters. With a folder argument, that folder stands for "/"
// (a fixture tree of tests/device/fixtures).
#include <cstdio>
#include <memory>

#include "vqDevice.h"
#include "vqSysInfo.h"

namespace {

void PrintDevice(const TqxDeviceInfo& d) {
  std::printf("Name           %s\n", d.Name().c_str());
  std::printf("Description    %s\n", d.Description().c_str());
  std::printf("OS caption     %s\n", d.OSName().c_str());
  std::printf("OS version     %s build %s (%s)\n", d.OSVersion().c_str(), d.OSBuild().c_str(),
              d.OSArchitecture().c_str());
  std::printf("Hardware id    %s\n", d.HardwareID().c_str());
  std::printf("User           %s (%s)\n", d.UserNameWithDomainName().c_str(), d.UserCaption().c_str());
  std::printf("Session        %u, console %s\n", d.OSSessionID(), d.Console() ? "yes" : "no");
  std::printf("Local IP       %s\n", d.IPLocal().c_str());
  // Indexed by the integer value of Typ; the check below prints "?" for any value outside 0..7.
  static const char* const kTypes[] = {"unknown", "SBC", "phone", "tablet", "laptop", "PC", "server", "browser"};
  int typ = d.Typ();
  std::printf("Type           %s\n", typ >= 0 && typ < 8 ? kTypes[typ] : "?");
}

void PrintAdapters(const TqxNetworkAdapters& list) {
  std::printf("Adapters       %d, IPv4 %s, default %s\n", list.Count(), list.IPv4().c_str(),
              list.IPv4_Default().c_str());
  for (int i = 0; i < list.Count(); ++i) {
    const TqxNetworkAdapter* a = list.Items(i);
    std::printf("  [%d] %s: %s / %s, MAC %s, %s\n", a->Idx(), a->ConnectionName().c_str(), a->Manufacturer().c_str(),
                a->ProductName().c_str(), a->IPMAC().c_str(), a->StatusAsText().c_str());
    // For each adapter: every address with its subnet, then the gateway only when one is set, then
    // the DNS servers.
    for (int k = 0; k < a->IP()->Count(); ++k)
      std::printf("       IP %s / %s\n", a->IP()->Items(k)->Address().c_str(), a->IP()->Items(k)->SubNet().c_str());
    if (!a->Gateway().empty()) std::printf("       gateway %s\n", a->Gateway().c_str());
    for (int k = 0; k < a->DNS()->Count(); ++k) std::printf("       DNS %s\n", a->DNS()->Items(k)->Address().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The fixture source is installed before DeviceUnitInitialize, so every fact read during the
  // refresh comes from that folder and not from the live machine.
  if (argc > 1) vq::SetSysInfo(std::make_shared<vq::TSysInfo>(argv[1]));
  // Creates GlobalDeviceInfo and GlobalNetworkAdapters empty; the forced Refresh below is what
  // fills them.
  vq::DeviceUnitInitialize();
  GlobalDeviceInfo->Refresh(true);  // starts the periodic refresh, which refreshes both
  PrintDevice(*GlobalDeviceInfo);
  PrintAdapters(*GlobalNetworkAdapters);
  // Stops the periodic refresh that Refresh(true) started, then frees both objects and clears the
  // caches before exit.
  vq::DeviceUnitFinalize();
  return 0;
}
