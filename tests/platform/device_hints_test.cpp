// The hint after a failed device open: which serial devices exist (in a
// laid-out /dev and /sys), and which processes hold a device.
#include "platform/device_hints.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/process.h"

namespace {

using trelkin::DeviceFolders;
namespace fs = std::filesystem;

struct Folders {
  testing_support::TempDir dir;
  DeviceFolders folders{dir.File("dev"), dir.File("sys"), "/proc"};

  Folders() {
    fs::create_directories(folders.dev);
    fs::create_directories(folders.sysTty);
  }
  void Device(const std::string& name, int uartType = -1) const {
    std::ofstream(folders.dev + "/" + name).put('\n');
    if (uartType < 0) return;
    fs::create_directories(folders.sysTty + "/" + name);
    std::ofstream(folders.sysTty + "/" + name + "/type") << uartType << "\n";
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (const auto& e : trelkin::ListSerialDevices(folders))
      names.push_back(e.path.substr(folders.dev.size() + 1) + (e.target.empty() ? "" : " -> " + e.target));
    return names;
  }
};

const std::string kNameIt = "Name the device the unit is connected to with Device= in section [COM2] of /x/trelkin.ini.";

TEST(DeviceHints, MissingDeviceListsTheSerialDevicesThatExist) {
  Folders f;
  EXPECT_EQ(trelkin::DeviceOpenHint("/dev/ttyUSB0", ENOENT, "COM2", "/x/trelkin.ini", f.folders),
            "No serial devices found on this system. " + kNameIt);

  // USB adapters first, then the UARTs the kernel knows a type for; numbers
  // in their order; names that only begin like a serial device are skipped.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB", "ttyprintk", "ttySx", "tty0"}) f.Device(name);
  f.Device("ttyS1", 0);
  f.Device("ttyS12", 4);
  f.Device("ttyS3", 4);
  EXPECT_EQ(f.Listed(), (std::vector<std::string>{"ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS3", "ttyS12"}));

  // Stable names, where there are any, stand for the devices they point to,
  // long ones whole.
  fs::create_directories(f.folders.dev + "/serial/by-id");
  const std::string ftdi = "serial/by-id/usb-FTDI_FT232R-if00-port0";
  const std::string cp2102 = "serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
  fs::create_symlink("../../ttyUSB2", f.folders.dev + "/" + ftdi);
  fs::create_symlink("../../ttyUSB10", f.folders.dev + "/" + cp2102);
  const std::string target = fs::canonical(f.folders.dev + "/ttyUSB2").string();
  const std::string target10 = fs::canonical(f.folders.dev + "/ttyUSB10").string();
  EXPECT_EQ(f.Listed(), (std::vector<std::string>{ftdi + " -> " + target, cp2102 + " -> " + target10}));
  for (int error : {ENOENT, ENXIO, ENODEV, ENOTDIR}) {
    EXPECT_EQ(trelkin::DeviceOpenHint("/dev/ttyUSB0", error, "COM2", "/x/trelkin.ini", f.folders),
              "Serial devices on this system: " + f.folders.dev + "/" + ftdi + " (" + target + "), " +
                  f.folders.dev + "/" + cp2102 + " (" + target10 + "). " + kNameIt);
  }
}

// A child process that holds path open (and locked, when lock is set)
// until it is killed.
struct Holder {
  pid_t pid = -1;
  Holder(const std::string& path, bool lock) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0 || (lock && flock(fd, LOCK_EX | LOCK_NB) != 0)) _exit(1);
      (void)!write(ready[1], "x", 1);
      while (true) pause();
    }
    char c = 0;
    close(ready[1]);
    if (read(ready[0], &c, 1) != 1) pid = -1;
    close(ready[0]);
  }
  ~Holder() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(DeviceHints, BusyDeviceNamesTheProcessesThatHoldIt) {
  testing_support::TempDir dir;
  const std::string device = dir.File("line");
  dir.Write("line", "");
  std::string command;
  std::getline(std::ifstream("/proc/self/comm"), command);
  const std::string tail = " is using the device: end that program and try again.";

  // Held by this process only: nobody else to name.
  const int own = open(device.c_str(), O_RDWR);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(trelkin::DeviceHolders(device).empty());
  EXPECT_EQ(trelkin::DeviceOpenHint(device, EBUSY, "COM1", "x"),
            "Another program is using the device: end that program and try again.");

  for (bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "locked" : "open");
    Holder holder(device, lock);
    ASSERT_GT(holder.pid, 0);
    EXPECT_EQ(trelkin::DeviceOpenHint(device, EBUSY, "COM1", "x"),
              "Process " + std::to_string(holder.pid) + " (" + command + ")" + tail);
  }

  // With a lock, only its holder is named, not every process with the file open.
  Holder opener(device, false);
  Holder locker(device, true);
  ASSERT_GT(opener.pid, 0);
  ASSERT_GT(locker.pid, 0);
  const auto holders = trelkin::DeviceHolders(device);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, locker.pid);
  close(own);
}

}  // namespace
