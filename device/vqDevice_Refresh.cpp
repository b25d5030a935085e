// TqxDeviceInfo.Refresh, the hardware id and the last public address file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>

#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"
#include "gateway/vqGateConst.h"
#include "vqDevice.h"
#include "vqDevice_Internal.h"
#include "vqSysInfo.h"
#include "vqWin.Sessions.h"
#include "vqWin.WMI.h"

namespace {

// Window in milliseconds during which TqxDeviceInfo::Refresh restores the stored code form instead
// of querying again.
constexpr int64_t kDeviceCacheMs = 10000;
constexpr const char* kHardwareIdName = "zrkHardware.id";

// Guards gHardwareId, which holds the id for the process until ClearHardwareIdCache empties it.
std::mutex gHardwareIdLock;
std::string gHardwareId;

std::optional<std::string> ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  // Returns nullopt when the file cannot be opened or a read fails; an empty file gives an empty
  // string, not nullopt.
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Writes through a temporary file in the same folder and renames it over the target, so a
// reader never sees half a file. Errors are ignored, as the callers want.
void WriteFileAtomic(const std::string& fileName, const std::string& text) {
  try {
    std::filesystem::path target(fileName);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    // The process id in the temporary name keeps two processes from writing into the same
    // temporary file.
    std::string temp = fileName + ".tmp" + std::to_string(getpid());
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) return;
      out << text;
      out.flush();
      if (!out) {
        std::filesystem::remove(temp, ec);
        return;
      }
    }
    // The error_code overload does not throw. If the rename fails, the temporary file is removed
    // and the target is left as it was.
    std::filesystem::rename(temp, target, ec);
    if (ec) std::filesystem::remove(temp, ec);
  } catch (...) {
  }
}

std::string LegacyHardwareIDFileName() { return GetWindowsFolder() + "velquin32/" + kHardwareIdName; }

// Looks for a stored id, moving one found in the legacy folder to the main one.
std::string StoredHardwareId() {
  // The main file is tried first, then the legacy one.
  std::string main = HardwareIDFileName();
  std::string found = main;
  std::error_code ec;
  if (!std::filesystem::exists(found, ec)) {
    found = LegacyHardwareIDFileName();
    if (!std::filesystem::exists(found, ec)) return {};
  }
  auto text = ReadWholeFile(found);
  if (!text) return {};
  std::string id = vq::Trim(*text);
  // Paths are compared in lower case. A legacy file is deleted before the id is written to the
  // main folder, and an empty id is not written.
  if (vq::AsciiLower(found) != vq::AsciiLower(main)) {
    DeleteFileForced(found);
    if (!id.empty()) WriteFileAtomic(main, id);
  }
  return id;
}

// The hardware facts the id is made of, in query order; empty when the machine has no wired
// adapter that the first query can see.
std::string HardwareSourceText() {
  // The id is a CRC of these values joined in this order, so changing a query, a column or the
  // order changes the id of any machine that has no stored file.
  static const char* const kQueries[] = {
      "SELECT MACAddress, Manufacturer FROM Win32_NetworkAdapter WHERE AdapterTypeId = 0",
      "SELECT Manufacturer,Version,SerialNumber,ReleaseDate,SMBIOSBIOSVersion,SMBIOSMajorVersion,"
      "SMBIOSMinorVersion FROM Win32_BIOS",
      "SELECT Description,Manufacturer,Name,ProcessorId,UniqueId FROM Win32_Processor",
      "SELECT Manufacturer,Version,SerialNumber,Product FROM Win32_BaseBoard",
  };
  std::string source;
  try {
    for (size_t q = 0; q < std::size(kQueries); ++q) {
      TRtcRecord rec;
      int count = 0;
      if (!WMIQueryToRecord(rec, count, kQueries[q])) continue;
      // Only an empty result from the first query stops the loop and leaves source empty; a query
      // that fails later is skipped.
      if (q == 0 && rec.FieldCount() == 0) break;
      for (size_t f = 0; f < rec.FieldCount(); ++f) {
        const std::string& name = rec.FieldName(f);
        // DeviceId columns are left out, and only row 0 of each query is used.
        if (vq::AsciiUpper(name) == "DEVICEID") continue;
        const TRtcArray& values = rec.asArray(name);
        if (!values.isNull(0)) source += values.asText(0);
      }
    }
  } catch (...) {
  }
  return source;
}

}  // namespace

std::string HardwareIDFileName() { return GetWindowsFolder() + "velquin/" + kHardwareIdName; }

std::string GetHardwareID() {
  // The lock is held through the whole computation, so first calls on several threads produce one
  // id. The order of sources is memory, then file, then hardware, then random.
  std::lock_guard<std::mutex> lock(gHardwareIdLock);
  try {
    if (!gHardwareId.empty()) return gHardwareId;
    gHardwareId = StoredHardwareId();
    if (!gHardwareId.empty()) return gHardwareId;
    std::string source = HardwareSourceText();
    if (source.empty()) {
      std::random_device seed;
      std::mt19937 gen(seed());
      // The random fallback is the computer name plus a number from 0 to 65534. It is saved below,
      // so later runs read the same id back from the file.
      source = vq::ComputerNameOr("PC") + "-" + std::to_string(std::uniform_int_distribution<int>(0, 65534)(gen));
    }
    char digits[9];
    // For example, a CRC of 0x1A2B is written as "00001A2B": eight uppercase hex digits plus the
    // terminating NUL fill digits[9].
    std::snprintf(digits, sizeof digits, "%08X", CRC32Str(source));
    gHardwareId = digits;
    WriteFileAtomic(HardwareIDFileName(), gHardwareId);
  } catch (...) {
  }
  // If anything throws, whatever gHardwareId holds is returned, which may be empty.
  return gHardwareId;
}

namespace vq::detail {

void ClearHardwareIdCache() {
  std::lock_guard<std::mutex> lock(gHardwareIdLock);
  // The next GetHardwareID call reads the file again.
  gHardwareId.clear();
}

void WriteLastInternetIP(const std::string& address) {
  try {
    WriteFileAtomic(GetAppDataFolder() + "LastInternetIP.log", address);
  } catch (...) {
  }
}

std::string ReadLastInternetIP() {
  try {
    // A missing file reads as an empty address.
    return ReadWholeFile(GetAppDataFolder() + "LastInternetIP.log").value_or("");
  } catch (...) {
    return {};
  }
}

}  // namespace vq::detail

void TqxDeviceInfo::Refresh(bool Force) {
  try {
    if (!vq::DeviceRefreshStarted()) {
      StartDeviceRefresh();
      return;
    }
    auto cache = vq::detail::DeviceCache();
    // Uses the same cache scheme as the adapter list, with the 10000 ms window.
    if (!cache.Code.empty() && !Force && vq::DeviceClockMs() - cache.Stamp < kDeviceCacheMs) {
      if (AsCode() != cache.Code) SetAsCode(cache.Code);
      return;
    }
    FullRefresh();
  } catch (...) {
  }
}

void TqxDeviceInfo::FullRefresh() {
  vq::detail::StampDeviceCache(vq::DeviceClockMs());
  // The last public address is read from the file only when none is known yet.
  if (FIPRemote.empty()) FIPRemote = vq::detail::ReadLastInternetIP();
  SetName(vq::ComputerNameOr("PC"));
  SetDescription(vq::ComputerDescription());
  SetOS(DeviceOSOfPlatform());
  SetOSType(DeviceOSTypeOfPlatform());
  SetOSName(GetOSCaption());
  std::string version, build;
  vq::KernelVersion(version, build);
  SetOSBuild(build);
  SetOSVersion(version);
  SetOSServicePack("");  // Linux has no service packs
  SetHardwareID(GetHardwareID());

  std::string user;
  try {
    // If the session lookup throws, the process user is used instead, and "SYSTEM" when that is
    // empty.
    user = GetSessionUserName(GetActiveConsoleSessionID());
  } catch (...) {
    user = vq::ProcessUserName();
    if (user.empty()) user = "SYSTEM";
  }
  SetUserName(user);
  SetUserCaption(vq::UserFullName(user));
  FOSSessionID = vq::ProcessSessionId();
  std::string domain, owner;
  // The explorer user replaces both name and domain; without one, the domain is FName.
  if (GetExplorerUser(FOSSessionID, domain, owner)) {
    SetUserDomain(domain);
    SetUserName(owner);
  } else {
    SetUserDomain(FName);
  }
  FConsole = !vq::SysInfo()->RdpSwitch();
  // A system user becomes "Rdp" in a remote session and "Console" on a server console; any other
  // user on a server console also becomes "Console".
  if (vq::AsciiLower(FUserName) == "system") {
    if (!FConsole) SetUserName("Rdp");
    else if (IsServer()) SetUserName("Console");
  } else if (FConsole && IsServer()) {
    SetUserName("Console");
  }
  RefreshLocalIP();
  SetTyp(IsServer() ? qxudtServer : (vq::HasSystemBattery() ? qxudtLaptop : qxudtPC));
  vq::detail::StampDeviceCache(vq::DeviceClockMs());
  StoreAsCode();
}
