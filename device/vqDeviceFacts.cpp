/*
 * Reads the machine facts behind the device description through vq::SysInfo(): the platform, the
 * OS caption, the local address, the graphical-session owner, the kernel version, account names
 * and batteries. Only the OS caption is cached, in gCaption under gCaptionLock, until
 * ClearCaptionCache; the other routines read afresh on each call. The caption, address and session
 * routines catch every error and turn it into "?", an empty string or false.
 */
#include "vqDeviceFacts.h"

#include <mutex>

#include "vqSessionSource.h"
#include "vqSysInfo.h"
#include "vqWin.Sessions.h"
#include "vqWql.h"

namespace {

std::mutex gCaptionLock;
std::string gCaption;

// Cuts the host name at its first point, so "build7.lan.example" gives "build7"; a name without a
// point comes back whole, and no host name gives an empty string.
std::string ShortHostName(const vq::TSysInfo& info) {
  auto host = info.HostName();
  if (!host) return {};
  return host->substr(0, host->find('.'));
}

}  // namespace

TDeviceOS DeviceOSOfPlatform() {
  std::string m = vq::SysInfo()->Machine();
  if (m == "x86_64" || m == "aarch64" || m == "arm64") return qxosLinux64;
  // "armv" is tested as a prefix, so "armv7l" gives qxosLinux32; any machine name not listed gives
  // qxosUnknown.
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686" || m.rfind("armv", 0) == 0) return qxosLinux32;
  return qxosUnknown;
}

TDeviceOSType DeviceOSTypeOfPlatform() { return qxostLinux; }

std::string GetOSCaption() {
  std::lock_guard<std::mutex> lock(gCaptionLock);
  // A cached "?" counts as a result, so a failed lookup is not repeated; an empty caption, with no
  // Caption column, is not cached and is queried again.
  if (!gCaption.empty()) return gCaption;
  std::string caption;
  try {
    auto rows = vq::RunWql("SELECT * FROM Win32_OperatingSystem", *vq::SysInfo());
    if (!rows) throw std::runtime_error("query failed");
    if (!rows->empty())
      for (const auto& [name, value] : rows->front())
        if (name == "Caption") caption = value.AsText();
  } catch (...) {
    caption.assign(1, '?');  // assigning the literal trips a false -Wrestrict of g++ 12
  }
  gCaption = caption;
  return caption;
}

std::string GetLocalIPAddress() {
  try {
    auto info = vq::SysInfo();
    auto host = info->HostName();
    if (!host) return {};
    return info->ResolveIPv4(*host).value_or("");
  } catch (...) {
    return {};
  }
}

bool GetExplorerUser(uint32_t SessionId, std::string& Domain, std::string& User) {
  try {
    if (!InitSessionLibs()) return false;
    auto info = vq::SysInfo();
    if (SessionId == 0) SessionId = vq::CurrentSessionId(*info);
    for (const auto& s : vq::ListSessions(*info)) {
      // The first graphical session of that number with a named user wins; Domain and User stay
      // untouched when none matches.
      if (s.Id != SessionId || !s.Graphical || s.UserName.empty()) continue;
      Domain = vq::AsciiUpper(ShortHostName(*info));
      User = s.UserName;
      return true;
    }
  } catch (...) {
  }
  return false;
}

namespace vq {

std::string ComputerNameOr(const std::string& fallback) {
  std::string name = ShortHostName(*SysInfo());
  return name.empty() ? fallback : name;
}

std::string ComputerDescription() { return SysInfo()->KeyValue("/etc/machine-info", "PRETTY_HOSTNAME"); }

void KernelVersion(std::string& version, std::string& build) {
  std::string release = SysInfo()->KernelRelease();
  // The release is cut at its first character that is not a digit or point: "6.1.76-1-amd64"
  // becomes "6.1.76", which gives version "6.1" and build "76"; "6" alone gives version "6" and an
  // empty build.
  auto parts = SplitText(release.substr(0, release.find_first_not_of("0123456789.")), '.');
  version = parts.size() >= 2 ? parts[0] + "." + parts[1] : (parts.empty() ? "" : parts[0]);
  build = parts.size() >= 3 ? parts[2] : "";
}

std::string UserFullName(const std::string& userName) {
  auto info = SysInfo();
  auto entry = info->UserByName(userName);
  // Retried in lower case, so "Admin" can be found as "admin".
  if (!entry) entry = info->UserByName(AsciiLower(userName));
  if (!entry) return {};
  return TrimText(entry->Gecos.substr(0, entry->Gecos.find(',')));
}

std::string ProcessUserName() {
  auto info = SysInfo();
  auto entry = info->UserById(info->ProcessUid());
  return entry ? entry->Name : "";
}

bool HasSystemBattery() {
  auto info = SysInfo();
  for (const auto& name : info->ListDir("/sys/class/power_supply")) {
    std::string dir = "/sys/class/power_supply/" + name;
    // Peripherals (mice, headsets) report their batteries with scope "Device".
    if (info->ReadLine(dir + "/type") == "Battery" && info->ReadLine(dir + "/scope") != "Device") return true;
  }
  return false;
}

uint32_t ProcessSessionId() { return CurrentSessionId(*SysInfo()); }

void ClearCaptionCache() {
  std::lock_guard<std::mutex> lock(gCaptionLock);
  gCaption.clear();
}

}  // namespace vq
