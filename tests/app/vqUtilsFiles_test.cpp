// Folders, deleting and CopyFileSafe, in a sandbox tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "VqTestSupport.h"
#include "app/vqApplicationConsts.h"
#include "app/vqUtils.h"

namespace fs = std::filesystem;

namespace {

// Both variables are removed so the caller's environment cannot change what these tests see; P
// joins a relative path to the sandbox folder.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    FSandbox.UnsetEnv("PKEXEC_UID");
    FSandbox.UnsetEnv("SUDO_UID");
  }
  fs::path Dir() const { return FSandbox.Dir(); }
  std::string P(const std::string& relative) const { return (FSandbox.Dir() / relative).string(); }

  vqtest::Sandbox FSandbox;
};

// Lists bare names of files with a .tmp extension directly in the folder, not in subfolders, to
// count the backups CopyFileSafe leaves.
std::vector<std::string> TmpFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
  }
  return names;
}

// Counts the waits of CopyFileSafe instead of sleeping.
struct TWaitCounter {
  // Holds the failure count passed to the last wait, not a tally; after failed attempts it equals
  // the number of attempts that failed.
  int Calls = 0;
  // The callback captures this, so the counter must outlive the CopyFileSafe call.
  TCopyRetryWait Wait() {
    return [this](int failures) { Calls = failures; };
  }
};

// Trims blanks, appends "/" when missing and only then turns backslashes into slashes, so a
// trailing backslash becomes a double slash; empty or blank input stays empty instead of becoming
// "/".
TEST(NormalizeFolder, Table) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"  /opt/Velquin  ", "/opt/Velquin/"},
      {"C:\\Program Files\\Velquin", "C:/Program Files/Velquin/"},
      {"/opt/Velquin\\", "/opt/Velquin//"},  // "/" is added before the conversion
      {"/opt/Velquin/", "/opt/Velquin/"},
      {"", ""},
      {"   ", ""},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeFolder(c.path), c.expected) << c.path;
}

// Blanks around the path are trimmed and existing levels are accepted; a level blocked by a
// regular file makes the call return false and creates nothing.
TEST_F(Files, CreateFoldersMakesEveryLevelAndFailsQuietly) {
  EXPECT_TRUE(CreateFolders(" " + P("a/b/c") + " "));
  EXPECT_TRUE(FolderExists(P("a/b/c")));
  EXPECT_TRUE(CreateFolders(P("a/b/c/")));
  EXPECT_FALSE(CreateFolders(""));
  vqtest::WriteFile(Dir() / "file", "x");
  EXPECT_FALSE(CreateFolders(P("file/sub")));  // like a missing drive: no error, just false
  EXPECT_FALSE(FolderExists(P("file")));
}

// Each well-known folder lies under the sandbox root and ends with a slash, an unknown id gives an
// empty string, and the user desktop lies under the sandbox home.
TEST_F(Files, SpecialFoldersLieUnderTheRootPrefix) {
  const std::string root = FSandbox.Root().string();
  EXPECT_EQ(GetProgramFilesFolder(), root + "/opt/");
  EXPECT_EQ(GetWindowsFolder(), root + "/etc/");
  EXPECT_EQ(GetCommonDesktopFolder(), root + "/usr/local/share/applications/");
  EXPECT_EQ(GetCommonDataFolder(), root + "/var/lib/Velquin/");
  EXPECT_EQ(GetSpecialFolder(12345), "");
  EXPECT_EQ(GetUserDesktopFolder(), (FSandbox.Home() / "Desktop").string() + "/");
}

// With the variable unset the desktop comes from user-dirs.dirs, comment lines skipped and $HOME
// expanded; without that file it falls back to Desktop under home.
TEST_F(Files, UserDesktopFollowsUserDirsWhenTheVariableIsUnset) {
  FSandbox.UnsetEnv("XDG_DESKTOP_DIR");
  vqtest::WriteFile(FSandbox.Home() / ".config/user-dirs.dirs",
                    "# comment\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n");
  EXPECT_EQ(GetUserDesktopFolder(), (FSandbox.Home() / "Masaüstü").string() + "/");
  fs::remove(FSandbox.Home() / ".config/user-dirs.dirs");
  EXPECT_EQ(GetUserDesktopFolder(), (FSandbox.Home() / "Desktop").string() + "/");
}

// TMPDIR is tried first, then XDG_RUNTIME_DIR, then /tmp/; the sandbox points the first two at its
// tmp and run folders.
TEST_F(Files, TempFolderOrder) {
  EXPECT_EQ(GetTempFolder(), P("tmp") + "/");
  FSandbox.UnsetEnv("TMPDIR");
  EXPECT_EQ(GetTempFolder(), P("run") + "/");
  FSandbox.UnsetEnv("XDG_RUNTIME_DIR");
  EXPECT_EQ(GetTempFolder(), "/tmp/");
}

// An empty name uses the program's file name without its extension; the folder is only named here,
// not created.
TEST_F(Files, TempAppFolderUsesTheProgramNameWhenEmpty) {
  vq::OverrideProgramFileName("/opt/Velquin/VelquinSetup.exe");
  EXPECT_EQ(GetTempAppFolder(""), P("tmp") + "/VelquinSetup/");
  EXPECT_EQ(GetTempAppFolder("Kurulum"), P("tmp") + "/Kurulum/");
  EXPECT_FALSE(FolderExists(P("tmp/VelquinSetup")));
  vq::OverrideProgramFileName(std::nullopt);
}

// The folder is made with mode 0700. When the wanted path is a symlink it is left alone and a new
// real folder, named as the wanted path plus "." and a suffix, is made instead; lstat shows it is
// a directory, not a link.
TEST_F(Files, PrivateFolderIsOwnerOnlyAndNeverALink) {
  const std::string wanted = P("tmp/VelquinSetup");
  EXPECT_EQ(vq::PreparePrivateFolder(wanted), wanted + "/");
  struct stat st {};
  ASSERT_EQ(::lstat(wanted.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove(wanted);
  fs::create_directories(Dir() / "elsewhere");
  fs::create_directory_symlink(Dir() / "elsewhere", wanted);
  const std::string used = vq::PreparePrivateFolder(wanted);
  EXPECT_NE(used, wanted + "/");
  EXPECT_EQ(used.rfind(wanted + ".", 0), 0u) << used;
  ASSERT_EQ(::lstat(used.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The app data folder is the common data folder plus the program name, created on demand, and
// holds UISettings.ini.
TEST_F(Files, AppDataFolderIsCreatedAndHoldsTheUISettings) {
  vq::OverrideProgramFileName("/opt/Velquin/VelquinSetup");
  const std::string expected = FSandbox.Root().string() + "/var/lib/Velquin/VelquinSetup/";
  EXPECT_EQ(GetAppDataFolder(), expected);
  EXPECT_TRUE(FolderExists(expected));
  EXPECT_EQ(GetUISettingsFileName(), expected + "UISettings.ini");
  vq::OverrideProgramFileName(std::nullopt);
}

// A regular file where var/lib should be blocks creation, and GetAppDataFolder throws instead of
// returning a path.
TEST_F(Files, AppDataFolderThatCannotBeMadeRaises) {
  vqtest::WriteFile(FSandbox.Root() / "var/lib", "not a folder");
  EXPECT_THROW(GetAppDataFolder(), std::runtime_error);
}

// The tree mixes a read-only file, links to outside, a dangling link and a FIFO; all of it goes,
// links are removed without being followed, and the outside file keeps its content.
TEST_F(Files, DeleteFolderRemovesTheTreeButNeverFollowsLinks) {
  vqtest::WriteFile(Dir() / "outside/keep.txt", "keep");
  vqtest::WriteFile(Dir() / "tree/a.txt", "a");
  vqtest::WriteFile(Dir() / "tree/sub/deep/b.txt", "b");
  vqtest::WriteFile(Dir() / "tree/sub/readonly.txt", "r");
  fs::permissions(Dir() / "tree/sub/readonly.txt", fs::perms::owner_read);
  fs::create_directory_symlink(Dir() / "outside", Dir() / "tree/sub/link-to-outside");
  fs::create_symlink(Dir() / "outside/keep.txt", Dir() / "tree/file-link");
  fs::create_symlink(Dir() / "nowhere", Dir() / "tree/dangling");
  ASSERT_EQ(::mkfifo((Dir() / "tree/sub/pipe").c_str(), 0600), 0);  // must not block the walk

  EXPECT_TRUE(DeleteFolder(P("tree")));
  // symlink_status is used so that even a dangling link left behind would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir() / "tree")));
  EXPECT_EQ(vqtest::ReadFile(Dir() / "outside/keep.txt"), "keep");
}

// Even with a trailing slash the link itself is removed, and the target folder keeps its file.
TEST_F(Files, DeleteFolderOnALinkRemovesOnlyTheLink) {
  vqtest::WriteFile(Dir() / "target/keep.txt", "keep");
  fs::create_directory_symlink(Dir() / "target", Dir() / "link");
  EXPECT_TRUE(DeletePath(P("link") + "/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir() / "link")));
  EXPECT_EQ(vqtest::ReadFile(Dir() / "target/keep.txt"), "keep");
}

// Surrounding blanks are trimmed and read-only files and non-empty folders are removed;
// DeleteFileForced on a missing file returns false, while DeleteFolder on a missing folder returns
// true.
TEST_F(Files, DeletePathAndDeleteFileForced) {
  vqtest::WriteFile(Dir() / "f.txt", "x");
  fs::permissions(Dir() / "f.txt", fs::perms::owner_read);
  EXPECT_TRUE(DeletePath(" " + P("f.txt") + " "));
  EXPECT_FALSE(fs::exists(Dir() / "f.txt"));
  EXPECT_FALSE(DeleteFileForced(P("missing.txt")));
  EXPECT_TRUE(DeleteFolder(P("missing-folder")));
  vqtest::WriteFile(Dir() / "d/x", "x");
  EXPECT_TRUE(DeletePath(P("d")));
  EXPECT_FALSE(fs::exists(Dir() / "d"));
}

// Missing destination folders are created, content and mode 0755 carry over, success calls no wait
// and no .tmp file is left.
TEST_F(Files, CopyFileSafeCopiesAndKeepsThePermissions) {
  vqtest::WriteFile(Dir() / "src/VelquinMgr.exe", std::string(10000, 'n') + "end");
  fs::permissions(Dir() / "src/VelquinMgr.exe", fs::perms(0755));
  TWaitCounter waits;
  EXPECT_TRUE(CopyFileSafe(P("src/VelquinMgr.exe"), P("dst/new/VelquinMgr.exe"), 3, waits.Wait()));
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/new/VelquinMgr.exe"), std::string(10000, 'n') + "end");
  EXPECT_EQ(fs::status(Dir() / "dst/new/VelquinMgr.exe").permissions(), fs::perms(0755));
  EXPECT_EQ(waits.Calls, 0);
  EXPECT_TRUE(TmpFilesIn(Dir() / "dst/new").empty());
}

// Retries 0 means a single attempt. The old destination moves to a new base_N.tmp name with one to
// three digits that never overwrites the existing _1.tmp, so two .tmp files remain and exactly one
// holds "old".
TEST_F(Files, CopyFileSafeMovesTheOldFileToABackupName) {
  vqtest::WriteFile(Dir() / "src/VelquinMgr.exe", "new");
  vqtest::WriteFile(Dir() / "dst/VelquinMgr.exe", "old");
  vqtest::WriteFile(Dir() / "dst/VelquinMgr_1.tmp", "earlier backup");
  EXPECT_TRUE(CopyFileSafe(P("src/VelquinMgr.exe"), P("dst/VelquinMgr.exe"), 0));
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/VelquinMgr.exe"), "new");
  const auto backups = TmpFilesIn(Dir() / "dst");
  ASSERT_EQ(backups.size(), 2u);
  int oldCopies = 0;
  for (const auto& name : backups) {
    EXPECT_TRUE(std::regex_match(name, std::regex("VelquinMgr_[0-9]{1,3}\\.tmp"))) << name;
    if (vqtest::ReadFile(Dir() / "dst" / name) == "old") ++oldCopies;
  }
  EXPECT_EQ(oldCopies, 1);
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/VelquinMgr_1.tmp"), "earlier backup");
}

// The destination is a copy of /bin/sleep running for 30 seconds; replacing it still succeeds and
// leaves one .tmp file holding the old program. The child is killed and reaped so nothing outlives
// the test.
TEST_F(Files, CopyFileSafeReplacesARunningProgram) {
  fs::create_directories(Dir() / "dst");
  fs::copy_file("/bin/sleep", Dir() / "dst/runner");
  vqtest::WriteFile(Dir() / "src/runner", "new program");
  const std::string program = P("dst/runner");
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

  EXPECT_TRUE(CopyFileSafe(P("src/runner"), program, 0));
  EXPECT_EQ(vqtest::ReadFile(program), "new program");
  EXPECT_EQ(TmpFilesIn(Dir() / "dst").size(), 1u);

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Retries 2 gives three attempts with a wait after each, so Calls ends at 3; the old file is then
// back under its own name and no .tmp remains.
TEST_F(Files, CopyFileSafePutsTheOldFileBackWhenEveryAttemptFails) {
  vqtest::WriteFile(Dir() / "dst/VelquinSrv.exe", "old");
  TWaitCounter waits;
  // A source whose stated size (0) never matches what it yields: every attempt fails after the
  // old file was moved aside.
  EXPECT_FALSE(CopyFileSafe("/proc/self/status", P("dst/VelquinSrv.exe"), 2, waits.Wait()));
  EXPECT_EQ(waits.Calls, 3);
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/VelquinSrv.exe"), "old");
  EXPECT_TRUE(TmpFilesIn(Dir() / "dst").empty());
}

// Retries 4 gives five attempts, each followed by a wait, and the destination keeps its old
// content.
TEST_F(Files, CopyFileSafeWithAMissingSourceTriesRetriesPlusOneTimes) {
  vqtest::WriteFile(Dir() / "dst/VelquinSrv.exe", "old");
  TWaitCounter waits;
  EXPECT_FALSE(CopyFileSafe(P("src/missing.exe"), P("dst/VelquinSrv.exe"), 4, waits.Wait()));
  EXPECT_EQ(waits.Calls, 5);
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/VelquinSrv.exe"), "old");
}

// The FIFO is refused on both attempts without blocking on it, a wait still follows each (Calls 2
// with retries 1), and no destination is created.
TEST_F(Files, CopyFileSafeRefusesAPipeAsSourceWithoutWaiting) {
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  TWaitCounter waits;
  EXPECT_FALSE(CopyFileSafe(P("pipe"), P("dst/out"), 1, waits.Wait()));
  EXPECT_EQ(waits.Calls, 2);
  EXPECT_FALSE(fs::exists(Dir() / "dst/out"));
}

// A folder at the destination fails every attempt and keeps its contents. A symlink at the
// destination is replaced by a regular file, and the link's target keeps its content.
TEST_F(Files, CopyFileSafeNeverWritesIntoAFolderOrThroughALink) {
  vqtest::WriteFile(Dir() / "src/a.exe", "new");
  vqtest::WriteFile(Dir() / "dst/a.exe/inside.txt", "inside");
  TWaitCounter waits;
  EXPECT_FALSE(CopyFileSafe(P("src/a.exe"), P("dst/a.exe"), 1, waits.Wait()));
  EXPECT_EQ(waits.Calls, 2);
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/a.exe/inside.txt"), "inside");

  vqtest::WriteFile(Dir() / "outside/target", "outside");
  fs::create_symlink(Dir() / "outside/target", Dir() / "dst/b.exe");
  EXPECT_TRUE(CopyFileSafe(P("src/a.exe"), P("dst/b.exe"), 0));
  EXPECT_EQ(vqtest::ReadFile(Dir() / "outside/target"), "outside");
  EXPECT_FALSE(fs::is_symlink(Dir() / "dst/b.exe"));
  EXPECT_EQ(vqtest::ReadFile(Dir() / "dst/b.exe"), "new");
}

// Through "./" both names reach the same file, so the call succeeds at once with no wait and the
// content unchanged.
TEST_F(Files, CopyFileSafeOntoItselfSucceedsAtOnce) {
  vqtest::WriteFile(Dir() / "same.exe", "same");
  TWaitCounter waits;
  EXPECT_TRUE(CopyFileSafe(P("same.exe"), P("./same.exe"), 3, waits.Wait()));
  EXPECT_EQ(waits.Calls, 0);
  EXPECT_EQ(vqtest::ReadFile(Dir() / "same.exe"), "same");
}

}  // namespace
