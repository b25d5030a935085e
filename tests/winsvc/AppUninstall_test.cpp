/*
 * Tests the uninstall-entry and desktop-shortcut writers against the sandboxed registry store and
 * home folder. They cover the values an entry gets and their order, the defaults for an empty
 * display name and a program without a version, and that an empty key name writes nothing. They
 * also check that a shortcut is created only once, that the all-users location is used, and that
 * names which are empty or contain path parts are refused.
 */
#include "vqWin.AppUninstall.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "VqTestSupport.h"
#include "platform/RegistryStore.h"
#include "platform/ShellLinks.h"

namespace fs = std::filesystem;
using vq::RegValue;

TEST(AppUninstall, WritesTheEightValuesInOrder) {
  vqtest::Sandbox sandbox;
  auto program = sandbox.Root() / "opt/Velquin/VelquinMgr.exe";
  fs::create_directories(program.parent_path());
  // The expected DisplayVersion below, "3.125", is what the writer makes of this file's version.
  fs::copy_file(VQ_TEST_DAEMON, program);  // carries version 3.1.2.5
  WriteUninstallEntry("Velquin Console", program.string(), "Velquin Konsol",
                      "\"" + (sandbox.Root() / "opt/Velquin/Uninstall.exe").string() + "\" /Console \"Velquin Console\"");
  auto values = vq::RegistryStore().Values(std::string(vq::kUninstallKey) + "\\Velquin Console");
  ASSERT_TRUE(values);
  // RegValueList is compared with ==, so both the values and their order must match, with
  // Publisher last.
  const vq::RegValueList expected = {
      {"DisplayIcon", RegValue::OfText(program.string())},
      {"DisplayName", RegValue::OfText("Velquin Konsol")},
      {"DisplayVersion", RegValue::OfText("3.125")},
      {"InstallLocation", RegValue::OfText((sandbox.Root() / "opt/Velquin/").string())},
      {"NoModify", RegValue::OfDWord(1)},
      {"NoRepair", RegValue::OfDWord(1)},
      {"UninstallString",
       RegValue::OfText("\"" + (sandbox.Root() / "opt/Velquin/Uninstall.exe").string() + "\" /Console \"Velquin Console\"")},
      {"Publisher", RegValue::OfText("Velquin")},
  };
  EXPECT_EQ(*values, expected);
}

TEST(AppUninstall, EmptyDisplayNameShowsTheKeyName) {
  vqtest::Sandbox sandbox;
  WriteUninstallEntry("Velquin Console", "/opt/Velquin/NoVersion.exe", "", "x");
  vq::RegistryStore store;
  const std::string key = std::string(vq::kUninstallKey) + "\\Velquin Console";
  EXPECT_EQ(store.ReadText(key, "DisplayName"), "Velquin Console");
  EXPECT_EQ(store.ReadText(key, "DisplayVersion"), "0.0.0.0");
  // No key name: nothing is written into the list's own key.
  WriteUninstallEntry("", "/opt/x.exe", "X", "x");
  EXPECT_FALSE(store.ReadText(vq::kUninstallKey, "DisplayName"));
}

TEST(AppUninstall, ShortcutIsCreatedOnceAndNeverReplaced) {
  vqtest::Sandbox sandbox;
  const auto file = sandbox.Home() / "Desktop/Velquin Konsol.desktop";
  EXPECT_TRUE(CreateDesktopShortcut("Velquin Konsol", "/opt/Velquin/VelquinMgr.exe", "Yönetim konsolu", false));
  const std::string first = vqtest::ReadFile(file);
  // A second call for the same name returns false and leaves the first file untouched, even though
  // the target differs.
  EXPECT_FALSE(CreateDesktopShortcut("Velquin Konsol", "/opt/Other/Other.exe", "other", false));
  EXPECT_EQ(vqtest::ReadFile(file), first);
  auto launcher = vq::ReadDesktopLauncher(file.string());
  ASSERT_TRUE(launcher);
  EXPECT_EQ(launcher->Target, "/opt/Velquin/VelquinMgr.exe");
  // The working folder is the target's folder, with a trailing slash.
  EXPECT_EQ(launcher->WorkingFolder, "/opt/Velquin/");
  EXPECT_EQ(launcher->Comment, "Yönetim konsolu");
}

TEST(AppUninstall, ShortcutForAllUsersAndUnsafeNames) {
  vqtest::Sandbox sandbox;
  auto common = sandbox.Root() / "usr/local/share/applications";
  fs::create_directories(common);
  EXPECT_TRUE(CreateDesktopShortcut("Velquin Server", "/opt/Velquin/VelquinSrv.exe", "", true));
  EXPECT_TRUE(fs::exists(common / "Velquin Server.desktop"));
  for (const char* name : {"", "../../escape", "a/b", "..", "."})
    EXPECT_FALSE(CreateDesktopShortcut(name, "/bin/true", "", false)) << name;
  EXPECT_FALSE(fs::exists(sandbox.Dir() / "escape.desktop"));
}
