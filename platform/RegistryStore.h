#pragma once
// A file-backed stand-in for the machine's registry (HKLM, 32-bit view). Every key is a folder
// under <root>/var/lib/velquin/registry/; its values live in one file inside it, replaced
// atomically on every write. Key paths use "\" as on Windows and compare without ASCII case.
//
// Thread and process safety: writers serialise on a lock file of the store; readers never see a
// half-written value file. An instance is cheap and holds no open files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq {

enum class RegValueKind { Text, DWord };

struct RegValue {
  RegValueKind Kind = RegValueKind::Text;
  std::string Text;
  uint32_t DWord = 0;

  static RegValue OfText(std::string text) { return {RegValueKind::Text, std::move(text), 0}; }
  static RegValue OfDWord(uint32_t value) { return {RegValueKind::DWord, {}, value}; }
  bool operator==(const RegValue&) const = default;
};

// Values of one key, in the order they were first written.
using RegValueList = std::vector<std::pair<std::string, RegValue>>;

class RegistryStore {
 public:
  // The store of the current root prefix (read when the instance is made).
  RegistryStore();
  explicit RegistryStore(std::string folder);

  static std::string DefaultFolder();
  const std::string& Folder() const { return FFolder; }

  // A key path is split at "\" (leading, trailing and doubled separators are ignored). Any
  // component text is allowed: it is encoded into a file name, so no key can leave the store.
  bool KeyExists(std::string_view key) const;
  bool CreateKey(std::string_view key);
  // Removes the key with its values and sub-keys; false when it did not exist.
  bool DeleteKey(std::string_view key);
  // Names of the direct sub-keys as they were written, sorted without case.
  std::vector<std::string> SubKeys(std::string_view key) const;

  std::optional<RegValue> ReadValue(std::string_view key, std::string_view name) const;
  std::optional<std::string> ReadText(std::string_view key, std::string_view name) const;
  std::optional<uint32_t> ReadDWord(std::string_view key, std::string_view name) const;
  std::optional<RegValueList> Values(std::string_view key) const;

  // Writing creates the key when it is missing; a value keeps its place in the order.
  bool WriteValue(std::string_view key, std::string_view name, const RegValue& value);
  bool WriteText(std::string_view key, std::string_view name, std::string_view text);
  bool WriteDWord(std::string_view key, std::string_view name, uint32_t value);
  bool DeleteValue(std::string_view key, std::string_view name);

 private:
  std::optional<std::string> KeyFolder(std::string_view key) const;
  bool EnsureKey(std::string_view key, std::string& folder);

  std::string FFolder;
};

// The key paths the installation uses.
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace vq
