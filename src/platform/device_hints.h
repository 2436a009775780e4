// What to tell the user when a serial device cannot be opened.
//
// How this works: the error line says which device failed and why; the
// hint is the one line after it that says what to do, chosen by the
// system's reason:
//  - the device does not exist (or has no hardware behind it): the serial
//    devices that do exist, the stable /dev/serial/by-id/ names first with
//    the device each one points to, else /dev/ttyUSB*, /dev/ttyACM* and the
//    /dev/ttyS* that have a UART behind them;
//  - permission denied: the group that owns the device and how to join it,
//    or that no group may use it at all;
//  - in use: the processes that hold the device, from the kernel's lock
//    table and the open files under /proc, as far as the user may look.
// The folders looked at are parameters so that tests can lay out their own.
#pragma once

#include <string>
#include <vector>

namespace trelkin {

struct DeviceFolders {
  std::string dev = "/dev";
  std::string sysTty = "/sys/class/tty";  // <name>/type: the UART type, 0 = none
  std::string proc = "/proc";
};

struct SerialDeviceEntry {
  std::string path;    // as the user would write it in Device=
  std::string target;  // the device a by-id name points to, else empty
};

struct DeviceHolder {
  int pid = 0;
  std::string command;  // the process's name, empty when unknown
};

// The serial devices present, in the order the hint lists them.
std::vector<SerialDeviceEntry> ListSerialDevices(const DeviceFolders& folders = {});

// Other processes that hold device: the holders of a lock on it if any
// are known, else the processes that have it open.
std::vector<DeviceHolder> DeviceHolders(const std::string& device, const DeviceFolders& folders = {});

// The hint line for open error `error` (an errno value) of device, which
// the user names as Device= in section [com] of settingsFile; empty when
// there is nothing useful to say.
std::string DeviceOpenHint(const std::string& device, int error, const std::string& com,
                           const std::string& settingsFile, const DeviceFolders& folders = {});

}  // namespace trelkin
