// Version texts from the ELF version section: built programs, hand-made images, damaged files.
#include <gtest/gtest.h>

#include <random>

#include "VqTestSupport.h"
#include "app/vqUtils.h"

namespace {

// A minimal ELF image: header, section name table, one data section, section headers
// [null, .shstrtab, <name>].
std::string MakeElf(bool is64, bool bigEndian, const std::string& sectionName, const std::string& data) {
  // Starts with a zeroed ELF header of 64 bytes for 64-bit images and 52 for 32-bit ones; the name
  // table, the data and the section header table are then appended after it with no alignment
  // padding.
  std::string image(is64 ? 64 : 52, '\0');
  auto put = [&](size_t at, uint64_t value, size_t size) {
    // Grows the image, zero-filled, whenever a field would end past its current size.
    if (image.size() < at + size) image.resize(at + size, '\0');
    for (size_t i = 0; i < size; ++i)
      image[at + (bigEndian ? size - 1 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // ELF identification bytes: the magic number, then the class (2 for 64-bit, 1 for 32-bit), the
  // data encoding (2 big-endian, 1 little-endian) and version 1.
  image[0] = 0x7f, image[1] = 'E', image[2] = 'L', image[3] = 'F';
  image[4] = is64 ? 2 : 1;
  image[5] = bigEndian ? 2 : 1;
  image[6] = 1;
  // The name table begins with a NUL byte, so ".shstrtab" sits at offset 1 and the section name at
  // offset 1 + 9 + 1 = 11; these are the name offsets passed to section() below.
  const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + '\0';
  const size_t namesAt = image.size();
  image += names;
  const size_t dataAt = image.size();
  image += data;
  const size_t table = image.size();
  const size_t entry = is64 ? 64 : 40;
  // Three header entries are reserved; entry 0 is never written, so it stays all zero as the ELF
  // null section.
  image.resize(table + 3 * entry, '\0');
  auto section = [&](size_t index, uint32_t name, uint64_t offset, uint64_t size) {
    const size_t at = table + index * entry;
    put(at, name, 4);
    // Type 3 (string table) is used for the name table and type 1 (program data) for the data
    // section.
    put(at + 4, index == 1 ? 3 : 1, 4);
    put(at + (is64 ? 0x18 : 0x10), offset, is64 ? 8 : 4);
    put(at + (is64 ? 0x20 : 0x14), size, is64 ? 8 : 4);
  };
  section(1, 1, namesAt, names.size());
  section(2, 11, dataAt, data.size());
  // These fields are e_shoff, e_shentsize, e_shnum and e_shstrndx; index 1 points readers at the
  // name table.
  put(is64 ? 0x28 : 0x20, table, is64 ? 8 : 4);
  put(is64 ? 0x3A : 0x2E, entry, 2);
  put(is64 ? 0x3C : 0x30, 3, 2);
  put(is64 ? 0x3E : 0x32, 1, 2);
  return image;
}

class Versions : public ::testing::Test {
 protected:
  // Writing the same name again overwrites the file, so a loop reuses one path.
  std::string Write(const std::string& name, const std::string& bytes) {
    vqtest::WriteFile(FSandbox.Dir() / name, bytes);
    return (FSandbox.Dir() / name).string();
  }
  vqtest::Sandbox FSandbox;
};

TEST_F(Versions, ProgramBuiltWithAVersion) {
  EXPECT_EQ(GetFileVersionFull(VQ_VERSION_PROBE), "3.1.2.5");
  EXPECT_EQ(GetFileVersionShort(VQ_VERSION_PROBE), "3.125");
}

TEST_F(Versions, FilesWithoutVersionInformation) {
  const std::string plain = Write("plain.txt", "just text");
  for (const std::string& file :
       {std::string("/proc/self/exe"), plain, std::string("/missing/file"), FSandbox.Dir().string()}) {
    EXPECT_EQ(GetFileVersionFull(file), "1.0.0.0") << file;
    EXPECT_EQ(GetFileVersionShort(file), "0.0.0.0") << file;
  }
}

TEST_F(Versions, ShortAndFullTextsOfEveryImageKind) {
  struct Case {
    const char* version;
    const char* shortText;
  };
  const Case cases[] = {
      {"1.10.0.0", "1.1"},
      {"3.1.2.5", "3.125"},
      {"2.5.0.0", "2.5"},
      {"1.0.0.0", "1.0"},
      {"10.0.0.1", "10.1"},
      {"0.0.0.0", "0.0"},
      {"65535.65535.65535.65535", "65535.7274385"},
  };
  // Each version text is checked in all four class and byte-order combinations, and the section
  // data keeps its trailing NUL.
  for (bool is64 : {true, false}) {
    for (bool big : {false, true}) {
      for (const Case& c : cases) {
        const std::string file =
            Write("v.elf", MakeElf(is64, big, ".vqversion", std::string(c.version) + '\0'));
        EXPECT_EQ(GetFileVersionFull(file), c.version) << is64 << big;
        EXPECT_EQ(GetFileVersionShort(file), c.shortText) << c.version;
      }
    }
  }
}

TEST_F(Versions, MalformedSectionsHaveNoVersion) {
  // Each text breaks one rule: too few parts, too many parts, a non-digit, a part above 65535, no
  // text at all, an empty part, or a leading space.
  const char* bad[] = {"1.2.3", "1.2.3.4.5", "1.2.3.x", "70000.1.1.1", "", "1..2.3", " 1.2.3.4"};
  for (const char* text : bad) {
    const std::string file = Write("bad.elf", MakeElf(true, false, ".vqversion", text));
    EXPECT_EQ(GetFileVersionFull(file), "1.0.0.0") << text;
  }
  // The section name must match exactly, so a longer name is not read.
  const std::string other = Write("other.elf", MakeElf(true, false, ".vqversion2", "1.2.3.4"));
  EXPECT_EQ(GetFileVersionFull(other), "1.0.0.0");
}

TEST_F(Versions, TruncatedAndDamagedImagesNeverCrash) {
  const std::string image = MakeElf(true, false, ".vqversion", std::string("4.3.2.1") + '\0');
  // Every proper prefix of a valid image, from zero bytes up to one byte short of the whole, must
  // give the fallback text.
  for (size_t cut = 0; cut < image.size(); ++cut) {
    const std::string got = GetFileVersionFull(Write("cut.elf", image.substr(0, cut)));
    EXPECT_EQ(got, "1.0.0.0") << cut;
  }
  // The fixed seed makes the 500 damaged images the same on every run. Each image has three random
  // bytes overwritten, and the result must be either the fallback or a parseable version text.
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    std::string damaged = image;
    for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
    const std::string got = GetFileVersionFull(Write("damaged.elf", damaged));
    EXPECT_TRUE(got == "1.0.0.0" || vq::ParseVersionText(got)) << got;
  }
}

}  // namespace
