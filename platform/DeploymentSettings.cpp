// Deployment settings: defaults, the system file and the file of VELQUIN_SETUP_CONFIG.
#include "DeploymentSettings.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "RootPrefix.h"

namespace vq {

namespace {

// A settings file is a few lines; anything bigger is not one.
constexpr std::streamsize MaxSettingsFile = std::streamsize{1024} * 1024;

// Guards Snapshot(); Current and Reload both take it, so the shared pointer is never read and
// replaced at the same time.
std::mutex& SnapshotLock() {
  static std::mutex lock;
  return lock;
}

// The process-wide snapshot, empty until the first Current or Reload; callers holding an older
// pointer keep that copy alive after a Reload.
std::shared_ptr<const TDeploymentSettings>& Snapshot() {
  static std::shared_ptr<const TDeploymentSettings> snapshot;
  return snapshot;
}

std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  // Example: " a b\t" has its first non-blank at 1 and its last at 3, giving substr(1, 3) = "a b";
  // inner blanks stay.
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Accepts 1 to 255 letters, digits and . - : [ ] _, so names, IPv4 and bracketed IPv6 addresses
// pass, and so does a :port suffix; the structure itself is not checked.
bool IsHostText(const std::string& text) {
  if (text.empty() || text.size() > 255) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A name that goes into a URL path as one segment.
bool IsFileNameText(const std::string& text) {
  // "." and ".." are refused although their characters are allowed, because as a path segment they
  // would name the current or parent folder.
  if (text.empty() || text.size() > 255 || text == "." || text == "..") return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsBase64Text(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return false;
  }
  return true;
}

std::optional<uint16_t> ParsePort(const std::string& text) {
  unsigned value = 0;
  // from_chars takes no sign or blanks: "80x" stops at x and fails the end check, "0" and "70000"
  // fail the range check, and a value too big for unsigned sets ec.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Reads one key; empty or absent keeps the earlier value.
class TIniLayer {
 public:
  TIniLayer(const CSimpleIniA& ini, const std::string& origin, TDeploymentSettings& settings)
      : FIni(ini), FOrigin(origin), FSettings(settings) {}

  // valid may be null to take any non-empty value; a rejected value leaves target unchanged and
  // adds one line to Problems.
  void Text(const char* section, const char* key, std::string& target, bool (*valid)(const std::string&)) {
    const std::string value = Value(section, key);
    if (value.empty()) return;
    if (valid && !valid(value)) return Problem(section, key, "malformed value ignored");
    target = value;
  }

  void Port(const char* section, const char* key, uint16_t& target) {
    const std::string value = Value(section, key);
    if (value.empty()) return;
    if (const auto port = ParsePort(value))
      target = *port;
    else
      Problem(section, key, "port must be 1..65535");
  }

 private:
  std::string Value(const char* section, const char* key) const {
    // The null default makes an absent key and an empty one both come back as an empty string,
    // which Text and Port treat as keeping the earlier value.
    const char* raw = FIni.GetValue(section, key, nullptr);
    return raw ? TrimBlanks(raw) : std::string();
  }

  void Problem(const char* section, const char* key, const char* what) {
    // Example: origin a.conf with an out-of-range [gateway] port1 adds "a.conf: [gateway] port1:
    // port must be 1..65535".
    FSettings.Problems.push_back(FOrigin + ": [" + section + "] " + key + ": " + what);
  }

  const CSimpleIniA& FIni;
  const std::string& FOrigin;
  TDeploymentSettings& FSettings;
};

// Applies a file when it exists; a missing file is no problem, an unreadable one is noted.
void ApplyFile(const std::string& fileName, TDeploymentSettings& settings) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  // One byte past the limit is read, so a file of exactly 1 MiB is accepted, while any longer one
  // fills the buffer and is refused below.
  std::string text(static_cast<size_t>(MaxSettingsFile) + 1, '\0');
  in.read(text.data(), MaxSettingsFile + 1);
  if (in.bad()) {
    settings.Problems.push_back(fileName + ": unreadable");
    return;
  }
  // A short file sets eof and fail but not bad, so gcount gives its true length here.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > static_cast<size_t>(MaxSettingsFile)) {
    settings.Problems.push_back(fileName + ": too large, ignored");
    return;
  }
  // Recorded before parsing, so a file that exists but is no INI text still counts as read; Load
  // treats any change to SourceFiles or Problems as the file having been found.
  settings.SourceFiles.push_back(fileName);
  if (!DeploymentSettings::ApplyIni(text, fileName, settings))
    settings.Problems.push_back(fileName + ": not an INI file, ignored");
}

}  // namespace

bool DeploymentSettings::ApplyIni(const std::string& iniText, const std::string& origin,
                                  TDeploymentSettings& settings) {
  namespace k = settings_keys;
  CSimpleIniA ini;
  // SetMultiKey(false) keeps one value per key, so a key repeated in one file leaves a single
  // value.
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  // A negative result means the text did not parse; settings are untouched at this point, since no
  // key has been applied yet.
  if (ini.LoadData(iniText.data(), iniText.size()) < 0) return false;
  TIniLayer layer(ini, origin, settings);
  // Each key is applied on its own, so one malformed value leaves the other keys of the same file
  // in effect.
  layer.Text(k::GatewaySection, k::GatewayHost, settings.GatewayHost, &IsHostText);
  layer.Port(k::GatewaySection, k::GatewayPort1, settings.GatewayPort1);
  layer.Port(k::GatewaySection, k::GatewayPort2, settings.GatewayPort2);
  layer.Text(k::GatewaySection, k::GateFileName, settings.GateFileName, &IsFileNameText);
  // No validator: any non-empty trimmed text is taken as it is.
  layer.Text(k::GatewaySection, k::KeySeed, settings.KeySeed, nullptr);
  layer.Text(k::FilesSection, k::SettingsKey, settings.SettingsKey, nullptr);
  layer.Text(k::FilesSection, k::LegacyKey, settings.LegacyKey, nullptr);
  layer.Text(k::VendorSection, k::VendorWebHost, settings.VendorWebHost, &IsHostText);
  layer.Text(k::VendorSection, k::VendorPublicKey, settings.VendorPublicKey, &IsBase64Text);
  return true;
}

std::string DeploymentSettings::SystemFileName() {
  return UnderRoot("/etc/velquin/setup.conf");
}

// Starts from the struct's defaults, then applies the system file, then the file named by the
// environment, each overriding only the keys it sets validly.
TDeploymentSettings DeploymentSettings::Load() {
  TDeploymentSettings settings;
  ApplyFile(SystemFileName(), settings);
  const char* extra = std::getenv(SetupConfigVariable);
  if (extra && *extra) {
    const std::string fileName = extra;
    // Counts taken before, so if neither count changes afterwards, the file could not be opened at
    // all.
    const size_t filesBefore = settings.SourceFiles.size();
    const size_t problemsBefore = settings.Problems.size();
    ApplyFile(fileName, settings);
    // The file was asked for by name: say so when it is not there.
    if (settings.SourceFiles.size() == filesBefore && settings.Problems.size() == problemsBefore)
      settings.Problems.push_back(fileName + ": not found");
  }
  return settings;
}

std::shared_ptr<const TDeploymentSettings> DeploymentSettings::Current() {
  std::lock_guard lock(SnapshotLock());
  // Loading under the lock means concurrent first callers read the files only once and all get the
  // same snapshot.
  if (!Snapshot()) Snapshot() = std::make_shared<const TDeploymentSettings>(Load());
  return Snapshot();
}

std::shared_ptr<const TDeploymentSettings> DeploymentSettings::Reload() {
  // The files are read before the lock is taken, so Current callers are not held up by file I/O;
  // if two Reloads race, the one that stores last wins.
  auto fresh = std::make_shared<const TDeploymentSettings>(Load());
  std::lock_guard lock(SnapshotLock());
  Snapshot() = fresh;
  return fresh;
}

}  // namespace vq
