#include "operations/device.h"

#include <cstdio>
#include <string_view>

#include "base/console.h"
#include "base/events.h"
#include "base/numbers.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "nmea/sender.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace trelkin {

namespace {

constexpr std::string_view kVersionPrefix = "$PMGNVER,";
constexpr std::string_view kEmergencyHandOff = "$PMGNCMD,HANDOFF*3E\r\n";
constexpr std::string_view kEmergencyTransferOff = "$PMGNCMD,TOFF*69\r\n";

// Sends of one command, counted against Retries. Wider than Retries itself,
// so "counter above Retries" is always reached.
using AttemptCount = uint32_t;

// The messages that make TransferModeOn and TransferModeOff differ.
struct TransferStep {
  std::string_view command;  // ends in "*"
  ExitCode noEnd;            // attempts ran out
  ExitCode unable;           // the unit cannot (its name in the message)
  ExitCode noAck;
};

// Sends the command until the unit answers END; UNABLE, attempts running
// out, and under the handshake END without acknowledgement are fatal.
// activeOnFailure: whether transfer mode counts as on when the step fails
// (for the emergency transfer-off). A user break in the middle of the step
// finds it on either way, since the unit may already have acted on the
// command.
void TransferModeStep(Session& session, const TransferStep& step, bool activeOnFailure) {
  LinkState& link = session.link;
  const uint16_t retries = session.settings.Retries;
  link.LastSentChecksum = NmeaChecksum(step.command);
  const std::string command = WithChecksum(step.command);
  auto fail = [&](ExitCode code, std::initializer_list<std::string_view> args = {}) {
    link.TransferActive = activeOnFailure;
    Fail(code, args);
  };
  link.TransferActive = true;
  AttemptCount attempts = 0;
  while (true) {
    if (attempts > retries) fail(step.noEnd);
    SendSentence(session, command);
    if (ReceiveSentence(session, "", false) && link.UnableSeen) fail(step.unable, {session.unit.Name});
    ++attempts;
    if (link.EndSeen) break;
  }
  if (link.HandshakeActive && !link.Acknowledged) fail(step.noAck);
}

// Raw characters through the driver, with the error line after each one
// the driver could not hand over (and one error event, if any failed).
void SendRaw(Session& session, std::string_view text, std::string_view errorLine) {
  bool failed = false;
  for (const char c : text) {
    if (session.port.Write(std::string_view(&c, 1)) == WriteResult::Ok) continue;
    ConsoleLine(errorLine);
    failed = true;
  }
  if (failed && session.events) session.events->EmitText("error", errorLine.substr(errorLine.find(' ') + 1));
}

}  // namespace

void QueryVersion(Session& session) {
  LinkState& link = session.link;
  const uint16_t retries = session.settings.Retries;
  const std::string query = WithChecksum("$PMGNCMD,VERSION*");
  AttemptCount attempts = 0;
  session.timingStart = session.ticks.Ticks();
  do {
    SendSentence(session, query);
    Trace("Get Version Command sent.", 5);
    if (ReceiveSentence(session, kVersionPrefix, false) && ChecksumValid(link.LastSentence)) {
      ParseVersion(session);
      return;
    }
    ++attempts;
  } while (attempts <= retries);
  Fail(ExitCode::NoVersion);
}

void ParseVersion(Session& session) {
  const std::string& sentence = session.link.LastSentence;
  UnitInfo& unit = session.unit;
  if (!sentence.starts_with(kVersionPrefix)) return;
  std::string rest = sentence.substr(kVersionPrefix.size());

  std::size_t comma = rest.find(',');
  if (comma != std::string::npos) {
    int64_t type = 0;
    if (!ParseInteger(std::string_view(rest).substr(0, comma), type)) {
      unit.TypeId = 0;
      return;
    }
    unit.TypeId = static_cast<uint8_t>(type & 0xFF);
    rest.erase(0, comma + 1);
  }
  comma = rest.find(',');
  if (comma != std::string::npos) {
    unit.Revision = rest.substr(0, comma);
    rest.erase(0, comma + 1);
  }
  // The last field carries the "*" and the two checksum digits.
  comma = rest.find(',');
  if (comma != std::string::npos) {
    unit.Name = rest.substr(0, comma);
    rest.erase(0, comma + 1);
    if (rest.size() > 3) unit.Databases = rest.substr(0, rest.size() - 3);
  } else {
    unit.Name = rest.size() > 3 ? rest.substr(0, rest.size() - 3) : std::string();
  }
}

void ShowUnitInfo(const Session& session) {
  const UnitInfo& unit = session.unit;
  char seconds[40];
  std::snprintf(seconds, sizeof seconds, "%12.3f", ElapsedSeconds(session.timingStart, session.ticks.Ticks()));
  ConsoleLine(" \u25A0 GPS INFORMATION for UNIT on COM" + std::to_string(session.settings.Port + 1) + ":");
  ConsoleLine("    Magellan Unit Type ID: " + std::to_string(unit.TypeId));
  ConsoleLine("                Unit Name: " + unit.Name);
  ConsoleLine("  Software Revision Level: " + unit.Revision);
  ConsoleLine("    Installed Database(s): " + unit.Databases);
  ConsoleLine("           Time to answer: " + std::string(seconds) + "s");
}

void HandshakeOn(Session& session) {
  // On before the first character goes out: a break during or right after
  // the send must still switch the unit back.
  session.link.HandshakeActive = true;
  SendSentence(session, WithChecksum("$PMGNCMD,HANDON*"));
  Trace("Handshake Mode set.", 5);
}

void TransferModeOn(Session& session) {
  TransferModeStep(session, {"$PMGNCMD,TON*", ExitCode::TransferOnNoEnd, ExitCode::TransferOnUnsupported,
                    ExitCode::TransferOnNoAck},
                   false);
  Trace("Transfer Mode set.", 5);
}

void TransferModeOff(Session& session) {
  TransferModeStep(session, {"$PMGNCMD,TOFF*", ExitCode::TransferOffNoEnd, ExitCode::TransferOffUnsupported,
                    ExitCode::TransferOffNoAck},
                   true);
  session.link.TransferActive = false;
  Trace("Transfer Mode ended.", 5);
}

void HandshakeOff(Session& session) {
  LinkState& link = session.link;
  const uint16_t retries = session.settings.Retries;
  const std::string_view text = "$PMGNCMD,HANDOFF*";
  link.LastSentChecksum = NmeaChecksum(text);
  const std::string command = WithChecksum(text);
  AttemptCount attempts = 0;
  while (true) {
    if (attempts > retries) Fail(ExitCode::HandshakeStillOn);
    SendSentence(session, command);
    ReceiveSentence(session, "", true);
    ++attempts;
    if (link.Acknowledged) break;
  }
  link.HandshakeActive = false;
  Trace("Handshake Mode ended.", 5);
}

void EmergencyModesOff(Session& session) {
  if (session.link.HandshakeActive) {
    Trace("Sending HANDOFF to GPS...", 3);
    SendRaw(session, kEmergencyHandOff, "ERROR: Could not end HANDSHAKE MODE on GPS. Power Cycle unit!");
  }
  if (session.link.TransferActive) {
    Trace("Sending TOFF to GPS...", 3);
    SendRaw(session, kEmergencyTransferOff, "ERROR: Could not end TRANSFER MODE on GPS. Power Cycle unit!");
  }
}


}  // namespace trelkin
