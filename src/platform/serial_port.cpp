/*
 * Provides a port with no device behind it, whose answers are constants. WakeFor and WaitForBytes
 * keep their base versions, so a wait here is a plain wait on the clock.
 */
#include "platform/serial_port.h"

namespace trelkin {

namespace {

// Takes every byte and never receives one.
class DisconnectedPort final : public SerialPort {
 public:
  WriteResult Write(std::string_view) override { return WriteResult::Ok; }
  bool Ready() const override { return false; }
  uint8_t Peek() const override { return 0; }
  uint8_t Get() override { return 0; }
  std::size_t PeekBytes(uint8_t*, std::size_t) const override { return 0; }
  void Skip(std::size_t) override {}
  // True would tell a waiter that the device had vanished, instead of letting it run to its
  // time-out.
  bool ReceptionEnded() const override { return false; }
  void Close() override {}
};

}  // namespace

std::unique_ptr<SerialPort> MakeDisconnectedPort() { return std::make_unique<DisconnectedPort>(); }

}  // namespace trelkin
