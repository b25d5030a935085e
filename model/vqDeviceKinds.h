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
