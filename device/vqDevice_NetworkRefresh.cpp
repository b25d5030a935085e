// TqxNetworkAdapters.Refresh from the adapter queries, and the name clean-ups.
#include "app/vqUtils.h"
#include "vqDevice.h"
#include "vqDevice_Internal.h"
#include "vqWin.WMI.h"

namespace {

// Refresh reuses the stored code form while fewer than this many milliseconds have passed since
// the last full refresh was stamped.
constexpr int64_t kAdapterCacheMs = 60000;

// NetConnectionStatus of WMI to the adapter status; nullopt leaves the status as it is.
std::optional<TqxNetworkAdapterStatus> StatusOfConnection(int64_t value) {
  // WMI values 0 and 5 both read as disabled; any value outside 0..12 gives nullopt, so
  // FullRefresh keeps the adapter's earlier status, which is nicDisabled for a new adapter.
  switch (value) {
    case 0:
    case 5:
      return nicDisabled;
    case 1:
      return nicConnecting;
    case 2:
      return nicConnected;
    case 3:
      return nicDisconnecting;
    case 4:
      return nicHandwareUnknow;
    case 6:
      return nicHardwareError;
    case 7:
      return nicDisconnected;
    case 8:
      return nicWaitingConfirmation;
    case 9:
      return nicConfirmed;
    case 10:
      return nicRejected;
    case 11:
      return nicInvalidIP;
    case 12:
      return nicNeedSecurity;
    default:
      return std::nullopt;
  }
}

// Null query values read as empty text or 0; a value that is no number reads as 0 too.
std::string TextAt(const TRtcRecord& rec, const char* name, size_t row) {
  // Each field of the query record is a column array with one entry per result row.
  const TRtcArray& values = rec.asArray(name);
  return values.isNull(row) ? std::string() : values.asText(row);
}

int64_t NumberAt(const TRtcRecord& rec, const char* name, size_t row) {
  try {
    // The text is trimmed first, so " 12 " reads as 12; stoll throws on text that does not start
    // with a number and on overflow, and the catch turns both into 0.
    std::string text = vq::Trim(TextAt(rec, name, row));
    return text.empty() ? 0 : std::stoll(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::string NormalizeVendorName(const std::string& value) {
  // The placeholder "System manufacturer" is removed before the maker names are mapped, so a value
  // that is only the placeholder ends up empty.
  std::string v = vq::Trim(ReplaceTextAll("System manufacturer", "", value));
  v = ReplaceTextAll("ASUSTeK Computer Inc.", "ASUS", v);
  v = ReplaceTextAll("Gigabyte Technology Co., Ltd.", "Gigabyte", v);
  v = ReplaceTextAll("Hewlett Packard", "HP", v);
  return vq::Trim(ReplaceTextAll("Hewlett-Packard", "HP", v));
}

std::string CleanProductName(const std::string& name, const std::string& manufacturer) {
  std::string v = vq::Trim(name);
  v = ReplaceTextAll("Model", "", v);
  v = ReplaceTextAll("System Product Name", "", v);
  v = vq::Trim(ReplaceTextAll("AWRDACPI", "", v));
  // The maker's name is removed last. For example, name "Foo Model Bar" with manufacturer "Foo"
  // gives "Foo  Bar", then "  Bar", which is trimmed to "Bar".
  return vq::Trim(ReplaceTextAll(manufacturer, "", v));
}

namespace vq {

std::string AdapterStatusText(int status) {
  static const char* const kTexts[] = {
      "Devredışı",   "Bağlanıyor...", "Bağlandı",  "Bağlantı kesiliyor...", "Donanım tanınmıyor!", "Donanım hatası!",
      "Bağlı değil", "Onay bekliyor", "Onaylandı", "Reddedildi",            "Geçersiz IP",         "Güvenlik gerekli"};
  // The status value is the index into kTexts, so the table must keep the order of
  // TqxNetworkAdapterStatus; with 12 entries, 12 or above and any negative value give "?".
  if (status < 0 || status >= static_cast<int>(std::size(kTexts))) return "?";
  return kTexts[status];
}

}  // namespace vq

void TqxNetworkAdapters::Refresh(bool Force) {
  try {
    // The first call in the process only starts the periodic job; that start then calls
    // Refresh(true) on the global objects once the timer exists.
    if (!vq::DeviceRefreshStarted()) {
      StartDeviceRefresh();
      return;
    }
    auto cache = vq::detail::AdapterCache();
    // An empty code means no full refresh has been stored yet. With stamp 1000, a call at 50000
    // restores the cache (49000 < 60000), and a call at 61001 refreshes fully.
    if (!cache.Code.empty() && !Force && vq::DeviceClockMs() - cache.Stamp < kAdapterCacheMs) {
      // Reloads only when the object's code differs from the cache, so an object that is already
      // current is not rebuilt.
      if (AsCode() != cache.Code) SetAsCode(cache.Code);
      return;
    }
    FullRefresh();
  } catch (...) {
  }
}

void TqxNetworkAdapters::FullRefresh() {
  // The stamp is set here and again at the end, so the 60000 ms window counts from when the
  // queries finished.
  vq::detail::StampAdapterCache(vq::DeviceClockMs());
  RemoveAll();
  TRtcRecord a, b;
  int n = 0, m = 0;
  // The first query's rows give the adapter Indexes. For rows 3 and 7 the second query gets the
  // condition "(Index=3) or (Index=7)".
  bool ok = WMIQueryToRecord(a, n,
                             "SELECT Index, Manufacturer,Name,NetConnectionID,NetConnectionStatus,MACAddress "
                             "FROM Win32_NetworkAdapter WHERE NetConnectionStatus>=0");
  if (ok) {
    std::string condition;
    for (int i = 0; i < n; ++i) {
      if (i) condition += " or ";
      condition += "(Index=" + std::to_string(NumberAt(a, "Index", static_cast<size_t>(i))) + ")";
    }
    // When either query fails, ok is false and the loop below fills in no adapter.
    ok = WMIQueryToRecord(b, m, "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE (" + condition + ")");
  }
  for (int i = 0; ok && i < n; ++i) {
    try {
      size_t row = static_cast<size_t>(i);
      // Entries are matched by MAC; a new adapter goes straight into FItems and does not go
      // through AttachAdapter.
      TqxNetworkAdapter* adapter = FindFromMacIp(TextAt(a, "MACAddress", row));
      if (!adapter) {
        adapter = new TqxNetworkAdapter(nullptr);
        FItems.push_back(adapter);
      }
      adapter->UpdateBegin();
      adapter->FIdx = static_cast<int>(NumberAt(a, "Index", row));
      adapter->FManufacturer = NormalizeVendorName(TextAt(a, "Manufacturer", row));
      adapter->FProductName = CleanProductName(TextAt(a, "Name", row), adapter->FManufacturer);
      adapter->FConnectionName = vq::Trim(TextAt(a, "NetConnectionID", row));
      adapter->FIPMAC = vq::Trim(TextAt(a, "MACAddress", row));
      if (auto status = StatusOfConnection(NumberAt(a, "NetConnectionStatus", row))) adapter->FStatus = *status;
      for (int j = 0; j < m; ++j) {
        size_t cfg = static_cast<size_t>(j);
        // Configuration rows are matched by Index; only the first match is used because of the
        // break.
        if (NumberAt(b, "Index", cfg) != adapter->FIdx) continue;
        adapter->FIPMAC = vq::Trim(TextAt(b, "MACAddress", cfg));
        // The "|"-joined gateway list becomes comma text: "a|b" gives "a, b".
        adapter->FGateway = ReplaceTextAll("|", ", ", vq::Trim(TextAt(b, "DefaultIPGateway", cfg)));
        adapter->FIP->Clear();
        // The IP list is cleared before the fill. Per Add, an address already in a list is
        // skipped, so DNS servers are not repeated.
        adapter->FIP->Add(TextAt(b, "IPAddress", cfg), TextAt(b, "IPSubnet", cfg));
        adapter->FDNS->Add(TextAt(b, "DNSServerSearchOrder", cfg), "");
        break;
      }
      adapter->ApplyChanges(true);
      adapter->UpdateEnd(false);
    } catch (...) {
    }
  }
  vq::detail::StampAdapterCache(vq::DeviceClockMs());
  // Refresh restores this code form until the window runs out.
  vq::detail::StoreAdapterCache(AsCode());
}
