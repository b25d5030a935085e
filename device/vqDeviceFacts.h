#pragma once
// The machine facts that the device description is made of, and the unit routines of vqDevice
// that need no object model: platform of this machine, operating system caption, local address,
// the owner of the graphical session. All of them read through the system-information source
// (vqSysInfo.h) and never raise.
#include <cstdint>
#include <string>

#include "model/vqDeviceKinds.h"

// qxosLinux64 for x86_64 and aarch64 kernels, qxosLinux32 for 32-bit Intel and ARM ones.
TDeviceOS DeviceOSOfPlatform();
TDeviceOSType DeviceOSTypeOfPlatform();
// The caption of os-release, looked up once per process; "?" when the lookup failed.
std::string GetOSCaption();
// The first IPv4 address the host name resolves to; empty when it resolves to none.
std::string GetLocalIPAddress();
// The owner of the graphical session with that number (0: the session of this process).
// Domain is the computer name, as for a local account on Windows.
bool GetExplorerUser(uint32_t SessionId, std::string& Domain, std::string& User);

namespace vq {

// The host name up to its first point; the fallback when the system gives none.
std::string ComputerNameOr(const std::string& fallback);
// PRETTY_HOSTNAME of /etc/machine-info; empty when unset.
std::string ComputerDescription();
// Kernel version: "6.1" and the patch level "76" of "6.1.76-1-amd64".
void KernelVersion(std::string& version, std::string& build);
// The full name of an account: the first field of its GECOS entry, trimmed.
std::string UserFullName(const std::string& userName);
// The account this process runs as; empty when it cannot be read.
std::string ProcessUserName();
// A battery that powers the system (not a mouse or a phone) exists.
bool HasSystemBattery();
// The session number of this process.
uint32_t ProcessSessionId();
// Forgets the cached caption (unit end; tests between fixture machines).
void ClearCaptionCache();

}  // namespace vq
