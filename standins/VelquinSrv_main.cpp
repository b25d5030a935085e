// Stand-in of the server program. Its service name comes from its own file name
// (VelquinSrv-AB_1.exe -> VelquinServer_AB_1).
//   -install [-silent]     registers the service (ImagePath = quoted own path + " -service")
//   -uninstall [-silent]   stops and removes it
//   -service               reads the parameter file DATA/Server/<service name>.prm (code form of
//                          {c, k, p, p2}, enciphered with the settings key) and answers a status
//                          text on both ports (loopback) until SIGTERM
#include <iostream>
#include <string>
#include <vector>

#include "StandinService.h"
#include "StatusListener.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "platform/AtomicFileWrite.h"
#include "platform/DeploymentSettings.h"
#include "platform/RtcCrypt.h"
#include "platform/RtcValue.h"

namespace {

// The parameter file's "c", "p" and "p2". The ports are kept as int so out-of-range values can be
// rejected before they are narrowed to uint16_t.
struct ServerParams {
  std::string Code;
  int Port1 = 0;
  int Port2 = 0;
};

bool ReadParams(const std::string& serviceName, ServerParams& params, std::string& why) {
  // The file is named after the service, e.g. VelquinServer_AB_1 reads
  // Server/VelquinServer_AB_1.prm under the common data folder.
  const std::string file = GetCommonDataFolder() + "Server/" + serviceName + ".prm";
  std::string bytes;
  if (!vq::ReadWholeFile(file, bytes)) {
    why = "cannot read " + file;
    return false;
  }
  // The bytes are deciphered in place with the deployment's settings key before parsing; they must
  // have been enciphered with that same key.
  TRtcCrypt crypt;
  crypt.SetKeyText(vq::DeploymentSettings::Current()->SettingsKey);
  crypt.DeCrypt(bytes);
  // Any exception from parsing or reading the fields, whatever its cause, is reported with the
  // same damaged-or-other-key message.
  try {
    TRtcRecord record = TRtcRecord::FromCode(bytes);
    params.Code = record.asString("c");
    params.Port1 = record.asInteger("p");
    params.Port2 = record.asInteger("p2");
  } catch (const std::exception& e) {
    why = file + " is damaged or enciphered with another key: " + e.what();
    return false;
  }
  // Ports must lie in 1..65535 so the uint16_t cast in RunService cannot wrap (70000 would become
  // 4464), and so that 0, which Listen treats as any free port, is refused.
  auto valid = [](int port) { return port >= 1 && port <= 65535; };
  if (params.Code.empty() || !valid(params.Port1) || !valid(params.Port2)) {
    why = file + " holds no server code or no valid ports";
    return false;
  }
  return true;
}

int RunService(const std::string& serviceName) {
  ServerParams params;
  std::string why;
  if (!ReadParams(serviceName, params, why)) {
    std::cerr << serviceName << ": " << why << std::endl;
    return 1;
  }
  // The ports are bound in the order Port1, Port2.
  std::vector<uint16_t> ports{static_cast<uint16_t>(params.Port1)};
  // Equal ports are listened on once, since a second bind of the same port would fail; the status
  // text still names both numbers.
  if (params.Port2 != params.Port1) ports.push_back(static_cast<uint16_t>(params.Port2));
  vq::standin::StatusListener listener;
  if (!listener.Listen(ports, why)) {
    std::cerr << serviceName << ": " << why << std::endl;
    return 1;
  }
  // For a code "AB1" with ports 5001 and 5002 the text is "Velquin Server AB1\nports 5001 5002\n".
  const std::string status = "Velquin Server " + params.Code + "\nports " + std::to_string(params.Port1) + " " +
                             std::to_string(params.Port2) + "\n";
  std::cout << serviceName << " " << GetFileVersionFull(vq::ProgramFileName()) << " listening on 127.0.0.1:"
            << params.Port1 << " and :" << params.Port2 << std::endl;
  // Blocks until SIGTERM or SIGINT comes in through the signalfd, which works only because main
  // blocked those signals first.
  listener.ServeUntilStopSignal(status);
  std::cout << serviceName << " stopped" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything else in main, before any thread starts, so the stop signals stay
  // pending for the listener's signalfd.
  vq::standin::BlockStopSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  using vq::standin::HasSwitch;
  const bool silent = HasSwitch(args, "silent");
  // The service name comes from the program's own file name, so each renamed copy of the program
  // is a separate service.
  const std::string serviceName = ServerServiceName(vq::ProgramFileName());
  // The switches are tested in the order install, uninstall, service: "-install -uninstall"
  // installs, and -silent alone falls through to the usage text.
  if (HasSwitch(args, "install")) {
    std::string suffix = AppNameSuffix(vq::ProgramFileName());
    return vq::standin::InstallService(serviceName, suffix.empty() ? "Velquin Server" : "Velquin Server (" + suffix + ")",
                                       silent);
  }
  if (HasSwitch(args, "uninstall")) return vq::standin::UninstallService(serviceName, silent);
  if (HasSwitch(args, "service")) return RunService(serviceName);
  std::cerr << "usage: VelquinSrv[-CODE].exe -install [-silent] | -uninstall [-silent] | -service\n";
  return 2;
}
