#pragma once
// The WMI classes this program asks for, answered from the system-information root:
// Win32_NetworkAdapter, Win32_NetworkAdapterConfiguration, Win32_BIOS, Win32_Processor,
// Win32_BaseBoard and Win32_OperatingSystem. Each object lists every property of its class in
// a fixed order; a property the machine does not tell is null.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vqSysInfo.h"
#include "vqWmiTypes.h"

namespace vq {

// The objects of a class (name compared without case); nullopt for a class this layer does
// not know, which makes the query fail as WMI does for an invalid class.
std::optional<std::vector<TWmiObject>> WmiClassObjects(std::string_view className, const TSysInfo& info);

// The property names of a class in their order; nullopt for an unknown class.
std::optional<std::vector<std::string>> WmiClassProperties(std::string_view className);

// The operating system caption: PRETTY_NAME of os-release, else NAME and VERSION, else
// "Linux"; empty only when the root has no /etc/os-release, /usr/lib/os-release nor a kernel.
std::string OsReleaseCaption(const TSysInfo& info);

}  // namespace vq
