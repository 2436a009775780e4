#include "support/fakeport.h"

#include <deque>

#include "nmea/checksum.h"
#include "pcservices/serial.h"

namespace fuzzing {
namespace {

std::deque<uint8_t> gIncoming;
std::string gSent;
std::string gLine;  // the sentence the program is sending, for auto-ack
bool gAutoAck = false;

void Acknowledge(const std::string& sentence) {
  std::string ack = "$PMGNCSM," + trelkin::HexByte(trelkin::NmeaChecksum(sentence)) + "*";
  ack = trelkin::WithChecksum(ack) + "\r\n";
  gIncoming.insert(gIncoming.end(), ack.begin(), ack.end());
}

}  // namespace

void FakePortLoad(std::string_view unitBytes, bool autoAck) {
  gIncoming.assign(unitBytes.begin(), unitBytes.end());
  gSent.clear();
  gLine.clear();
  gAutoAck = autoAck;
}

const std::string& FakePortSent() { return gSent; }

}  // namespace fuzzing

namespace trelkin {

std::array<PortEntry, 6>& PortTable() {
  static std::array<PortEntry, 6> ports;
  return ports;
}
void ComInit() {}
void ComOpen(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void ComClose() {}
void ComPutChar(uint8_t byte) {
  using namespace fuzzing;
  gSent.push_back(static_cast<char>(byte));
  if (!gAutoAck) return;
  gLine.push_back(static_cast<char>(byte));
  if (gLine.size() >= 2 && gLine.compare(gLine.size() - 2, 2, "\r\n") == 0) {
    gLine.resize(gLine.size() - 2);
    if (gLine.rfind("$PMGNCSM,", 0) != 0) Acknowledge(gLine);
    gLine.clear();
  }
}
void ComPut(std::string_view bytes) {
  for (const char c : bytes) ComPutChar(static_cast<uint8_t>(c));
}
bool SendTimedOut() { return false; }
bool ComCharReady() { return !fuzzing::gIncoming.empty(); }
uint8_t ComGetChar() {
  if (fuzzing::gIncoming.empty()) return 0;
  const uint8_t c = fuzzing::gIncoming.front();
  fuzzing::gIncoming.pop_front();
  return c;
}
uint8_t ComPeekChar() { return fuzzing::gIncoming.empty() ? 0 : fuzzing::gIncoming.front(); }
void ComWakeFor(RxWake, std::optional<std::chrono::steady_clock::time_point>) {}
bool ComIsOpen() { return true; }
bool ComReceptionEnded() { return true; }

}  // namespace trelkin
