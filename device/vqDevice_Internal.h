#pragma once
// State of unit vqDevice shared between its files.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/RtcValue.h"

namespace vq::detail {

// Reads one key of a record that may come from outside: absent or null keys are skipped, and
// a value of the wrong kind leaves the field as it is instead of ending the whole load.
template <class Assign>
void ReadKey(const TRtcRecord& rec, const char* key, Assign assign) {
  if (rec.isNull(key)) return;
  try {
    assign();
  } catch (const std::exception&) {
  }
}

// The code form of the last full device refresh and its time stamp.
struct TFormCache {
  std::string Code;
  int64_t Stamp = 0;
};
TFormCache DeviceCache();
void StoreDeviceCache(const std::string& code);
void StampDeviceCache(int64_t stamp);
void ExpireDeviceCache();
TFormCache AdapterCache();
void StoreAdapterCache(const std::string& code);
void StampAdapterCache(int64_t stamp);

// Whether the object is GlobalDeviceInfo (without creating it).
bool IsGlobalDevice(const void* device);
void ClearHardwareIdCache();

// LastInternetIP.log in the program's data folder; errors ignored.
void WriteLastInternetIP(const std::string& address);
std::string ReadLastInternetIP();

}  // namespace vq::detail
