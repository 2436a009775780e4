// Shared pieces of the link, identification, modes and monitor end-to-end
// tests: the sentences the program is expected to send and the replies it
// makes. The tests run on testing_support::E2eRig.
#pragma once

#include <string>

#include "nmea/checksum.h"
#include "support/e2erig.h"

namespace link_e2e {

using testing_support::Child;
using testing_support::Count;
using testing_support::E2eRig;
using testing_support::Eventually;
using testing_support::Lines;
using testing_support::StartsWith;
using testing_support::RunResult;
using testing_support::TranscriptEntry;

inline const std::string kVersion = "$PMGNCMD,VERSION*28";
inline const std::string kHandOn = "$PMGNCMD,HANDON*70";
inline const std::string kHandOff = "$PMGNCMD,HANDOFF*3E";
inline const std::string kTon = "$PMGNCMD,TON*27";
inline const std::string kToff = "$PMGNCMD,TOFF*69";
inline const std::string kSquare = "\xE2\x96\xA0";  // U+25A0

// The program's handshake reply to a sentence it received.
inline std::string ReplyTo(const std::string& sentence) {
  return trelkin::WithChecksum("$PMGNCSM," + trelkin::HexByte(trelkin::NmeaChecksum(sentence)) + "*");
}

}  // namespace link_e2e
