/*
 * Runs a WQL query through the WQL reader under one process-wide mutex. The result is laid out by
 * column: each property becomes an array field indexed by object number, and array texts are
 * flattened to a pipe-joined form.
 */
#include "vqWin.WMI.h"

#include <mutex>

#include "app/vqUtils.h"
#include "vqSysInfo.h"
#include "vqWql.h"

namespace {

std::mutex& WmiLock() {
  static std::mutex lock;
  return lock;
}

// The query component shows an array as {"a", "b"}; the record keeps "a|b".
std::string CleanArrayText(std::string text) {
  // Trace: {"a", "b"} becomes a", "b"} after this step, then a", "b, and finally a|b.
  text = ReplaceTextAll("{\"", "", text);
  text = ReplaceTextAll("\"}", "", text);
  return ReplaceTextAll("\", \"", "|", text);
}

}  // namespace

bool WMIQueryToRecord(TRtcRecord& Rec, int& Count, const std::string& SQL) {
  std::lock_guard<std::mutex> lock(WmiLock());
  // Count is reset before the try, so any failure reports 0 objects.
  Count = 0;
  try {
    Rec.Clear();
    Rec.setAutoCreate(true);
    auto objects = vq::RunWql(SQL, *vq::SysInfo());
    if (!objects) return false;
    Count = static_cast<int>(objects->size());
    for (size_t i = 0; i < objects->size(); ++i) {
      for (const auto& [name, value] : (*objects)[i]) {
        // If an object lacks a property, element i of that array is left unset.
        if (value.IsNull()) Rec.asArray(name).setNull(i);
        else Rec.asArray(name).setText(i, CleanArrayText(value.AsText()));
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}
