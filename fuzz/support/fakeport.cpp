#include "support/fakeport.h"

#include <deque>

#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace fuzzing {
namespace {

// Time stands still and a wait returns at once: the line has hung up, so
// the receiver stops as soon as it has read what is queued.
class StillClock final : public trelkin::Clock {
 public:
  trelkin::SteadyTime Now() const override { return trelkin::SteadyTime(); }
  void WaitUntil(std::optional<trelkin::SteadyTime>, bool) override {}
  void Wake() override {}
};

class MemoryPort final : public trelkin::SerialPort {
 public:
  void Load(std::string_view unitBytes, bool autoAck) {
    incoming_.assign(unitBytes.begin(), unitBytes.end());
    sent_.clear();
    line_.clear();
    autoAck_ = autoAck;
  }
  const std::string& sent() const { return sent_; }

  trelkin::WriteResult Write(std::string_view bytes) override {
    for (const char c : bytes) Put(c);
    return trelkin::WriteResult::Ok;
  }
  bool Ready() const override { return !incoming_.empty(); }
  uint8_t Peek() const override { return incoming_.empty() ? 0 : incoming_.front(); }
  uint8_t Get() override {
    if (incoming_.empty()) return 0;
    const uint8_t c = incoming_.front();
    incoming_.pop_front();
    return c;
  }
  bool ReceptionEnded() const override { return true; }
  void Close() override {}

 private:
  void Put(char c) {
    sent_.push_back(c);
    if (!autoAck_) return;
    line_.push_back(c);
    if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) {
      line_.resize(line_.size() - 2);
      if (line_.rfind("$PMGNCSM,", 0) != 0) Acknowledge(line_);
      line_.clear();
    }
  }
  void Acknowledge(const std::string& sentence) {
    std::string ack = "$PMGNCSM," + trelkin::HexByte(trelkin::NmeaChecksum(sentence)) + "*";
    ack = trelkin::WithChecksum(ack) + "\r\n";
    incoming_.insert(incoming_.end(), ack.begin(), ack.end());
  }

  std::deque<uint8_t> incoming_;
  std::string sent_;
  std::string line_;  // the sentence the program is sending, for auto-ack
  bool autoAck_ = false;
};

StillClock gClock;
const trelkin::TickClock gTicks(gClock, 0);
MemoryPort gPort;

}  // namespace

void FakePortLoad(std::string_view unitBytes, bool autoAck) {
  gPort.Load(unitBytes, autoAck);
  trelkin::LinkState& link = trelkin::Link();
  link.Port = &gPort;
  link.Waits = &gClock;
  link.Ticks = &gTicks;
}

const std::string& FakePortSent() { return gPort.sent(); }

}  // namespace fuzzing
