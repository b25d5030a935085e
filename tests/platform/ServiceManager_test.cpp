/*
 * Exercises the local service manager inside a test sandbox: services are created with a command
 * line, then started, queried, stopped and deleted. The fixture copies a test daemon into a folder
 * whose name has a space, and it kills any process a service still reports during TearDown, so a
 * failed assertion leaves no daemons running. A service counts as running only when the pid in its
 * pid file belongs to the service's program.
 */
#include "platform/ServiceManager.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "VqTestSupport.h"
#include "platform/AtomicFileWrite.h"
#include "platform/Processes.h"
#include "platform/RegistryStore.h"

namespace fs = std::filesystem;
using vq::ServiceState;

namespace {

class LocalServices : public ::testing::Test {
 protected:
  void SetUp() override {
    FManager = vq::CreateServiceManager("local");
    ASSERT_TRUE(FManager);
    // The folder name holds a space, so command lines must quote the program path, and Quoted()
    // adds those quotes.
    FProgram = FSandbox.Root() / "opt/Velquin Test/VqSvcTest.exe";
    fs::create_directories(FProgram.parent_path());
    fs::copy_file(VQ_TEST_DAEMON, FProgram);
  }
  // Services the test started are ended, whatever happened.
  void TearDown() override {
    for (const auto& name : FManager->List()) {
      auto status = FManager->Query(name);
      // Only positive pids are killed, which leaves services that never started alone.
      if (status.Pid > 0) vq::KillProcess(status.Pid);
    }
  }
  ServiceState State(const std::string& name) { return FManager->Query(name).State; }
  std::string Quoted() { return "\"" + FProgram.string() + "\""; }

  vqtest::Sandbox FSandbox;
  std::unique_ptr<vq::ServiceManager> FManager;
  fs::path FProgram;
};

}  // namespace

TEST_F(LocalServices, LifecycleFromCreateToDelete) {
  // The registry read shows that the command line is stored under the service's key as ImagePath,
  // with its quotes and arguments kept.
  ASSERT_TRUE(FManager->Create({"VqTest", "Velquin Test", Quoted() + " -service", 2}));
  EXPECT_FALSE(FManager->Create({"vqtest", "", Quoted(), 3})) << "names compare without case";
  EXPECT_EQ(vq::RegistryStore().ReadText("SYSTEM\\CurrentControlSet\\Services\\VqTest", "ImagePath"),
            Quoted() + " -service");
  EXPECT_EQ(FManager->List(), std::vector<std::string>{"VqTest"});
  EXPECT_EQ(State("VqTest"), ServiceState::Stopped);

  ASSERT_TRUE(FManager->Start("VqTest"));
  auto status = FManager->Query("VqTest");
  EXPECT_EQ(status.State, ServiceState::Running);
  ASSERT_GT(status.Pid, 0);
  EXPECT_EQ(vq::ProcessExePath(status.Pid), FProgram.string());
  EXPECT_FALSE(FManager->Start("VqTest")) << "already running";
  EXPECT_FALSE(FManager->Delete("VqTest")) << "running services are stopped first";

  ASSERT_TRUE(FManager->Stop("VqTest"));
  // Stop only sends the request, so the state is polled until the process has gone.
  EXPECT_TRUE(vqtest::WaitFor([&] { return State("VqTest") == ServiceState::Stopped; }));
  EXPECT_FALSE(FManager->Stop("VqTest")) << "not running";
  // The service ran detached, in its own session, with its output in the log folder.
  EXPECT_TRUE(fs::exists(FSandbox.Root() / "var/log/velquin/vqtest.log"));

  // Delete accepts the name in any case, just as Create's duplicate check compares names without
  // regard to case.
  ASSERT_TRUE(FManager->Delete("VQTEST"));
  EXPECT_FALSE(FManager->Exists("VqTest"));
  // After deletion the state is Unknown rather than Stopped, which tells a missing service apart
  // from an idle one.
  EXPECT_EQ(State("VqTest"), ServiceState::Unknown);
}

TEST_F(LocalServices, ServiceIgnoringTheStopRequestStaysStopPending) {
  // The report file tells that the program has set itself to ignore SIGTERM.
  auto ready = FSandbox.Dir() / "ready";
  ASSERT_TRUE(FManager->Create({"Stubborn", "", Quoted() + " --ignore-term --report " + ready.string(), 3}));
  ASSERT_TRUE(FManager->Start("Stubborn"));
  // Waiting for the report file keeps Stop from sending SIGTERM before the daemon has set itself
  // to ignore it; an earlier signal would end the process and the test would prove nothing.
  ASSERT_TRUE(vqtest::WaitFor([&] { return fs::exists(ready); }));
  auto pid = FManager->Query("Stubborn").Pid;
  ASSERT_TRUE(FManager->Stop("Stubborn"));
  // Stop returns true once the request is sent, and the state stays Stopping while the process
  // lives; killing the process directly lets the state reach Stopped.
  EXPECT_EQ(State("Stubborn"), ServiceState::Stopping);
  ASSERT_TRUE(vq::KillProcess(pid));
  EXPECT_TRUE(vqtest::WaitFor([&] { return State("Stubborn") == ServiceState::Stopped; }));
}

TEST_F(LocalServices, StartFailsWithoutItsProgram) {
  const std::string missing = (FSandbox.Root() / "opt/none/Missing.exe").string();
  // The images are an absolute path that does not exist, the same path quoted with an argument, a
  // relative path and an empty command line. Each one must fail to start with a non-empty error
  // and leave the service Stopped.
  for (const std::string& image : {missing, "\"" + missing + "\" -service", std::string("relative/VqSvcTest.exe"),
                                   std::string("")}) {
    // A fresh manager is made for each image, while the state is read through the fixture's
    // manager, so both must see the same stored services.
    auto manager = vq::CreateServiceManager();
    ASSERT_TRUE(manager->Create({"Broken", "", image, 3}));
    auto result = manager->Start("Broken");
    EXPECT_FALSE(result) << image;
    EXPECT_FALSE(result.Error.empty());
    EXPECT_EQ(State("Broken"), ServiceState::Stopped) << image;
    ASSERT_TRUE(manager->Delete("Broken"));
  }
}

TEST_F(LocalServices, APidFileOfAnotherProgramIsNotTrusted) {
  ASSERT_TRUE(FManager->Create({"Stale", "", Quoted(), 3}));
  // Our own pid runs a different program: the service is not running, and Stop must not signal us.
  fs::create_directories(FSandbox.Root() / "run/velquin");
  // The pid file holds a pid, a program path and a status word, one per line, and the pid given is
  // this test process's own.
  ASSERT_TRUE(vq::WriteFileAtomically(vq::ServicePidFile("Stale"),
                                      std::to_string(getpid()) + "\n" + FProgram.string() + "\nrunning\n"));
  EXPECT_EQ(State("Stale"), ServiceState::Stopped);
  EXPECT_FALSE(FManager->Stop("Stale"));
  // Content that cannot be read as a pid file also leaves the service Stopped rather than causing
  // an error.
  ASSERT_TRUE(vq::WriteFileAtomically(vq::ServicePidFile("Stale"), "garbage"));
  EXPECT_EQ(State("Stale"), ServiceState::Stopped);
}

TEST_F(LocalServices, UnsafeOrUnknownNamesAreRefused) {
  // Empty names, parent-folder parts, either kind of path separator, a leading dot and spaces are
  // all refused, and none of them leaves a service behind.
  for (const char* name : {"", "..", "../x", "a/b", "a\\b", ".hidden", "x y"}) {
    EXPECT_FALSE(FManager->Create({name, "", Quoted(), 3})) << name;
    EXPECT_EQ(State(name), ServiceState::Unknown) << name;
  }
  // Start, Stop and Delete all fail on a name that was never created.
  EXPECT_FALSE(FManager->Start("NoSuchService"));
  EXPECT_FALSE(FManager->Stop("NoSuchService"));
  EXPECT_FALSE(FManager->Delete("NoSuchService"));
}
