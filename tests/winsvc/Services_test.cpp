/*
 * Tests the service and process helpers of the wizard against the platform service manager inside
 * a sandbox. The fixture copies the test daemon to a per-process file name under the sandbox root
 * and shortens the service wait times. Each test registers services pointing at that copy and
 * drives them through start and stop, and TearDown kills whatever still runs from the file and
 * resets the wait times. The cases cover starting programs with quoted arguments, the signature
 * rule for files without execute rights, killing by file name regardless of case, image-path
 * parsing and the numeric state codes.
 */
#include "vqWin.Services.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "VqTestSupport.h"
#include "platform/DeploymentSettings.h"
#include "platform/Processes.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceManager.h"
#include "platform/Signature.h"

namespace fs = std::filesystem;

namespace {

// A sandbox with a copy of the test program under a name of its own, so that ending processes
// by file name can never reach anything outside the test.
class WinServices : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = FSandbox.Root() / "opt/Velquin Test";
    fs::create_directories(FFolder);
    // The pid in the name keeps test processes running in parallel from killing each other's
    // copies.
    FProgram = FFolder / ("VqWinSvc" + std::to_string(getpid()) + ".exe");
    fs::copy_file(VQ_TEST_DAEMON, FProgram);
    // Four shortened durations for the service waits; TearDown passes an empty set again.
    vq::SetServiceWaitTimes({std::chrono::milliseconds(2000), std::chrono::milliseconds(50),
                             std::chrono::milliseconds(300), std::chrono::milliseconds(20)});
  }
  void TearDown() override {
    // Runs even after a failed assertion, so no copy of the daemon outlives the test.
    KillProcessByFile(FProgram.string());
    vq::SetServiceWaitTimes({});
  }
  void AddService(const std::string& name, const std::string& imagePath) {
    ASSERT_TRUE(vq::CreateServiceManager()->Create({name, "", imagePath, 3}));
  }
  bool ProgramRuns() {
    // Compares the exact executable path, so only this fixture's copy counts.
    for (const auto& p : vq::ListProcesses())
      if (p.ExePath == FProgram.string()) return true;
    return false;
  }
  std::string Quoted() const { return "\"" + FProgram.string() + "\""; }

  vqtest::Sandbox FSandbox;
  fs::path FFolder;
  fs::path FProgram;
};

}  // namespace

TEST_F(WinServices, RunProgramStartsInItsFolderAndRefusesMissingFiles) {
  // A missing file, an empty path and a folder are all refused.
  EXPECT_FALSE(RunProgram((FFolder / "Missing.exe").string(), "-x"));
  EXPECT_FALSE(RunProgram("", ""));
  EXPECT_FALSE(RunProgram(FFolder.string(), "")) << "a folder is no program";

  auto report = FSandbox.Dir() / "report";
  // The daemon writes its working folder and then each argument on its own line. The quoted report
  // path and "a b" each arrive as one argument, with the quotes removed.
  ASSERT_TRUE(RunProgram(FProgram.string(), "--exit-after 0 --report \"" + report.string() + "\" \"a b\""));
  ASSERT_TRUE(vqtest::WaitFor([&] { return fs::exists(report); }));
  EXPECT_EQ(vqtest::ReadFile(report),
            FFolder.string() + "\n--exit-after\n0\n--report\n" + report.string() + "\na b\n");
}

TEST_F(WinServices, RunProgramAndWaitReturnsWhenTheProgramHasEnded) {
  auto report = FSandbox.Dir() / "report";
  // The daemon stays alive for 300 ms; RunProgramAndWait returns only after it exits, so
  // ProgramRuns is already false on the next line.
  ASSERT_TRUE(RunProgramAndWait(FProgram.string(), "--report " + report.string() + " --exit-after 300"));
  EXPECT_TRUE(fs::exists(report));
  EXPECT_FALSE(ProgramRuns());
  EXPECT_FALSE(RunProgramAndWait((FFolder / "Missing.exe").string(), ""));
}

TEST_F(WinServices, OnlySignedProgramsWithoutExecuteRightsAreRun) {
  auto config = FSandbox.Dir() / "setup.conf";
  // The public_key value is the .pub file after its first line, which is minisign's comment line.
  vqtest::WriteFile(config, "[vendor]\npublic_key=" +
                                vqtest::ReadFile(fs::path(VQ_TEST_KEYS_DIR) / "velquin-test.pub").substr(
                                    vqtest::ReadFile(fs::path(VQ_TEST_KEYS_DIR) / "velquin-test.pub").find('\n') + 1));
  FSandbox.SetEnv("VELQUIN_SETUP_CONFIG", config.string());
  // Reload makes the settings pick up the config named by the variable just set.
  vq::DeploymentSettings::Reload();

  auto key = vq::ParseMinisignSecretKey(vqtest::ReadFile(fs::path(VQ_TEST_KEYS_DIR) / "velquin-test.key"));
  ASSERT_TRUE(key);
  std::string program = vqtest::ReadFile(VQ_TEST_DAEMON);
  auto report = FSandbox.Dir() / "report";
  const std::string args = "--exit-after 0 --report " + report.string();
  struct Case {
    const char* name;
    std::string bytes;
    bool runs;
  };
  // Built from a correctly signed copy, then byte 1000 of the program bytes is flipped, so the
  // trailer no longer matches. This needs the daemon to be longer than 1000 bytes.
  std::string tampered = program + vq::MakeSignatureTrailer(vq::MinisignSign(program, *key, "t"));
  tampered[1000] ^= 1;
  const Case cases[] = {
      {"Signed.exe", program + vq::MakeSignatureTrailer(vq::MinisignSign(program, *key, "t")), true},
      {"Unsigned.exe", program, false},
      {"Tampered.exe", tampered, false},
  };
  for (const auto& c : cases) {
    auto file = FFolder / c.name;
    vqtest::WriteFile(file, c.bytes);
    // Only owner read and write, with no execute bit, so whether a file runs depends on its
    // signature alone; IsExecutableFile must agree with runs for each case.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(report);
    EXPECT_EQ(RunProgramAndWait(file.string(), args), c.runs) << c.name;
    EXPECT_EQ(fs::exists(report), c.runs) << c.name;
    EXPECT_EQ(vq::IsExecutableFile(file.string()), c.runs) << c.name;
  }
  // Removed and reloaded so the test key does not stay in effect after this test.
  FSandbox.UnsetEnv("VELQUIN_SETUP_CONFIG");
  vq::DeploymentSettings::Reload();
}

TEST_F(WinServices, KillProcessByFileMatchesNameOrFullPathWithoutCase) {
  // An empty name, a folder path ending in a slash and an unknown program all report that nothing
  // was killed.
  EXPECT_FALSE(KillProcessByFile(""));
  EXPECT_FALSE(KillProcessByFile(FFolder.string() + "/"));
  EXPECT_FALSE(KillProcessByFile("/nowhere/VqNoSuchProgram.exe"));
  std::string upper = FProgram.filename().string();
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The full path, the bare name in upper case and a Windows-style path ending in that upper-case
  // name must each end a freshly started copy, so matching uses the file name without regard to
  // case.
  for (const std::string& given : {FProgram.string(), upper, "C:\\Program Files\\Velquin\\" + upper}) {
    ASSERT_TRUE(RunProgram(FProgram.string(), ""));
    ASSERT_TRUE(vqtest::WaitFor([&] { return ProgramRuns(); }));
    EXPECT_TRUE(KillProcessByFile(given)) << given;
    EXPECT_FALSE(ProgramRuns()) << given;
  }
}

TEST_F(WinServices, ImagePathFollowsTheQuoteRule) {
  const std::string etc = (FSandbox.Root() / "etc").string();
  struct Case {
    std::string image;
    std::string expected;
  };
  // A quoted path yields the text inside the quotes, and an unquoted one is kept whole, arguments
  // included. Spaces around a quoted path are dropped, and an unterminated quote is dropped while
  // the rest stays. A leading \systemroot and the first %SystemRoot% in any case are each replaced
  // by the sandbox etc folder, and a second %SystemRoot% stays, as the last case shows.
  const Case cases[] = {
      {"\"/opt/Vel quin/VelquinSrv.exe\" -service", "/opt/Vel quin/VelquinSrv.exe"},
      {"/opt/Velquin/VelquinSrv.exe -service", "/opt/Velquin/VelquinSrv.exe -service"},
      {"  \"/opt/a.exe\"  ", "/opt/a.exe"},
      {"\"/opt/unterminated.exe -x", "/opt/unterminated.exe -x"},
      {"%SYSTEMROOT%\\System32\\svc.exe", etc + "\\System32\\svc.exe"},
      {"\\systemroot\\svc.exe %systemroot%", etc + "\\svc.exe " + etc},
      {"%SystemRoot% %SystemRoot%", etc + " %SystemRoot%"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Img0, Img1 and so on give each case its own registration.
    std::string name = "Img" + std::to_string(i++);
    AddService(name, c.image);
    EXPECT_EQ(GetServiceImagePath(name), c.expected) << c.image;
  }
  EXPECT_EQ(GetServiceImagePath("NoSuchService"), "");
  // A name containing path parts gives "" instead of reaching Img0.
  EXPECT_EQ(GetServiceImagePath("..\\..\\Img0"), "");
}

TEST_F(WinServices, StartAndStopAServiceThatBehaves) {
  AddService("VqGood", Quoted() + " -service");
  EXPECT_TRUE(ServiceExists("", "VqGood"));
  EXPECT_EQ(GetServiceState("", "VqGood"), 5);
  EXPECT_FALSE(IsServiceRunning("", "VqGood"));
  ASSERT_TRUE(StartServiceAndWait("", "VqGood", true));
  EXPECT_TRUE(IsServiceRunning("", "VqGood"));
  EXPECT_EQ(GetServiceState("", "VqGood"), 3);
  EXPECT_FALSE(StartServiceAndWait("", "VqGood", true)) << "a running service cannot be started again";
  EXPECT_TRUE(StopServiceAndWait("", "VqGood", true));
  EXPECT_EQ(GetServiceState("", "VqGood"), 5);
  EXPECT_FALSE(ProgramRuns());
}

TEST_F(WinServices, AServiceIgnoringTheStopRequestIsEndedAndReportedStopped) {
  auto ready = FSandbox.Dir() / "ready";
  AddService("VqStubborn", Quoted() + " --ignore-term --report " + ready.string());
  ASSERT_TRUE(StartServiceAndWait("", "VqStubborn", false));
  ASSERT_TRUE(vqtest::WaitFor([&] { return fs::exists(ready); }));
  // The stop still succeeds: the ignoring process is ended, and the state reads stopped.
  EXPECT_TRUE(StopServiceAndWait("", "VqStubborn", true));
  EXPECT_EQ(GetServiceState("", "VqStubborn"), 5);
  EXPECT_FALSE(ProgramRuns());
}

TEST_F(WinServices, MissingServicesAndOtherMachinesGiveTheDefaults) {
  // Something runs under a name that an empty image path must not reach.
  ASSERT_TRUE(RunProgram(FProgram.string(), ""));
  ASSERT_TRUE(vqtest::WaitFor([&] { return ProgramRuns(); }));
  EXPECT_FALSE(StopServiceAndWait("", "VqMissing", true));
  EXPECT_TRUE(ProgramRuns());
  EXPECT_FALSE(StartServiceAndWait("", "VqMissing", true));
  EXPECT_FALSE(ServiceExists("", "VqMissing"));
  EXPECT_FALSE(IsServiceRunning("", "VqMissing"));
  EXPECT_EQ(GetServiceState("", "VqMissing"), 1);

  AddService("VqRemote", Quoted());
  EXPECT_FALSE(ServiceExists("far-away-host", "VqRemote"));
  EXPECT_EQ(GetServiceState("far-away-host", "VqRemote"), 1);
  EXPECT_FALSE(StartServiceAndWait("far-away-host", "VqRemote", true));
  EXPECT_EQ(GetServiceState("", "VqRemote"), 5);
}

TEST_F(WinServices, AServiceWithoutItsProgramDoesNotStart) {
  // The image path points at a file that does not exist, so the start fails and the state stays at
  // 5.
  AddService("VqNoProgram", "\"" + (FFolder / "Gone.exe").string() + "\" -service");
  EXPECT_FALSE(StartServiceAndWait("", "VqNoProgram", true));
  EXPECT_EQ(GetServiceState("", "VqNoProgram"), 5);
}
