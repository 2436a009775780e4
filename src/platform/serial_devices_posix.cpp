/*
 * Gives each entry of ListSerialDevices, in the order received, a kind judged from its name alone,
 * without opening the device.
 */
#include "platform/serial_devices.h"

#include "platform/device_hints.h"
#include "platform/paths.h"

namespace trelkin {

namespace {

SerialDeviceKind KindOf(const std::string& device) {
  const std::string name = BaseName(device);
  if (name.rfind("ttyUSB", 0) == 0) return SerialDeviceKind::Usb;
  if (name.rfind("ttyACM", 0) == 0) return SerialDeviceKind::Acm;
  if (name.rfind("ttyS", 0) == 0) return SerialDeviceKind::Uart;
  return SerialDeviceKind::Other;
}

}  // namespace

std::vector<SerialDevice> SerialDevicesPresent() {
  std::vector<SerialDevice> devices;
  for (const SerialDeviceEntry& entry : ListSerialDevices()) {
    // A stable name need not show the kind, so the target decides when there is one: a link to
    // "/dev/ttyUSB0" gives Usb.
    devices.push_back({entry.path, entry.target, KindOf(entry.target.empty() ? entry.path : entry.target)});
  }
  return devices;
}

}  // namespace trelkin
