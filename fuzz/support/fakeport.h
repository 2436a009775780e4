// The tests' in-memory serial line and clock (tests/fakes) for the fuzz
// targets, to make a Session on. The unit's bytes are preloaded and the
// line is already hung up, so a receiver that has read them all stops at
// once instead of waiting. Bytes the program sends are collected; with
// auto-ack on, every sentence the program ends with CR LF is answered at
// once by the unit's checksum acknowledgement, as a unit in handshake mode
// does.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace fuzzing {

trelkin::SerialPort& FakePortLoad(std::string_view unitBytes, bool autoAck);
trelkin::Clock& FakeClock();
const trelkin::TickClock& FakeTicks();
const std::string& FakePortSent();

}  // namespace fuzzing
