// Version texts from the ".vqversion" ELF section, read from the file's section headers without
// running or mapping the program. Every offset and count of the file is checked against its
// size, so truncated or garbage files just have no version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "vqUtils.h"

namespace {

constexpr const char* VersionSectionName = ".vqversion";
// Most bytes of version text read; the section itself may be larger.
constexpr size_t MaxVersionText = 64;
// Bound on the section count, since the extended count taken from section 0 may be any 64-bit
// value.
constexpr uint64_t MaxSections = 65536;

// Reads through FRead alone, each read given an offset and a size, and gives up on anything that
// does not parse.
class TElfImage {
 public:
  explicit TElfImage(const vq::TElfReader& read) : FRead(read) {}

  // Checks the magic, class and byte order, reads the header, then scans the section table for the
  // first entry named .vqversion in the section-name table and returns its bytes up to the first
  // NUL, at most 64. A matching section of size 0 ends the search with no version.
  std::optional<std::string> VersionText() {
    unsigned char ident[16];
    if (!FRead(0, ident, sizeof ident) || std::memcmp(ident,
                                                      "\x7f"
                                                      "ELF",
                                                      4) != 0)
      return std::nullopt;
    // Only class 1 or 2 (32 or 64 bit) and data 1 or 2 (little or big endian) are understood.
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return std::nullopt;
    F64 = ident[4] == 2;
    FBig = ident[5] == 2;
    if (!ReadHeader()) return std::nullopt;
    uint64_t nameOffset = 0, nameSize = 0;
    if (!SectionRange(FNameIndex, nameOffset, nameSize)) return std::nullopt;
    for (uint64_t i = 0; i < FCount; ++i) {
      uint64_t offset = 0, size = 0;
      uint32_t name = 0;
      if (!Section(i, name, offset, size)) return std::nullopt;
      // A name offset past the name table is skipped, and the space left in the table bounds the
      // name read.
      if (name >= nameSize || !NameIs(nameOffset + name, nameSize - name)) continue;
      if (size == 0) return std::nullopt;
      std::string text(static_cast<size_t>(std::min<uint64_t>(size, MaxVersionText)), '\0');
      if (!FRead(offset, text.data(), text.size())) return std::nullopt;
      // Cut at the first NUL; a text without one keeps every byte read.
      text.resize(std::strlen(text.c_str()));
      return text;
    }
    return std::nullopt;
  }

 private:
  // Assembles size bytes in the file's byte order: bytes 01 02 give 0x0201 little-endian and
  // 0x0102 big-endian.
  uint64_t Number(const unsigned char* p, size_t size) const {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(p[FBig ? size - 1 - i : i]) << (8 * i);
    return value;
  }

  // Takes the section table offset, entry size, count and name-table index from the class's fixed
  // header offsets.
  bool ReadHeader() {
    unsigned char h[64];
    if (!FRead(0, h, F64 ? 64 : 52)) return false;
    FTable = F64 ? Number(h + 0x28, 8) : Number(h + 0x20, 4);
    FEntrySize = Number(h + (F64 ? 0x3A : 0x2E), 2);
    FCount = Number(h + (F64 ? 0x3C : 0x30), 2);
    FNameIndex = Number(h + (F64 ? 0x3E : 0x32), 2);
    // An entry smaller than 64 or 40 bytes would make the fixed-size entry reads overrun it.
    if (FTable == 0 || FEntrySize < (F64 ? 64u : 40u)) return false;
    // Extended numbering: the real counts live in section 0.
    if (FCount == 0 || FNameIndex == 0xFFFF) {
      uint32_t unused = 0;
      uint64_t offset = 0, size = 0, link = 0;
      if (!RawSection(0, unused, offset, size, &link)) return false;
      if (FCount == 0) FCount = size;
      if (FNameIndex == 0xFFFF) FNameIndex = link;
    }
    return FCount > 0 && FCount <= MaxSections && FNameIndex < FCount;
  }

  // With count at most 65536 and entry size below 65536 the product stays under 2^32, so only the
  // addition can wrap, which at < FTable catches.
  bool RawSection(uint64_t index, uint32_t& name, uint64_t& offset, uint64_t& size,
                  uint64_t* link = nullptr) const {
    unsigned char s[64];
    const uint64_t at = FTable + index * FEntrySize;
    if (at < FTable || !FRead(at, s, F64 ? 64 : 40)) return false;
    name = static_cast<uint32_t>(Number(s, 4));
    offset = F64 ? Number(s + 0x18, 8) : Number(s + 0x10, 4);
    size = F64 ? Number(s + 0x20, 8) : Number(s + 0x14, 4);
    if (link) *link = Number(s + (F64 ? 0x28 : 0x18), 4);
    return true;
  }

  // Also refuses an entry whose end, offset + size, wraps past 2^64.
  bool Section(uint64_t index, uint32_t& name, uint64_t& offset, uint64_t& size) const {
    return RawSection(index, name, offset, size) && offset + size >= offset;
  }

  bool SectionRange(uint64_t index, uint64_t& offset, uint64_t& size) const {
    uint32_t unused = 0;
    return Section(index, unused, offset, size) && size > 0;
  }

  // Compares eleven bytes, the ten characters of the name and its NUL, so a longer name with the
  // same start does not match.
  bool NameIs(uint64_t at, uint64_t available) const {
    const size_t wanted = std::strlen(VersionSectionName) + 1;  // with the final NUL
    if (available < wanted) return false;
    char name[16] = {};
    return FRead(at, name, wanted) && std::memcmp(name, VersionSectionName, wanted) == 0;
  }

  const vq::TElfReader& FRead;
  bool F64 = true;
  bool FBig = false;
  uint64_t FTable = 0, FEntrySize = 0, FCount = 0, FNameIndex = 0;
};

// The reader refuses any range past the file size and any short pread; O_NONBLOCK keeps the open
// from waiting on a FIFO before the regular-file test rejects it.
std::optional<std::vector<unsigned>> FileVersion(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    const vq::TElfReader read = [fd, fileSize](uint64_t offset, void* buffer, size_t size) {
      if (offset > fileSize || size > fileSize - offset) return false;
      return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    };
    text = vq::ReadElfVersionText(read);
  }
  ::close(fd);
  return text ? vq::ParseVersionText(*text) : std::nullopt;
}

}  // namespace

namespace vq {

std::optional<std::string> ReadElfVersionText(const TElfReader& read) {
  return TElfImage(read).VersionText();
}

std::optional<std::vector<unsigned>> ParseVersionText(const std::string& text) {
  std::vector<unsigned> numbers;
  size_t i = 0;
  while (numbers.size() < 4) {
    const size_t begin = i;
    unsigned long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 5)
      value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == begin || value > 65535) return std::nullopt;
    numbers.push_back(static_cast<unsigned>(value));
    if (numbers.size() < 4 && (i >= text.size() || text[i++] != '.')) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return numbers;
}

}  // namespace vq

std::string GetFileVersionFull(const std::string& fileName) {
  const auto v = FileVersion(fileName);
  if (!v) return "1.0.0.0";
  return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]) + "." +
         std::to_string((*v)[3]);
}

std::string GetFileVersionShort(const std::string& fileName) {
  const auto v = FileVersion(fileName);
  if (!v) return "0.0.0.0";
  std::string text = std::to_string((*v)[0]) + "." +
                     std::to_string(uint64_t{(*v)[1]} * 100 + uint64_t{(*v)[2]} * 10 + (*v)[3]);
  while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}
