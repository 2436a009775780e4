// Paced output: every byte the unit sends takes 10 bit times at the line
// speed, as on a real 8N1 serial line, so the host's time-outs and
// throughput behave as they would with hardware.
//
// The schedule is absolute: a run of bytes handed over at once starts when
// the line is free (or now, if it has been idle for more than a few
// milliseconds; a shorter gap is the writer's own wake-up latency and is
// not counted, so back-to-back sentences keep the line's rate), and byte j
// of the run is
// due at start + (j + 1) * 10 / bps seconds, computed from the start each
// time, so rounding never accumulates. At each wake-up the writer hands the
// line every byte already due (at most a small chunk), then sleeps until
// the next byte's time; it never writes a byte early. If the host stops
// reading and the line blocks, the schedule restarts from the moment the
// line takes bytes again, as a real line would not catch up in a burst.
// While it sleeps, the wait function it is given keeps reading input.
#pragma once

#include <functional>
#include <string_view>

#include "line.h"

namespace sim {

class PacedWriter {
 public:
  // wait(deadline, wantWrite): block until then (reading input meanwhile);
  // false when the unit must stop or the line is gone.
  using WaitFn = std::function<bool(TimePoint deadline, bool wantWrite)>;

  PacedWriter(Line& line, long bps, WaitFn wait);
  // Sends all bytes on the schedule; false when stopped or the line is gone.
  bool Send(std::string_view bytes);
  // When the last byte handed over so far is fully on the line.
  TimePoint LineFree() const { return lineFree_; }

 private:
  TimePoint ByteDue(TimePoint base, size_t count) const;
  Line& line_;
  long bps_;
  WaitFn wait_;
  TimePoint lineFree_{};
};

}  // namespace sim
