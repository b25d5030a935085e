#pragma once
// The network interfaces of this machine as /sys/class/net, the address list, the routing
// table and resolv.conf describe them, read under the system-information root.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vqSysInfo.h"

namespace vq {

struct TNetInterface {
  std::string Name;       // "eth0": the connection name
  int Index = 0;          // ifindex
  int Type = 0;           // ARPHRD type (1 Ethernet, 772 loopback)
  uint32_t Flags = 0;     // IFF_* flags
  std::string OperState;  // "up", "down", "dormant", "unknown", ...
  std::string Mac;        // "00:1A:2B:3C:4D:5E", empty when the interface has none
  bool Physical = false;  // backed by a device (PCI, USB, virtio), not purely virtual
  bool Wireless = false;
  std::string Vendor;     // maker name, or its id when no name is known
  std::string Product;    // product name, else driver, else the interface kind
  std::vector<TIfAddress> IPv4;
  std::vector<TIfAddress> IPv6;
  std::vector<std::string> Gateways;  // IPv4 first, then IPv6
};

// Every interface, ordered by index.
std::vector<TNetInterface> ReadNetInterfaces(const TSysInfo& info);

// "255.255.255.0" for 24.
std::string Ipv4Mask(int prefixLen);

// The name of a PCI or USB maker id (lower-case hex, no "0x"), from pci.ids or usb.ids under
// the root, else a short built-in list of network makers; empty when unknown.
std::string VendorName(const TSysInfo& info, const std::string& bus, const std::string& vendorId);

}  // namespace vq
