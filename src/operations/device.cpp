#include "operations/device.h"

#include <cstdio>
#include <string_view>

#include "base/console.h"
#include "base/numbers.h"
#include "base/runsettings.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "nmea/sender.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace trelkin {

namespace {

UnitInfo gUnit;
uint32_t gTimingStart = 0;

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
void TransferModeStep(const TransferStep& step, bool activeOnFailure) {
  LinkState& link = Link();
  const uint16_t retries = Settings().Retries;
  link.LastSentChecksum = NmeaChecksum(step.command);
  const std::string command = WithChecksum(step.command);
  auto fail = [&](ExitCode code, std::initializer_list<std::string_view> args = {}) {
    SetTransferActive(activeOnFailure);
    Fail(code, args);
  };
  SetTransferActive(true);
  AttemptCount attempts = 0;
  while (true) {
    if (attempts > retries) fail(step.noEnd);
    SendSentence(command);
    if (ReceiveSentence("", false) && link.UnableSeen) fail(step.unable, {gUnit.Name});
    ++attempts;
    if (link.EndSeen) break;
  }
  if (HandshakeActive() && !link.Acknowledged) fail(step.noAck);
}

// Raw characters through the driver, with the error line after each one
// the driver could not hand over.
void SendRaw(std::string_view text, std::string_view errorLine) {
  SerialPort* port = Link().Port;
  if (port == nullptr) return;
  for (const char c : text) {
    if (port->Write(std::string_view(&c, 1)) != WriteResult::Ok) ConsoleLine(errorLine);
  }
}

}  // namespace

const UnitInfo& Unit() { return gUnit; }
uint32_t TimingStart() { return gTimingStart; }

void QueryVersion() {
  LinkState& link = Link();
  const uint16_t retries = Settings().Retries;
  const std::string query = WithChecksum("$PMGNCMD,VERSION*");
  AttemptCount attempts = 0;
  gTimingStart = link.Ticks->Ticks();
  do {
    SendSentence(query);
    Trace("Get Version Command sent.", 5);
    if (ReceiveSentence(kVersionPrefix, false) && ChecksumValid(link.LastSentence)) {
      ParseVersion();
      return;
    }
    ++attempts;
  } while (attempts <= retries);
  Fail(ExitCode::NoVersion);
}

void ParseVersion() {
  const std::string& sentence = Link().LastSentence;
  if (!sentence.starts_with(kVersionPrefix)) return;
  std::string rest = sentence.substr(kVersionPrefix.size());

  std::size_t comma = rest.find(',');
  if (comma != std::string::npos) {
    int64_t type = 0;
    if (!ParseInteger(std::string_view(rest).substr(0, comma), type)) {
      gUnit.TypeId = 0;
      return;
    }
    gUnit.TypeId = static_cast<uint8_t>(type & 0xFF);
    rest.erase(0, comma + 1);
  }
  comma = rest.find(',');
  if (comma != std::string::npos) {
    gUnit.Revision = rest.substr(0, comma);
    rest.erase(0, comma + 1);
  }
  // The last field carries the "*" and the two checksum digits.
  comma = rest.find(',');
  if (comma != std::string::npos) {
    gUnit.Name = rest.substr(0, comma);
    rest.erase(0, comma + 1);
    if (rest.size() > 3) gUnit.Databases = rest.substr(0, rest.size() - 3);
  } else {
    gUnit.Name = rest.size() > 3 ? rest.substr(0, rest.size() - 3) : std::string();
  }
}

void ShowUnitInfo() {
  char seconds[40];
  std::snprintf(seconds, sizeof seconds, "%12.3f", ElapsedSeconds(gTimingStart, Link().Ticks->Ticks()));
  ConsoleLine(" \u25A0 GPS INFORMATION for UNIT on COM" + std::to_string(Settings().Port + 1) + ":");
  ConsoleLine("    Magellan Unit Type ID: " + std::to_string(gUnit.TypeId));
  ConsoleLine("                Unit Name: " + gUnit.Name);
  ConsoleLine("  Software Revision Level: " + gUnit.Revision);
  ConsoleLine("    Installed Database(s): " + gUnit.Databases);
  ConsoleLine("           Time to answer: " + std::string(seconds) + "s");
}

void HandshakeOn() {
  // On before the first character goes out: a break during or right after
  // the send must still switch the unit back.
  SetHandshakeActive(true);
  SendSentence(WithChecksum("$PMGNCMD,HANDON*"));
  Trace("Handshake Mode set.", 5);
}

void TransferModeOn() {
  TransferModeStep({"$PMGNCMD,TON*", ExitCode::TransferOnNoEnd, ExitCode::TransferOnUnsupported,
                    ExitCode::TransferOnNoAck},
                   false);
  Trace("Transfer Mode set.", 5);
}

void TransferModeOff() {
  TransferModeStep({"$PMGNCMD,TOFF*", ExitCode::TransferOffNoEnd, ExitCode::TransferOffUnsupported,
                    ExitCode::TransferOffNoAck},
                   true);
  SetTransferActive(false);
  Trace("Transfer Mode ended.", 5);
}

void HandshakeOff() {
  LinkState& link = Link();
  const uint16_t retries = Settings().Retries;
  const std::string_view text = "$PMGNCMD,HANDOFF*";
  link.LastSentChecksum = NmeaChecksum(text);
  const std::string command = WithChecksum(text);
  AttemptCount attempts = 0;
  while (true) {
    if (attempts > retries) Fail(ExitCode::HandshakeStillOn);
    SendSentence(command);
    ReceiveSentence("", true);
    ++attempts;
    if (link.Acknowledged) break;
  }
  SetHandshakeActive(false);
  Trace("Handshake Mode ended.", 5);
}

void EmergencyModesOff() {
  if (HandshakeActive()) {
    Trace("Sending HANDOFF to GPS...", 3);
    SendRaw(kEmergencyHandOff, "ERROR: Could not end HANDSHAKE MODE on GPS. Power Cycle unit!");
  }
  if (TransferActive()) {
    Trace("Sending TOFF to GPS...", 3);
    SendRaw(kEmergencyTransferOff, "ERROR: Could not end TRANSFER MODE on GPS. Power Cycle unit!");
  }
}

void ResetUnitInfo() {
  gUnit = UnitInfo{};
  gTimingStart = 0;
}

}  // namespace trelkin
