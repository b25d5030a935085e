// Command-line tests, the log gate and the application exception handler.
#include <gtest/gtest.h>

#include <stdexcept>

#include "VqTestSupport.h"
#include "app/vqAppInit.h"
#include "app/vqUtils.h"

namespace {

// Sets the program's file and arguments for one test and restores the real ones afterwards.
class CommandLineTest : public ::testing::Test {
 protected:
  // Only the arguments are replaced; tests that need a program file name override it separately.
  void SetArgs(std::vector<std::string> args) { vq::OverrideProgramArguments(std::move(args)); }
  // Undoes every override a test may make, including the probe, the exception event and the log
  // gate, so no state carries into the next test.
  void TearDown() override {
    vq::OverrideProgramArguments(std::nullopt);
    vq::OverrideProgramFileName(std::nullopt);
    vq::SetServiceStartingProbe({});
    vq::SetApplicationExceptionEvent({});
    vq::ResetLogGateForTesting();
  }
};

// A lone "-install" or "/UNINSTALL" switch ends the desktop run, while "install" and "--install"
// do not. The service switch is "-k" with "Service" as the next argument, or "-Ui"; the joined
// "-kservice" does not count. "x-rdp" counts as the RDP switch.
TEST_F(CommandLineTest, SwitchesAndMarkers) {
  vq::OverrideProgramFileName("/opt/Velquin/VelquinSetup");
  struct Case {
    std::vector<std::string> args;
    bool desktop, service, rdp;
  };
  const Case cases[] = {
      {{}, true, false, false},
      {{"-install"}, false, false, false},
      {{"/UNINSTALL", "-silent"}, false, false, false},
      {{"install"}, true, false, false},
      {{"--install"}, true, false, false},
      {{"-k", "Service"}, true, true, false},
      {{"-kservice"}, true, false, false},
      {{"-Ui"}, true, true, false},
      {{"x-rdp"}, true, false, true},
  };
  for (const Case& c : cases) {
    SetArgs(c.args);
    const std::string line = vq::CommandLine();
    EXPECT_EQ(IsDesktopRun(), c.desktop) << line;
    EXPECT_EQ(HasServiceSwitch(), c.service) << line;
    EXPECT_EQ(HasRDPSwitch(), c.rdp) << line;
  }
}

// Without overrides the name is the running test binary's, and the command line starts with that
// full path.
TEST_F(CommandLineTest, RealCommandLineComesFromProc) {
  EXPECT_EQ(vq::ProgramFileName().substr(vq::ProgramFileName().find_last_of('/') + 1), "test_app");
  EXPECT_EQ(vq::CommandLine().rfind(vq::ProgramFileName(), 0), 0u);
}

// The marker is a file beside the program with the same base name and an .rha extension; an empty
// file is enough.
TEST_F(CommandLineTest, RhaMarkerBesideTheProgram) {
  vqtest::Sandbox sandbox;
  vq::OverrideProgramFileName((sandbox.Dir() / "VelquinSrv.exe").string());
  EXPECT_FALSE(HasRhaMarker());
  vqtest::WriteFile(sandbox.Dir() / "VelquinSrv.rha", "");
  EXPECT_TRUE(HasRhaMarker());
}

// Without a probe the answer is false, and a probe that throws is treated as false too; no service
// name is known here.
TEST_F(CommandLineTest, ServiceStartingAsksTheProbeAndSurvivesItsFailure) {
  EXPECT_FALSE(IsServiceStarting("VelquinServer"));
  vq::SetServiceStartingProbe([](const std::string& name) { return name == "VelquinServer"; });
  EXPECT_TRUE(IsServiceStarting("VelquinServer"));
  EXPECT_FALSE(IsServiceStarting(""));
  vq::SetServiceStartingProbe([](const std::string&) -> bool { throw std::runtime_error("no bus"); });
  EXPECT_FALSE(IsServiceStarting("VelquinServer"));
  EXPECT_EQ(GetServiceName(), "");
}

// The gate is decided at the first check after a reset: "-install" keeps logging off, so the
// exception handler declines too, and later argument changes do not reopen it.
TEST_F(CommandLineTest, LogGateIsDecidedOnceAndGuardsTheExceptionHandler) {
  SetArgs({"-install"});
  vq::ResetLogGateForTesting();
  vq::AppInitInitialize();
  EXPECT_FALSE(vq::HandleApplicationException(std::make_exception_ptr(std::runtime_error("x"))));
  SetArgs({});
  EXPECT_FALSE(AppInitLog("vqDevice", true));  // decided on the first call, never again
  vq::AppInitFinalize();

  // After a reset with ordinary arguments the gate opens and exceptions are handled until
  // AppInitFinalize, after which they are declined again.
  vq::ResetLogGateForTesting();
  vq::AppInitInitialize();
  EXPECT_TRUE(AppInitLog("vqDevice", true));
  EXPECT_TRUE(vq::HandleApplicationException(std::make_exception_ptr(std::runtime_error("dropped"))));
  vq::AppInitFinalize();
  EXPECT_FALSE(vq::HandleApplicationException(std::make_exception_ptr(std::runtime_error("x"))));
}

// Exceptions are handled only while a TAppExceptionHandler object lives, or while an event is set,
// and an event that throws still counts as handled.
TEST_F(CommandLineTest, ExceptionHandlerLivesWithItsObject) {
  {
    TAppExceptionHandler handler;
    EXPECT_TRUE(vq::HandleApplicationException(std::make_exception_ptr(42)));
  }
  EXPECT_FALSE(vq::HandleApplicationException(std::make_exception_ptr(42)));
  vq::SetApplicationExceptionEvent(
      [](const std::exception_ptr&) { throw std::logic_error("handler fails"); });
  EXPECT_TRUE(vq::HandleApplicationException(std::make_exception_ptr(42)));
}

}  // namespace
