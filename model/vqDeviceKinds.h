#pragma once
// The platform enumerations of a device description. They sit with the object model because
// the device objects carry them; the device layer above fills them in from the machine.
#include <cstdint>

enum TDeviceOS : int {
  qxosUnknown,
  qxosWin32,
  qxosWin64,
  qxosMacOS32,
  qxosMacOS64,
  qxosIOS32,
  qxosIOS64,
  qxosAndroid32,
  qxosAndroid64,
  qxosWinRT32,
  qxosWinRT64,
  qxosLinux32,
  qxosLinux64,
  qxosArmLinux32,
  qxosArmLinux64
};

enum TDeviceOSType : int { qxostUnknown, qxostAndroid, qxostIOS, qxostLinux, qxostMac, qxostWindows, qxostWindowsRT };

enum TDeviceType : int { qxudtUnknown, qxudtSBC, qxudtPhone, qxudtTablet, qxudtLaptop, qxudtPC, qxudtServer, qxudtBrowser };

// "64 bit", "32 bit", or "" where the system does not say (ARM Linux included).
inline const char* DeviceOSArchitecture(TDeviceOS os) {
  switch (os) {
    case qxosWin64:
    case qxosMacOS64:
    case qxosIOS64:
    case qxosAndroid64:
    case qxosWinRT64:
    case qxosLinux64:
      return "64 bit";
    case qxosWin32:
    case qxosMacOS32:
    case qxosIOS32:
    case qxosAndroid32:
    case qxosWinRT32:
    case qxosLinux32:
      return "32 bit";
    default:
      return "";
  }
}
