#pragma once
// A fixture machine for the device tests: a copy of tests/device/fixtures/<name> in a sandbox,
// installed as the process-wide system-information source for the test's lifetime.
#include <arpa/inet.h>
#include <utmp.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "VqTestSupport.h"
#include "vqSysInfo.h"

namespace vqtest {

class FixtureMachine {
 public:
  explicit FixtureMachine(const std::string& name) {
    FMachine = FSandbox.Dir() / "machine";
    std::filesystem::copy(std::filesystem::path(VQ_TEST_SOURCE_DIR) / "device/fixtures" / name, FMachine,
                          std::filesystem::copy_options::recursive);
    vq::SetSysInfo(std::make_shared<vq::TSysInfo>(FMachine.string()));
  }
  ~FixtureMachine() { vq::SetSysInfo(nullptr); }

  Sandbox& Box() { return FSandbox; }
  const std::filesystem::path& Machine() const { return FMachine; }

  void Write(const std::string& relPath, const std::string& text) { WriteFile(FMachine / relPath, text); }

  // Appends a login record to the machine's run/utmp.
  void AddLogin(const std::string& user, const std::string& line, const std::string& host, int session,
                short type = USER_PROCESS) {
    utmp u;
    std::memset(&u, 0, sizeof u);
    u.ut_type = type;
    u.ut_pid = session;
    u.ut_session = session;
    std::strncpy(u.ut_line, line.c_str(), sizeof u.ut_line);
    std::strncpy(u.ut_user, user.c_str(), sizeof u.ut_user);
    std::strncpy(u.ut_host, host.c_str(), sizeof u.ut_host);
    std::strncpy(u.ut_id, line.size() > 4 ? line.substr(line.size() - 4).c_str() : line.c_str(), sizeof u.ut_id);
    u.ut_tv.tv_sec = 1700000000;
    inet_pton(AF_INET, host.c_str(), u.ut_addr_v6);  // left zero for names and displays
    FUtmp.append(reinterpret_cast<const char*>(&u), sizeof u);
    WriteFile(FMachine / "run/utmp", FUtmp);
  }

 private:
  Sandbox FSandbox;
  std::filesystem::path FMachine;
  std::string FUtmp;
};

}  // namespace vqtest
