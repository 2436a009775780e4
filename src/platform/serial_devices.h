// The serial devices this machine has, for a front end's device list.
//
// How this works: the same discovery as the hint after a failed open
// (device_hints.h on POSIX systems: the stable /dev/serial/by-id/ names
// first, each with the device it points to, then ttyUSB, ttyACM and the
// ttyS that have a UART behind them; on Windows the COM ports the system
// names, in number order), each with the kind of device it is.
#pragma once

#include <string>
#include <vector>

namespace trelkin {

enum class SerialDeviceKind { Usb, Acm, Uart, Com, Other };

struct SerialDevice {
  std::string path;    // as Device= names it
  std::string target;  // the device a stable name points to, else empty
  SerialDeviceKind kind = SerialDeviceKind::Other;
};

std::vector<SerialDevice> SerialDevicesPresent();

}  // namespace trelkin
