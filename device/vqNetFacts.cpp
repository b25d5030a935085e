/*
 * Builds TNetInterface records from /sys/class/net through a TSysInfo: index, type, flags, state,
 * MAC, wireless and physical flags, and the maker and product of the hardware behind each
 * interface. Names come from a pci.ids or usb.ids text when one of three folders holds one, then
 * from a small built-in maker table, then from the raw id or the driver. Interfaces are sorted by
 * index before addresses and default gateways from TSysInfo are attached by interface name.
 * Ipv4Mask turns a prefix length into a dotted mask.
 */
#include "vqNetFacts.h"

#include <net/if.h>

#include <algorithm>
#include <sstream>

namespace vq {

namespace {

// Makers of network hardware seen most often, for machines without pci.ids.
struct TKnownVendor {
  // Lowercase four-digit hex, the form StripHex returns, so the lookup can compare strings
  // directly.
  const char* Id;
  const char* Name;
};
constexpr TKnownVendor kKnownVendors[] = {
    {"8086", "Intel Corporation"},     {"10ec", "Realtek Semiconductor Co., Ltd."},
    {"14e4", "Broadcom Inc."},         {"168c", "Qualcomm Atheros"},
    {"1af4", "Red Hat, Inc."},         {"15ad", "VMware"},
    {"15b3", "Mellanox Technologies"}, {"11ab", "Marvell Technology Group Ltd."},
    {"1d6a", "Aquantia Corp."},        {"14c3", "MEDIATEK Corp."},
    {"0bda", "Realtek Semiconductor Corp."}, {"1022", "Advanced Micro Devices, Inc. [AMD]"},
};

std::string StripHex(std::string id) {
  // " 0x10EC" gives "10ec" and "abc" gives "0abc"; ids longer than four digits are kept whole.
  id = AsciiLower(TrimText(id));
  if (id.rfind("0x", 0) == 0) id.erase(0, 2);
  while (id.size() < 4) id.insert(id.begin(), '0');
  return id;
}

std::optional<std::string> IdsFile(const TSysInfo& info, const std::string& bus) {
  std::string file = bus == "usb" ? "usb.ids" : "pci.ids";
  // The first folder that holds the file wins.
  for (std::string dir : {"/usr/share/misc/", "/usr/share/hwdata/", "/usr/share/pci.ids.d/"}) {
    if (auto text = info.ReadText(dir + file)) return text;
  }
  return std::nullopt;
}

// Looks a maker (and, when deviceId is given, its product) up in a pci.ids/usb.ids text.
std::string LookupIds(const std::string& text, const std::string& vendorId, const std::string* deviceId) {
  std::istringstream in(text);
  std::string line;
  bool inVendor = false;
  while (std::getline(in, line)) {
    // Maker lines start at column 0 with four hex digits, and their products follow as lines
    // indented by one tab. Lines with two tabs are skipped.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      // The next maker line after the matched one ends the search, so a product is looked for only
      // inside its maker's block.
      if (inVendor) return {};
      if (line.size() > 6 && AsciiLower(line.substr(0, 4)) == vendorId) {
        // "abcd  Name" gives substr(4) "  Name", trimmed to "Name". The size check requires text
        // after the id.
        if (!deviceId) return TrimText(line.substr(4));
        inVendor = true;
      }
      continue;
    }
    if (inVendor && line.size() > 7 && line[1] != '\t' && AsciiLower(line.substr(1, 4)) == *deviceId)
      return TrimText(line.substr(5));
  }
  return {};
}

uint32_t ParseHex(const std::string& text) {
  try {
    // Reads base 16; empty or non-hex text gives 0.
    return static_cast<uint32_t>(std::stoul(TrimText(text), nullptr, 16));
  } catch (...) {
    return 0;
  }
}

int ParseInt(const std::string& text) {
  try {
    return std::stoi(TrimText(text));
  } catch (...) {
    return 0;
  }
}

// The maker and product of the device behind an interface. PCI devices carry "vendor" and
// "device" files, virtio devices a "vendor" file with their parent PCI device above them, USB
// interfaces a PRODUCT=vendor/product/revision line in the parent's uevent.
void ReadHardware(const TSysInfo& info, const std::string& dev, TNetInterface& nic) {
  std::string driver = info.KeyValue(dev + "/uevent", "DRIVER");
  std::string bus, vendorId, deviceId;
  // The device folder is checked first, then its parent. At each level a PCI vendor file is tried
  // before a USB PRODUCT line, and the first hit ends the search.
  for (const std::string& dir : {dev, dev + "/.."}) {
    std::string v = info.ReadLine(dir + "/vendor");
    if (!v.empty()) {
      bus = "pci";
      vendorId = StripHex(v);
      deviceId = StripHex(info.ReadLine(dir + "/device"));
      // A virtio device numbers its kind, not a PCI product; the parent names the product.
      std::string parentDevice = info.ReadLine(dir + "/../device");
      // The parent's device id is used only when the vendor file was found on the device itself
      // and the parent also has one.
      if (dir == dev && info.Exists(dev + "/../vendor") && !parentDevice.empty())
        deviceId = StripHex(parentDevice);
      break;
    }
    std::string product = info.KeyValue(dir + "/uevent", "PRODUCT");
    auto parts = SplitText(product, '/');
    if (parts.size() >= 2) {
      bus = "usb";
      vendorId = StripHex(parts[0]);
      deviceId = StripHex(parts[1]);
      break;
    }
  }
  if (!vendorId.empty()) {
    nic.Vendor = VendorName(info, bus, vendorId);
    // A maker that no source names is shown as "0x" plus its id.
    if (nic.Vendor.empty()) nic.Vendor = "0x" + vendorId;
    if (auto ids = IdsFile(info, bus)) nic.Product = LookupIds(*ids, vendorId, &deviceId);
  }
  if (nic.Product.empty()) nic.Product = driver;
}

}  // namespace

std::string Ipv4Mask(int prefixLen) {
  prefixLen = std::clamp(prefixLen, 0, 32);
  uint32_t mask = prefixLen == 0 ? 0 : 0xffffffffu << (32 - prefixLen);
  return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xff) + "." +
         std::to_string((mask >> 8) & 0xff) + "." + std::to_string(mask & 0xff);
}

std::string VendorName(const TSysInfo& info, const std::string& bus, const std::string& vendorId) {
  if (auto ids = IdsFile(info, bus)) {
    std::string name = LookupIds(*ids, vendorId, nullptr);
    if (!name.empty()) return name;
  }
  for (const auto& v : kKnownVendors)
    if (vendorId == v.Id) return v.Name;
  return {};
}

std::vector<TNetInterface> ReadNetInterfaces(const TSysInfo& info) {
  std::vector<TNetInterface> result;
  for (const auto& name : info.ListDir("/sys/class/net")) {
    std::string dir = "/sys/class/net/" + name;
    if (!info.Exists(dir + "/ifindex")) continue;  // bonding_masters and other plain files
    TNetInterface nic;
    nic.Name = name;
    nic.Index = ParseInt(info.ReadLine(dir + "/ifindex"));
    nic.Type = ParseInt(info.ReadLine(dir + "/type"));
    nic.Flags = ParseHex(info.ReadLine(dir + "/flags"));
    nic.OperState = info.ReadLine(dir + "/operstate");
    std::string mac = AsciiUpper(info.ReadLine(dir + "/address"));
    // Seventeen characters are six colon-separated bytes; an all-zero address leaves Mac empty.
    if (mac.size() == 17 && mac != "00:00:00:00:00:00") nic.Mac = mac;
    nic.Wireless = info.Exists(dir + "/wireless") || info.Exists(dir + "/phy80211");
    nic.Physical = info.Exists(dir + "/device");
    if (nic.Physical) ReadHardware(info, dir + "/device", nic);
    // Product falls back from the hardware product to the DEVTYPE key and then to the interface
    // name.
    if (nic.Product.empty()) nic.Product = info.KeyValue(dir + "/uevent", "DEVTYPE");
    if (nic.Product.empty()) nic.Product = name;
    result.push_back(std::move(nic));
  }
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
  for (const auto& addr : info.Addresses()) {
    // Addresses are matched by name, so an address whose interface is not in the list is dropped.
    for (auto& nic : result) {
      if (nic.Name != addr.Interface) continue;
      auto& list = addr.IPv6 ? nic.IPv6 : nic.IPv4;
      // IPv6 scope suffixes ("fe80::1%eth0") belong to the interface, not the address.
      TIfAddress a = addr;
      a.Address = a.Address.substr(0, a.Address.find('%'));
      list.push_back(a);
    }
  }
  auto routes = info.DefaultRoutes();
  // IPv4 gateways are attached before IPv6 ones, and a gateway already in an interface's list is
  // not added twice.
  for (bool v6 : {false, true}) {
    for (const auto& r : routes) {
      if (r.IPv6 != v6) continue;
      for (auto& nic : result)
        if (nic.Name == r.Interface &&
            std::find(nic.Gateways.begin(), nic.Gateways.end(), r.Gateway) == nic.Gateways.end())
          nic.Gateways.push_back(r.Gateway);
    }
  }
  return result;
}

}  // namespace vq
