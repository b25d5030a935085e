/*
 * Builds the objects of six WMI classes from files under the system-information root (sysfs,
 * procfs, os-release), the network facts and CPUID. A static table pairs each class name with its
 * property list and a reader function, and FindClass looks a name up without regard to case.
 * WmiClassObjects runs the reader, while WmiClassProperties returns the list that RunWql uses to
 * validate a query. The table and each reader must therefore use the same names, in the same
 * order: RunWql checks names against the table but returns the reader's pairs.
 */
#include "vqWmiProviders.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "vqNetFacts.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vq {

namespace {

// These mirror the kernel's IFF_UP, IFF_LOOPBACK and IFF_RUNNING flag bits and its ARPHRD_ETHER
// and ARPHRD_LOOPBACK link types.
constexpr uint32_t kIffUp = 0x1;
constexpr uint32_t kIffLoopback = 0x8;
constexpr uint32_t kIffRunning = 0x40;
constexpr int kArphrdEther = 1;
constexpr int kArphrdLoopback = 772;

using TReader = std::function<std::vector<TWmiObject>(const TSysInfo&)>;

// Properties is the schema used for name checks even when Read yields no objects.
struct TWmiClassDef {
  const char* Name;
  std::vector<std::string> Properties;
  TReader Read;
};

// NetConnectionStatus of WMI from the interface state: 0 disconnected (administratively
// down), 1 connecting, 2 connected, 4 hardware not present, 7 media disconnected,
// 8 authenticating (dormant: waiting for 802.1X or Wi-Fi association).
int64_t ConnectionStatus(const TNetInterface& nic) {
  // An interface that is administratively down reports 0 whatever its operational state says.
  if (!(nic.Flags & kIffUp)) return 0;
  const std::string& s = nic.OperState;
  if (s == "up") return 2;
  // "unknown" is reported by drivers that do not track link state; in that case IFF_RUNNING
  // decides between connected and media disconnected.
  if (s == "unknown") return (nic.Flags & kIffRunning) ? 2 : 7;
  if (s == "dormant") return 8;
  if (s == "notpresent") return 4;
  if (s == "testing") return 1;
  // "down", "lowerlayerdown" and any unrecognised state all count as media disconnected.
  return 7;
}

// Either the loopback link type or the loopback flag is enough to exclude an interface from both
// network classes.
bool IsLoopback(const TNetInterface& nic) { return nic.Type == kArphrdLoopback || (nic.Flags & kIffLoopback); }

std::vector<TWmiObject> NetworkAdapters(const TSysInfo& info) {
  std::vector<TWmiObject> rows;
  for (const auto& nic : ReadNetInterfaces(info)) {
    if (IsLoopback(nic)) continue;
    // Type 0 is "Ethernet 802.3", which Windows reports for wired and wireless cards alike;
    // purely virtual interfaces (bridges, veth, tunnels) have no adapter type.
    TWmiValue adapterType = nic.Type == kArphrdEther && nic.Physical ? TWmiValue::Of(0) : TWmiValue::Null();
    rows.push_back({
        {"AdapterTypeId", adapterType},
        {"DeviceID", TWmiValue::OfText(std::to_string(nic.Index))},
        {"Index", TWmiValue::Of(nic.Index)},
        {"InterfaceIndex", TWmiValue::Of(nic.Index)},
        {"MACAddress", TWmiValue::OfTextOrNull(nic.Mac)},
        {"Manufacturer", TWmiValue::OfTextOrNull(nic.Vendor)},
        {"Name", TWmiValue::OfTextOrNull(nic.Product)},
        {"NetConnectionID", TWmiValue::OfText(nic.Name)},
        {"NetConnectionStatus", TWmiValue::Of(ConnectionStatus(nic))},
        {"NetEnabled", TWmiValue::OfBool(nic.Flags & kIffUp)},
        {"PhysicalAdapter", TWmiValue::OfBool(nic.Physical)},
        {"ProductName", TWmiValue::OfTextOrNull(nic.Product)},
    });
  }
  return rows;
}

std::vector<TWmiObject> NetworkConfigurations(const TSysInfo& info) {
  std::vector<TWmiObject> rows;
  // The DNS server list is read once for the machine, not once per interface.
  auto dns = info.DnsServers();
  for (const auto& nic : ReadNetInterfaces(info)) {
    // An interface without addresses has no IP configuration to describe.
    if (IsLoopback(nic) || (nic.IPv4.empty() && nic.IPv6.empty())) continue;
    std::vector<std::string> addresses, subnets;
    for (const auto& a : nic.IPv4) {
      addresses.push_back(a.Address);
      // IPv4 prefixes become masks through Ipv4Mask, while IPv6 prefixes stay as their decimal
      // length. The subnet list stays parallel to the address list, with IPv4 entries first.
      subnets.push_back(Ipv4Mask(a.PrefixLen));
    }
    for (const auto& a : nic.IPv6) {
      addresses.push_back(a.Address);
      subnets.push_back(std::to_string(a.PrefixLen));
    }
    // resolv.conf is machine-wide; its servers are those of the adapters that reach out.
    std::vector<std::string> servers = nic.Gateways.empty() ? std::vector<std::string>{} : dns;
    rows.push_back({
        {"DefaultIPGateway", TWmiValue::OfArray(nic.Gateways)},
        {"Description", TWmiValue::OfTextOrNull(nic.Product)},
        {"DNSServerSearchOrder", TWmiValue::OfArray(servers)},
        {"Index", TWmiValue::Of(nic.Index)},
        {"InterfaceIndex", TWmiValue::Of(nic.Index)},
        {"IPAddress", TWmiValue::OfArray(addresses)},
        {"IPEnabled", TWmiValue::OfBool(true)},
        {"IPSubnet", TWmiValue::OfArray(subnets)},
        {"MACAddress", TWmiValue::OfTextOrNull(nic.Mac)},
        {"SettingID", TWmiValue::OfText(nic.Name)},
    });
  }
  return rows;
}

// Reads one line of a DMI attribute; callers pass it through OfTextOrNull, so an empty attribute
// becomes null.
std::string Dmi(const TSysInfo& info, const char* name) { return info.ReadLine(std::string("/sys/class/dmi/id/") + name); }

// "MM/DD/YYYY" of the firmware as a CIM date-time.
TWmiValue CimDate(const std::string& date) {
  auto parts = SplitText(date, '/');
  // Anything other than two, two and four digit parts is passed on unchanged, or as null when
  // empty.
  if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2 || parts[2].size() != 4)
    return TWmiValue::OfTextOrNull(date);
  // The parts are reordered to year, month and day, followed by a zero time and a zero offset.
  return TWmiValue::OfText(parts[2] + parts[0] + parts[1] + "000000.000000+000");
}

// The SMBIOS version from the entry point structure ("_SM_" or "_SM3_" anchor).
std::pair<TWmiValue, TWmiValue> SmbiosVersion(const TSysInfo& info) {
  auto ep = info.ReadText("/sys/firmware/dmi/tables/smbios_entry_point");
  // Each size check ensures the two version bytes exist. The cast to uint8_t makes the number read
  // 0 to 255 even where char is signed.
  if (ep && ep->size() >= 9 && ep->compare(0, 5, "_SM3_") == 0)
    return {TWmiValue::Of(static_cast<uint8_t>((*ep)[7])), TWmiValue::Of(static_cast<uint8_t>((*ep)[8]))};
  if (ep && ep->size() >= 8 && ep->compare(0, 4, "_SM_") == 0)
    return {TWmiValue::Of(static_cast<uint8_t>((*ep)[6])), TWmiValue::Of(static_cast<uint8_t>((*ep)[7]))};
  return {TWmiValue::Null(), TWmiValue::Null()};
}

std::vector<TWmiObject> Bios(const TSysInfo& info) {
  // Without a DMI directory the class has no object at all, instead of one row of nulls.
  if (!info.Exists("/sys/class/dmi/id")) return {};
  auto [major, minor] = SmbiosVersion(info);
  // The version is read once and used for Name, SMBIOSBIOSVersion and Version.
  std::string version = Dmi(info, "bios_version");
  return {{
      {"Manufacturer", TWmiValue::OfTextOrNull(Dmi(info, "bios_vendor"))},
      {"Name", TWmiValue::OfTextOrNull(version)},
      {"ReleaseDate", CimDate(Dmi(info, "bios_date"))},
      {"SerialNumber", TWmiValue::OfTextOrNull(Dmi(info, "product_serial"))},
      {"SMBIOSBIOSVersion", TWmiValue::OfTextOrNull(version)},
      {"SMBIOSMajorVersion", major},
      {"SMBIOSMinorVersion", minor},
      {"Version", TWmiValue::OfTextOrNull(version)},
  }};
}

std::vector<TWmiObject> BaseBoards(const TSysInfo& info) {
  if (!info.Exists("/sys/class/dmi/id")) return {};
  return {{
      {"Manufacturer", TWmiValue::OfTextOrNull(Dmi(info, "board_vendor"))},
      {"Product", TWmiValue::OfTextOrNull(Dmi(info, "board_name"))},
      {"SerialNumber", TWmiValue::OfTextOrNull(Dmi(info, "board_serial"))},
      {"Version", TWmiValue::OfTextOrNull(Dmi(info, "board_version"))},
  }};
}

// The CPUID signature as Windows shows it: EDX then EAX of leaf 1, 16 hex digits. Only the
// processor running this program can be asked, so a fixture root has none.
TWmiValue ProcessorId(const TSysInfo& info) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID is only asked when the root is the live system; __get_cpuid returns false when leaf 1 is
  // unavailable.
  if (info.IsRealRoot() && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    char buf[17];
    // The result is two 8-digit upper-case hex words, EDX first; buf holds the 16 digits plus the
    // terminator.
    snprintf(buf, sizeof buf, "%08X%08X", edx, eax);
    return TWmiValue::OfText(buf);
  }
#else
  (void)info;
#endif
  return TWmiValue::Null();
}

std::vector<TWmiObject> Processors(const TSysInfo& info) {
  auto text = info.ReadText("/proc/cpuinfo");
  if (!text) return {};
  // One object per physical package: the first logical processor block of each.
  std::vector<std::map<std::string, std::string>> packages;
  std::vector<std::string> seen;
  std::map<std::string, std::string> block;
  // The two extra newlines close the final block, so it is stored like the others even if the file
  // does not end with a blank line.
  std::istringstream in(*text + "\n\n");
  std::string line;
  while (std::getline(in, line)) {
    if (TrimText(line).empty()) {
      if (!block.empty()) {
        // Blocks without a "physical id" all count as package "0", so such a file yields exactly
        // one object.
        std::string id = block.count("physical id") ? block["physical id"] : "0";
        // Only the first block of each package is kept; later logical processors with the same id
        // are dropped.
        if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
          seen.push_back(id);
          packages.push_back(block);
        }
        block.clear();
      }
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Keys and values are trimmed, lines without a colon are ignored, and a repeated key keeps its
    // last value.
    block[TrimText(line.substr(0, colon))] = TrimText(line.substr(colon + 1));
  }
  std::vector<TWmiObject> rows;
  std::string machine = info.Machine();
  for (size_t i = 0; i < packages.size(); ++i) {
    auto& p = packages[i];
    std::string description = machine;
    if (p.count("cpu family"))
      description += " Family " + p["cpu family"] + " Model " + p["model"] + " Stepping " + p["stepping"];
    // The name falls back from "model name" to "Processor" to "Hardware"; null follows when all
    // three are empty.
    std::string name = p.count("model name") ? p["model name"] : p["Processor"];
    if (name.empty()) name = p["Hardware"];
    auto count = [&](const char* key) {
      try {
        // std::stoll reads the leading digits; a value that does not start with a number throws,
        // and the catch turns that into null.
        return p.count(key) ? TWmiValue::Of(std::stoll(p[key])) : TWmiValue::Null();
      } catch (...) {
        return TWmiValue::Null();
      }
    };
    rows.push_back({
        {"Description", TWmiValue::OfTextOrNull(description)},
        {"DeviceID", TWmiValue::OfText("CPU" + std::to_string(i))},
        {"Manufacturer", TWmiValue::OfTextOrNull(p["vendor_id"])},
        {"Name", TWmiValue::OfTextOrNull(name)},
        {"NumberOfCores", count("cpu cores")},
        {"NumberOfLogicalProcessors", count("siblings")},
        {"ProcessorId", ProcessorId(info)},
        {"UniqueId", TWmiValue::Null()},
    });
  }
  return rows;
}

std::vector<TWmiObject> OperatingSystems(const TSysInfo& info) {
  std::string caption = OsReleaseCaption(info);
  // With no caption (no os-release and no kernel release) the class has no object.
  if (caption.empty()) return {};
  std::string release = info.KernelRelease();
  // "6.1.76-1-amd64": version 6.1.76, build 76.
  std::string numeric = release.substr(0, release.find_first_not_of("0123456789."));
  // A release such as "6.1-x" has only two parts, so BuildNumber becomes null.
  auto parts = SplitText(numeric, '.');
  std::string machine = info.Machine();
  // Any "64" in the machine name (x86_64, aarch64) counts as 64-bit; an empty machine name gives a
  // null architecture.
  bool is64 = machine.find("64") != std::string::npos;
  auto host = info.HostName();
  return {{
      {"BuildNumber", TWmiValue::OfTextOrNull(parts.size() >= 3 ? parts[2] : "")},
      {"Caption", TWmiValue::OfText(caption)},
      {"CSName", TWmiValue::OfTextOrNull(host ? AsciiUpper(host->substr(0, host->find('.'))) : "")},
      {"OSArchitecture", TWmiValue::OfTextOrNull(machine.empty() ? "" : (is64 ? "64-bit" : "32-bit"))},
      {"Version", TWmiValue::OfTextOrNull(numeric)},
  }};
}

const std::vector<TWmiClassDef>& Classes() {
  // Built once on first use; a function-local static is initialised thread-safely.
  static const std::vector<TWmiClassDef> classes = {
      {"Win32_NetworkAdapter",
       {"AdapterTypeId", "DeviceID", "Index", "InterfaceIndex", "MACAddress", "Manufacturer", "Name",
        "NetConnectionID", "NetConnectionStatus", "NetEnabled", "PhysicalAdapter", "ProductName"},
       NetworkAdapters},
      {"Win32_NetworkAdapterConfiguration",
       {"DefaultIPGateway", "Description", "DNSServerSearchOrder", "Index", "InterfaceIndex", "IPAddress",
        "IPEnabled", "IPSubnet", "MACAddress", "SettingID"},
       NetworkConfigurations},
      {"Win32_BIOS",
       {"Manufacturer", "Name", "ReleaseDate", "SerialNumber", "SMBIOSBIOSVersion", "SMBIOSMajorVersion",
        "SMBIOSMinorVersion", "Version"},
       Bios},
      {"Win32_Processor",
       {"Description", "DeviceID", "Manufacturer", "Name", "NumberOfCores", "NumberOfLogicalProcessors",
        "ProcessorId", "UniqueId"},
       Processors},
      {"Win32_BaseBoard", {"Manufacturer", "Product", "SerialNumber", "Version"}, BaseBoards},
      {"Win32_OperatingSystem", {"BuildNumber", "Caption", "CSName", "OSArchitecture", "Version"}, OperatingSystems},
  };
  return classes;
}

const TWmiClassDef* FindClass(std::string_view name) {
  for (const auto& c : Classes())
    if (AsciiUpper(c.Name) == AsciiUpper(name)) return &c;
  return nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> WmiClassProperties(std::string_view className) {
  const TWmiClassDef* c = FindClass(className);
  if (!c) return std::nullopt;
  return c->Properties;
}

std::optional<std::vector<TWmiObject>> WmiClassObjects(std::string_view className, const TSysInfo& info) {
  const TWmiClassDef* c = FindClass(className);
  if (!c) return std::nullopt;
  // An empty vector means a known class with no objects, which is a successful query; nullopt
  // means the class is unknown.
  return c->Read(info);
}

std::string OsReleaseCaption(const TSysInfo& info) {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    // The first file that exists decides. If it has no names the result is "Linux", and the second
    // file is not consulted.
    if (!info.Exists(file)) continue;
    std::string pretty = info.KeyValue(file, "PRETTY_NAME");
    if (!pretty.empty()) return pretty;
    std::string name = info.KeyValue(file, "NAME");
    std::string version = info.KeyValue(file, "VERSION");
    std::string caption = TrimText(name + " " + version);
    return caption.empty() ? "Linux" : caption;
  }
  // "Linux" is returned when neither file exists but a kernel release is known; the result is
  // empty only when both are missing.
  return info.KernelRelease().empty() ? "" : "Linux";
}

}  // namespace vq
