#include "support/fakeport.h"

#include <memory>

#include "fakes/fake_line.h"
#include "nmea/checksum.h"

namespace fuzzing {
namespace {

fakes::FakeClock gClock;
const trelkin::TickClock gTicks(gClock, 0);
std::unique_ptr<fakes::FakePort> gPort;
std::string gSent;

}  // namespace

trelkin::SerialPort& FakePortLoad(std::string_view unitBytes, bool autoAck) {
  gPort = std::make_unique<fakes::FakePort>(gClock);
  gPort->Deliver(unitBytes);
  // The line has hung up after these bytes, so a receiver that has read
  // them all stops at once instead of waiting.
  gPort->HangUp();
  if (autoAck) {
    fakes::FakePort* port = gPort.get();
    port->OnLine([port](const std::string& sentence) {
      if (sentence.rfind("$PMGNCSM,", 0) == 0) return;
      const std::string ack = "$PMGNCSM," + trelkin::HexByte(trelkin::NmeaChecksum(sentence)) + "*";
      port->Deliver(trelkin::WithChecksum(ack) + "\r\n");
    });
  }
  gSent.clear();
  return *gPort;
}

trelkin::Clock& FakeClock() { return gClock; }
const trelkin::TickClock& FakeTicks() { return gTicks; }

const std::string& FakePortSent() {
  gSent += gPort->TakeWritten();
  return gSent;
}

}  // namespace fuzzing
