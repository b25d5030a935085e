/*
 * Keeps a tree of keys on disk. Each key component becomes an encoded folder holding a ".values"
 * text file: a header line with the key name as written, then one tab-separated line per value.
 * Readers find the folder with KeyFolder and parse it through LoadKey without locking. Writers
 * take StoreLock, let EnsureKey create missing folders, reload the file, change it and replace it
 * whole with WriteFileAtomically. DeleteKey renames a key into a fresh ".trash-" folder before
 * removing it.
 */
#include "RegistryStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "AtomicFileWrite.h"
#include "RootPrefix.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// EncodeComponent always encodes a leading dot, so a sub-key named ".values" becomes the folder
// "%2evalues" and never clashes with this file.
constexpr std::string_view kValuesFile = ".values";
constexpr std::string_view kHeader = "VQREG1";
// Limit in bytes on a raw component, checked before encoding; a longer component makes KeyFolder
// and EnsureKey fail.
constexpr size_t kMaxComponent = 255;

// ASCII only: bytes outside A-Z, including every byte of a multibyte UTF-8 character, pass
// unchanged and so still compare with case.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Folder name of one key component: lower-cased (keys compare without case) and with every
// byte outside a small safe set written as %XX, so "..", "/" or a NUL can never act on the path.
// A leading "." is always encoded, which keeps the store's own dot-files apart from keys.
std::string EncodeComponent(std::string_view component) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < component.size(); ++i) {
    char c = LowerAscii(component[i]);
    // '%' itself is not plain, so it becomes "%25" and no encoded name can read as another. For
    // example "My/Key" gives "my%2fkey", ".x" gives "%2ex", and "a.b" stays "a.b".
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ' ' ||
                 (c == '.' && i > 0);
    if (plain) {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Empty pieces are dropped, so "\A\\B\" gives {"A", "B"}, and "" or "\" gives nothing. The views
// point into key, which must outlive the result.
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Tab and newline separate fields and lines in the values file, so they must never appear raw. The
// backslash is doubled so Unescape can tell it from an escape.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      default: out += text[i];
    }
  }
  return out;
}

// Name is the key's last component in the spelling it was first created with; SubKeys reports it
// instead of the lower-cased, encoded folder name.
struct KeyFile {
  std::string Name;
  RegValueList Values;
};

// Always yields at least one field: "" gives {""}, "a\t\tb" gives {"a", "", "b"}, and a trailing
// tab adds an empty last field.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Lines that do not parse are skipped: a damaged file loses those values, never the process.
KeyFile ParseKeyFile(std::string_view bytes) {
  KeyFile file;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    auto fields = SplitFields(bytes.substr(start, end - start));
    start = end + 1;
    // A header line may stand anywhere and the last one wins. Lines with any other first field or
    // field count are ignored. Duplicate value names are all kept in file order, and lookups act
    // on the first.
    if (fields.size() == 2 && fields[0] == kHeader) {
      file.Name = Unescape(fields[1]);
    } else if (fields.size() == 3 && fields[0] == "T") {
      file.Values.emplace_back(Unescape(fields[1]), RegValue::OfText(Unescape(fields[2])));
    } else if (fields.size() == 3 && fields[0] == "D") {
      uint32_t value = 0;
      auto text = fields[2];
      // Only plain decimal digits that fill the whole field and fit in 32 bits are accepted;
      // "12x", "-1" and "4294967296" each drop the line.
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && ptr == text.data() + text.size())
        file.Values.emplace_back(Unescape(fields[1]), RegValue::OfDWord(value));
    }
  }
  return file;
}

std::string FormatKeyFile(const KeyFile& file) {
  std::string out = std::string(kHeader) + '\t' + Escape(file.Name) + '\n';
  for (const auto& [name, value] : file.Values) {
    if (value.Kind == RegValueKind::Text)
      out += "T\t" + Escape(name) + '\t' + Escape(value.Text) + '\n';
    else
      out += "D\t" + Escape(name) + '\t' + std::to_string(value.DWord) + '\n';
  }
  return out;
}

std::optional<KeyFile> LoadKey(const std::string& folder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link in place of a key folder counts as no key.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
  std::string bytes;
  // A key folder without a readable values file yields an empty KeyFile rather than nullopt: an
  // existing key with no values and no stored name.
  if (!ReadWholeFile(folder + "/" + std::string(kValuesFile), bytes)) return KeyFile{};
  return ParseKeyFile(bytes);
}

bool StoreKey(const std::string& folder, const KeyFile& file) {
  return WriteFileAtomically(folder + "/" + std::string(kValuesFile), FormatKeyFile(file), 0644);
}

// Serialises writers of one store, across threads and processes.
class StoreLock {
 public:
  // Creates the store folder first so the lock file can be made on the first write to a new store;
  // O_NOFOLLOW refuses a link at ".lock".
  explicit StoreLock(const std::string& storeFolder) {
    std::error_code ec;
    fs::create_directories(storeFolder, ec);
    FFd = ::open((storeFolder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (FFd >= 0) {
      // flock locks belong to the open file description, so each StoreLock, with its own open,
      // also excludes other threads of this process. The wait is retried when a signal interrupts
      // it, and closing the descriptor releases the lock.
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    if (FFd >= 0) ::close(FFd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

}  // namespace

// DefaultFolder reads the root prefix here, once, so a later change of VELQUIN_ROOT does not move
// an existing instance.
RegistryStore::RegistryStore() : FFolder(DefaultFolder()) {}

RegistryStore::RegistryStore(std::string folder) : FFolder(std::move(folder)) {
  while (FFolder.size() > 1 && FFolder.back() == '/') FFolder.pop_back();
}

std::string RegistryStore::DefaultFolder() { return UnderRoot("/var/lib/velquin/registry"); }

// Computes the path without touching the disk: with store "/s", key "Software\Run" gives
// "/s/software/run". An empty key or an overlong component gives nullopt.
std::optional<std::string> RegistryStore::KeyFolder(std::string_view key) const {
  auto parts = SplitKey(key);
  if (parts.empty()) return std::nullopt;
  std::string folder = FFolder;
  for (auto part : parts) {
    if (part.size() > kMaxComponent) return std::nullopt;
    folder += '/';
    folder += EncodeComponent(part);
  }
  return folder;
}

bool RegistryStore::KeyExists(std::string_view key) const {
  auto folder = KeyFolder(key);
  std::error_code ec;
  return folder && fs::is_directory(fs::symlink_status(*folder, ec));
}

// The caller must hold the store lock. It walks down from the top and creates each missing level
// with a values file naming the component as given. An existing level is left alone, so its first
// spelling stays. Levels created before a failure remain.
bool RegistryStore::EnsureKey(std::string_view key, std::string& folder) {
  auto parts = SplitKey(key);
  if (parts.empty()) return false;
  folder = FFolder;
  std::error_code ec;
  for (auto part : parts) {
    if (part.size() > kMaxComponent) return false;
    folder += '/';
    folder += EncodeComponent(part);
    auto status = fs::symlink_status(folder, ec);
    if (fs::is_directory(status)) continue;
    if (fs::exists(status)) return false;  // a link or file in the way is never followed
    if (!fs::create_directory(folder, ec)) return false;
    if (!StoreKey(folder, KeyFile{std::string(part), {}})) return false;
  }
  return true;
}

bool RegistryStore::CreateKey(std::string_view key) {
  StoreLock lock(FFolder);
  std::string folder;
  return lock.Held() && EnsureKey(key, folder);
}

bool RegistryStore::DeleteKey(std::string_view key) {
  auto folder = KeyFolder(key);
  if (!folder) return false;
  StoreLock lock(FFolder);
  std::error_code ec;
  if (!lock.Held() || !fs::is_directory(fs::symlink_status(*folder, ec))) return false;
  // Move it aside first, so readers see the key either whole or gone.
  std::string trash = FFolder + "/.trash-XXXXXX";
  if (!::mkdtemp(trash.data())) return false;
  std::string target = trash + "/key";
  // A rename inside the store folder moves the whole sub-tree in one step. If it fails, the empty
  // trash folder is removed and the key stays.
  if (::rename(folder->c_str(), target.c_str()) != 0) {
    fs::remove(trash, ec);
    return false;
  }
  // Errors while removing the moved tree are ignored: the key is already gone from its path, so
  // the result is true.
  fs::remove_all(trash, ec);
  return true;
}

std::vector<std::string> RegistryStore::SubKeys(std::string_view key) const {
  std::vector<std::string> names;
  auto folder = KeyFolder(key);
  if (!folder) return names;
  std::error_code ec;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // Dot entries (the lock file, the values file, trash folders) are skipped, as are links and
    // plain files. is_directory follows links, so is_symlink is tested as well.
    if (entry.empty() || entry.front() == '.' || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    auto file = LoadKey(it->path().string());
    // A sub-key whose values file is missing or has no name falls back to its encoded folder name.
    names.push_back(file && !file->Name.empty() ? file->Name : entry);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
  });
  return names;
}

std::optional<RegValueList> RegistryStore::Values(std::string_view key) const {
  auto folder = KeyFolder(key);
  if (!folder) return std::nullopt;
  auto file = LoadKey(*folder);
  if (!file) return std::nullopt;
  return std::move(file->Values);
}

std::optional<RegValue> RegistryStore::ReadValue(std::string_view key, std::string_view name) const {
  auto values = Values(key);
  if (!values) return std::nullopt;
  for (auto& [valueName, value] : *values)
    if (SameTextNoCase(valueName, name)) return value;
  return std::nullopt;
}

std::optional<std::string> RegistryStore::ReadText(std::string_view key, std::string_view name) const {
  auto value = ReadValue(key, name);
  // A value of the other kind is not converted: reading a DWord as text gives nullopt, and
  // ReadDWord does the same the other way.
  if (!value || value->Kind != RegValueKind::Text) return std::nullopt;
  return value->Text;
}

std::optional<uint32_t> RegistryStore::ReadDWord(std::string_view key, std::string_view name) const {
  auto value = ReadValue(key, name);
  if (!value || value->Kind != RegValueKind::DWord) return std::nullopt;
  return value->DWord;
}

bool RegistryStore::WriteValue(std::string_view key, std::string_view name, const RegValue& value) {
  StoreLock lock(FFolder);
  std::string folder;
  if (!lock.Held() || !EnsureKey(key, folder)) return false;
  // The file is reloaded under the lock, so values another writer stored before the lock was taken
  // are kept.
  auto file = LoadKey(folder);
  if (!file) return false;
  // A values file that was missing or had no header takes the key's last component as its name.
  if (file->Name.empty()) file->Name = std::string(SplitKey(key).back());
  auto it = std::find_if(file->Values.begin(), file->Values.end(),
                         [&](const auto& entry) { return SameTextNoCase(entry.first, name); });
  // An existing entry keeps its place and its stored spelling: writing "PATH" over "Path" changes
  // only the value.
  if (it != file->Values.end())
    it->second = value;
  else
    file->Values.emplace_back(std::string(name), value);
  return StoreKey(folder, *file);
}

bool RegistryStore::WriteText(std::string_view key, std::string_view name, std::string_view text) {
  return WriteValue(key, name, RegValue::OfText(std::string(text)));
}

bool RegistryStore::WriteDWord(std::string_view key, std::string_view name, uint32_t value) {
  return WriteValue(key, name, RegValue::OfDWord(value));
}

bool RegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  auto folder = KeyFolder(key);
  if (!folder) return false;
  StoreLock lock(FFolder);
  auto file = LoadKey(*folder);
  if (!lock.Held() || !file) return false;
  auto it = std::find_if(file->Values.begin(), file->Values.end(),
                         [&](const auto& entry) { return SameTextNoCase(entry.first, name); });
  if (it == file->Values.end()) return false;
  file->Values.erase(it);
  return StoreKey(*folder, *file);
}

}  // namespace vq
