// The state of one run's link to the unit, and the run itself.
//
// How this works: a Session is made once the port is open and lives for the
// rest of the run; everything that talks to the unit gets it passed. It
// holds the run's effective settings (read-only: the loader filled them
// before), the port and the clock the link runs on, the link's record and
// the unit's identity. HandshakeActive and TransferActive say which of the
// unit's modes the program has switched on and must switch off; only the
// device-mode operations set them, the receiver and the emergency mode-off
// read them. The run's file (the backup output or the restore input) is
// owned by the run and reached here by the operations; the link itself never
// touches it. So is the run's event stream for a front end (base/events.h),
// null when none was asked for.
#pragma once

#include <cstdint>
#include <string>

#include "base/runsettings.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace trelkin {

class OutputFile;  // operations/outputfile.h
class RunEvents;   // base/events.h

struct LinkState {
  std::string LastSentence;      // sentence being assembled / that ended the wait
  std::string LastSent;          // last non-empty sentence sent, without CR LF
  uint8_t LastSentChecksum = 0;  // checksum an acknowledgement must carry
  bool Acknowledged = false;
  bool EndSeen = false;
  bool UnableSeen = false;
  bool TooLongSeen = false;      // the call ended on a sentence too long to keep
  bool HandshakeActive = false;
  bool TransferActive = false;
};

// What the unit says about itself in answer to the version query.
struct UnitInfo {
  uint8_t TypeId = 0;
  std::string Revision;
  std::string Name = "unknown";
  std::string Databases = "(none)";
};

struct Session {
  Session(const RunSettings& runSettings, SerialPort& serialPort, Clock& waitClock, const TickClock& tickClock)
      : settings(runSettings), port(serialPort), clock(waitClock), ticks(tickClock) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const RunSettings& settings;
  SerialPort& port;
  Clock& clock;
  const TickClock& ticks;
  LinkState link;
  UnitInfo unit;
  uint32_t timingStart = 0;  // tick count when the version query began
  OutputFile* output = nullptr;  // the run's file, set by the run before any backup or restore
  RunEvents* events = nullptr;   // the run's event stream; null without one
};

}  // namespace trelkin
