#include "pacer.h"

#include <algorithm>

namespace sim {

namespace {
constexpr long long kBitsPerByte = 10;
constexpr long long kNsPerSecond = 1000000000LL;
constexpr size_t kChunk = 64;
constexpr auto kContinuous = std::chrono::milliseconds(5);
}  // namespace

PacedWriter::PacedWriter(Line& line, long bps, WaitFn wait)
    : line_(line), bps_(bps), wait_(std::move(wait)) {}

// The time at which `count` bytes started at base are all on the line.
TimePoint PacedWriter::ByteDue(TimePoint base, size_t count) const {
  long long ns = (static_cast<long long>(count) * kBitsPerByte * kNsPerSecond + bps_ - 1) / bps_;
  return base + std::chrono::nanoseconds(ns);
}

bool PacedWriter::Send(std::string_view bytes) {
  size_t sent = 0;
  // Bytes handed over within a moment of the line going idle continue the
  // schedule without a gap, as a UART's buffer would: the writer's own
  // wake-up latency must not add up sentence by sentence.
  auto now = Clock::now();
  TimePoint base = now - lineFree_ < kContinuous ? lineFree_ : now;
  size_t baseIndex = 0;  // bytes[baseIndex] is the first byte timed from base
  while (sent < bytes.size()) {
    size_t due = bytes.size();
    if (bps_ > 0) {
      now = Clock::now();
      long long elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - base).count();
      size_t onLine =
          elapsed <= 0 ? 0
                       : static_cast<size_t>(elapsed * bps_ / (kBitsPerByte * kNsPerSecond));
      due = std::min(bytes.size(), baseIndex + onLine);
      if (due <= sent) {
        if (!wait_(ByteDue(base, sent - baseIndex + 1), false)) return false;
        continue;
      }
    }
    size_t chunk = std::min(due - sent, kChunk);
    long w = line_.WriteSome(bytes.data() + sent, chunk);
    if (w < 0) return false;
    if (w == 0) {
      if (!wait_(kForever, true)) return false;
      if (bps_ > 0) {
        // The line was blocked: time the rest from now.
        base = Clock::now();
        baseIndex = sent;
      }
      continue;
    }
    sent += static_cast<size_t>(w);
  }
  lineFree_ = bps_ > 0 ? ByteDue(base, bytes.size() - baseIndex) : Clock::now();
  return true;
}

}  // namespace sim
