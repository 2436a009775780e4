// What the program says after the error line when it cannot take the
// unit's device: held by another process, or not the user's to open. (An
// absent device is covered with the port keys.)
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/e2erig.h"

namespace {

using namespace testing_support;

std::string Line(const std::string& out, const std::string& start) {
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

std::string ErrorAndHint(const RunResult& r) {
  const std::size_t at = r.out.find("ERROR: ");
  if (at == std::string::npos) return "";
  const std::size_t first = r.out.find('\n', at);
  return r.out.substr(at, r.out.find('\n', first + 1) - at);
}

TEST(DeviceOpenFailure, DeviceHeldByAnotherProcessNamesIt) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  const int fd = open(rig.sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  std::string command;
  std::getline(std::ifstream("/proc/self/comm"), command);

  const RunResult r = rig.Run({"i", "-timeout=0.2"});
  close(fd);
  EXPECT_EQ(r.exitCode, 151) << r.out;
  EXPECT_EQ(ErrorAndHint(r), "ERROR: Cannot open serial device " + rig.sim.device() +
                                 " for COM1: Device or resource busy.\n Process " + std::to_string(getpid()) + " (" +
                                 command + ") is using the device: end that program and try again.");
}

// As root the program runs as nobody on a device of group dialout: first
// one its group may use, then one nobody may. Otherwise the user's own
// pseudo-terminal is closed to everyone.
TEST(DeviceOpenFailure, DeviceWithoutPermissionSaysWhatToDo) {
  const bool root = geteuid() == 0;
  const group* dialout = getgrnam("dialout");
  if (root && (access("/usr/bin/setpriv", X_OK) != 0 || dialout == nullptr))
    GTEST_SKIP() << "needs setpriv and a group dialout to run as an unprivileged user";
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  const std::string pty = std::filesystem::canonical(rig.sim.device()).string();
  // An unprivileged user must reach the program and its settings.
  std::filesystem::permissions(rig.dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(rig.exe, std::filesystem::perms(0755));
  std::filesystem::permissions(rig.dir.File("trelkin.ini"), std::filesystem::perms(0644));

  auto run = [&] {
    RunOptions o = rig.Options({"i", "-timeout=0.2"});
    if (!root) return RunProgram(rig.exe, o);
    o.args.insert(o.args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", rig.exe});
    return RunProgram("/usr/bin/setpriv", o);
  };
  const std::string error = "ERROR: Cannot open serial device " + rig.sim.device() + " for COM1: Permission denied.";
  const passwd* owner = getpwuid(geteuid());
  ASSERT_NE(owner, nullptr);

  if (root) {
    ASSERT_EQ(chown(pty.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.c_str(), 0660), 0);
    const RunResult r = run();
    EXPECT_EQ(ErrorAndHint(r), error + "\n The device belongs to group 'dialout': join that group (sudo usermod -aG "
                                       "dialout $USER) and log in again.")
        << r.out;
  }
  ASSERT_EQ(chmod(pty.c_str(), 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(pty.c_str(), &st), 0);
  const RunResult r = run();
  EXPECT_EQ(ErrorAndHint(r), error + "\n Its permissions (c---------, owner " + owner->pw_name + ", group " +
                                 getgrgid(st.st_gid)->gr_name +
                                 ") let no group read and write it: ask the system's administrator for access.")
      << r.out;
  EXPECT_EQ(Line(r.out, "FATAL ERROR:"), "FATAL ERROR: Reception of Version Command from GPS failed.");
}

}  // namespace
