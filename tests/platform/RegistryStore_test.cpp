/*
 * Tests the file-backed registry store, which keeps keys as folders under the sandbox with each
 * key's values in a .values file that every instance reads afresh. Key and value names compare
 * without case, values keep their type and write order, and text survives quotes, tabs, newlines,
 * backslashes and NUL bytes. Odd key names stay inside the store folder, and damaged lines in a
 * value file are skipped without losing the rest.
 */
#include "platform/RegistryStore.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "VqTestSupport.h"

namespace fs = std::filesystem;
using vq::RegistryStore;
using vq::RegValue;

TEST(RegistryStore, KeepsTypedValuesInWriteOrderAndComparesWithoutCase) {
  vqtest::Sandbox sandbox;
  RegistryStore store;
  EXPECT_EQ(store.Folder(), (sandbox.Root() / "var/lib/velquin/registry").string());
  const std::string key = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velquin Console";
  ASSERT_TRUE(store.WriteText(key, "DisplayName", "Velquin \"Konsol\"\tçğış\nline2"));
  ASSERT_TRUE(store.WriteDWord(key, "NoModify", 1));
  ASSERT_TRUE(store.WriteText(key, "Publisher", "Velquin"));
  ASSERT_TRUE(store.WriteText(key, "displayname", "Velquin Console"));  // replaced in place

  RegistryStore again;  // a fresh instance reads the files, nothing is cached
  EXPECT_TRUE(again.KeyExists("software\\MICROSOFT\\windows\\CurrentVersion\\uninstall\\VELQUIN CONSOLE"));
  auto values = again.Values(key);
  ASSERT_TRUE(values);
  // Rewriting DisplayName under another case keeps its first position and original spelling, so
  // three values remain.
  ASSERT_EQ(values->size(), 3u);
  EXPECT_EQ((*values)[0].first, "DisplayName");
  EXPECT_EQ((*values)[0].second, RegValue::OfText("Velquin Console"));
  EXPECT_EQ((*values)[1].second, RegValue::OfDWord(1));
  EXPECT_EQ(again.ReadDWord(key, "NOMODIFY"), 1u);
  EXPECT_FALSE(again.ReadText(key, "NoModify")) << "a number is not read as text";
  // SubKeys lists the stored key with its original spelling.
  EXPECT_EQ(again.SubKeys(vq::kUninstallKey), std::vector<std::string>{"Velquin Console"});

  // The explicit length keeps the embedded NUL, which must come back along with the backslash and
  // carriage return.
  ASSERT_TRUE(store.WriteText(key, "Odd", std::string("a\\b\0c\r", 6)));
  EXPECT_EQ(again.ReadText(key, "odd"), std::string("a\\b\0c\r", 6));
}

TEST(RegistryStore, DeleteKeyRemovesValuesAndSubKeys) {
  vqtest::Sandbox sandbox;
  RegistryStore store;
  ASSERT_TRUE(store.WriteText("A\\B\\C", "x", "1"));
  ASSERT_TRUE(store.WriteText("A\\B", "y", "2"));
  // Deleting a key removes its values and sub-keys but keeps the parent; a second delete of the
  // same key returns false.
  EXPECT_TRUE(store.DeleteKey("a\\b"));
  EXPECT_FALSE(store.KeyExists("A\\B\\C"));
  EXPECT_FALSE(store.ReadText("A\\B", "y"));
  EXPECT_TRUE(store.KeyExists("A"));
  EXPECT_FALSE(store.DeleteKey("A\\B")) << "already gone";
  EXPECT_TRUE(store.SubKeys("A").empty());
}

TEST(RegistryStore, KeyNamesNeverLeaveTheStoreFolder) {
  vqtest::Sandbox sandbox;
  RegistryStore store;
  // Parent steps, absolute paths, a NUL byte and the store's own file names each become an
  // ordinary key whose value reads back.
  const std::vector<std::string> tricks = {"..",          "..\\..\\..\\escaped", "a/../../../escaped", "/tmp/escaped",
                                           ".\\.values",  "...",                 "x\\..\\..\\escaped",  std::string("n\0ul", 4),
                                           ".lock"};
  for (const auto& key : tricks) {
    ASSERT_TRUE(store.WriteText(key, "v", "trick")) << key;
    EXPECT_EQ(store.ReadText(key, "v"), "trick") << key;
  }
  // Everything written lies inside the store; nothing appeared beside it.
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.Dir())) {
    auto path = entry.path().string();
    // Paths inside the store are skipped; outside it, no file may contain escaped in its name or
    // be a .values file.
    if (path.rfind(store.Folder(), 0) == 0) continue;
    EXPECT_EQ(path.find("escaped"), std::string::npos) << path;
    EXPECT_FALSE(entry.is_regular_file() && entry.path().filename() == ".values") << path;
  }
  // ".." did not act as the parent of a key.
  EXPECT_FALSE(store.KeyExists("escaped"));
  // The key x\.. holds no value, although longer keys beginning with it were written.
  EXPECT_FALSE(store.ReadText("x\\..", "v"));
}

TEST(RegistryStore, DamagedValueFileLosesOnlyTheBadLines) {
  vqtest::Sandbox sandbox;
  RegistryStore store;
  ASSERT_TRUE(store.WriteText("K", "good", "yes"));
  auto file = fs::path(store.Folder()) / "k" / ".values";
  auto text = vqtest::ReadFile(file);
  // Appended after the good line: a number that does not parse, a line without tabs, a line with
  // too few fields and a line of stray bytes.
  vqtest::WriteFile(file, text + "D\tnum\tnot-a-number\ngarbage line\nT\tonly-two\n\xff\xfe\n");
  EXPECT_EQ(store.ReadText("K", "good"), "yes");
  EXPECT_EQ(store.Values("K")->size(), 1u);
  // Writing num again stores a valid value in place of the broken one.
  EXPECT_TRUE(store.WriteDWord("K", "num", 7));
  EXPECT_EQ(store.ReadDWord("K", "num"), 7u);
}
