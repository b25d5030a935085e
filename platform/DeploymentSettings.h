#pragma once
// The deployment settings, read from one place by every part that needs them.
//
// Layers, later ones overriding earlier ones key by key:
//   1. built-in defaults (demo values, below);
//   2. <root>/etc/velquin/setup.conf;
//   3. the file named by the environment variable VELQUIN_SETUP_CONFIG (taken as given).
// Both files are INI files (comments on lines of their own, starting with ";" or "#"):
//
//   [gateway]
//   host=127.0.0.1        account gateway host
//   port1=27400           first gateway port
//   port2=8080            second gateway port
//   gate_file=vq          gate file name of the gateway URLs
//   key_seed=V27**Q80     key seed shared with the gateway
//   [files]
//   settings_key=vl2026qn key of the local enciphered files
//   legacy_key=zrkclient  key of the legacy client files (read only)
//   [vendor]
//   web_host=127.0.0.1:27410  vendor web server, host[:port]
//   public_key=RWQ...         minisign public key (base64 line) of downloaded programs
//
// Section and key names are compared without case.
// A value that is empty or malformed (port outside 1..65535, host with characters outside a
// host name or address) is ignored with a note in Problems; the earlier layer's value stays.
// Reading is thread-safe: Current() hands out an immutable snapshot; Reload() replaces it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vq {

struct TDeploymentSettings {
  std::string GatewayHost = "127.0.0.1";
  uint16_t GatewayPort1 = 27400;
  uint16_t GatewayPort2 = 8080;
  std::string GateFileName = "vq";
  std::string KeySeed = "V27**Q80";
  std::string SettingsKey = "vl2026qn";
  std::string LegacyKey = "zrkclient";
  std::string VendorWebHost = "127.0.0.1:27410";
  // Empty: no vendor key, so no downloaded program verifies.
  std::string VendorPublicKey;
  // Files read, in order, and what was wrong with them.
  std::vector<std::string> SourceFiles;
  std::vector<std::string> Problems;
};

// INI section and key names.
namespace settings_keys {
inline constexpr const char* GatewaySection = "gateway";
inline constexpr const char* GatewayHost = "host";
inline constexpr const char* GatewayPort1 = "port1";
inline constexpr const char* GatewayPort2 = "port2";
inline constexpr const char* GateFileName = "gate_file";
inline constexpr const char* KeySeed = "key_seed";
inline constexpr const char* FilesSection = "files";
inline constexpr const char* SettingsKey = "settings_key";
inline constexpr const char* LegacyKey = "legacy_key";
inline constexpr const char* VendorSection = "vendor";
inline constexpr const char* VendorWebHost = "web_host";
inline constexpr const char* VendorPublicKey = "public_key";
}  // namespace settings_keys

// Environment variable naming the last settings file.
inline constexpr const char* SetupConfigVariable = "VELQUIN_SETUP_CONFIG";

class DeploymentSettings {
 public:
  // The current snapshot; read on first use. Safe from any thread.
  static std::shared_ptr<const TDeploymentSettings> Current();
  // Reads every layer again (after the files or VELQUIN_ROOT changed) and returns the result.
  static std::shared_ptr<const TDeploymentSettings> Reload();
  // The layers applied to the defaults without touching the current snapshot.
  static TDeploymentSettings Load();
  // <root>/etc/velquin/setup.conf
  static std::string SystemFileName();
  // Applies one INI text over `settings`; false when it is no valid INI text.
  static bool ApplyIni(const std::string& iniText, const std::string& origin, TDeploymentSettings& settings);
};

}  // namespace vq
