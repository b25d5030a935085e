/*
 * Checks that WriteDesktopLauncher writes a desktop entry that ReadDesktopLauncher reads back
 * field for field. It also checks that an existing file is left alone unless the overwrite flag is
 * passed, and that Failed is returned when the target folder does not exist.
 */
#include "platform/ShellLinks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "VqTestSupport.h"

TEST(ShellLinks, WritesALauncherThatReadsBackAndNeverReplacesUnasked) {
  vqtest::Sandbox sandbox;
  const std::string file = (sandbox.Home() / "Desktop/Velquin Konsol.desktop").string();
  // The target holds a space, a dollar sign, double quotes and a percent sign to exercise Exec
  // escaping. The comment holds a real newline, and the last field is left empty.
  vq::DesktopLauncher launcher{"Velquin Konsol", "/opt/Vel quin/$HOME/\"x\"/100%/VelquinMgr.exe", "/opt/Vel quin/",
                               "Yönetim\nkonsolu", ""};
  ASSERT_EQ(vq::WriteDesktopLauncher(file, launcher), vq::LauncherWrite::Written);
  auto text = vqtest::ReadFile(file);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // One line per value; shell characters escaped inside the quoted Exec path.
  EXPECT_NE(text.find("Comment=Yönetim\\nkonsolu\n"), std::string::npos) << text;
  // In the file, each $ and " inside the quoted path gets an escaping backslash that is itself
  // doubled, so it appears as \\$ and \\". The % becomes %%, while the space needs nothing because
  // the path is quoted.
  EXPECT_NE(text.find("Exec=\"/opt/Vel quin/\\\\$HOME/\\\\\"x\\\\\"/100%%/VelquinMgr.exe\"\n"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The launcher must carry the owner execute bit.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  auto back = vq::ReadDesktopLauncher(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Target, launcher.Target);
  EXPECT_EQ(back->Comment, launcher.Comment);
  EXPECT_EQ(back->WorkingFolder, launcher.WorkingFolder);

  vq::DesktopLauncher other{"Other", "/bin/false", "/bin/", "", ""};
  // Without the overwrite flag the second write reports AlreadyExists, and the file must stay byte
  // for byte as it was.
  EXPECT_EQ(vq::WriteDesktopLauncher(file, other), vq::LauncherWrite::AlreadyExists);
  EXPECT_EQ(vqtest::ReadFile(file), text);
  EXPECT_EQ(vq::WriteDesktopLauncher(file, other, true), vq::LauncherWrite::Written);
  EXPECT_EQ(vq::ReadDesktopLauncher(file)->Target, "/bin/false");
}

TEST(ShellLinks, MissingFolderFails) {
  vqtest::Sandbox sandbox;
  auto file = (sandbox.Dir() / "no/such/folder/x.desktop").string();
  EXPECT_EQ(vq::WriteDesktopLauncher(file, {"x", "/bin/true", "/bin/", "", ""}), vq::LauncherWrite::Failed);
}
