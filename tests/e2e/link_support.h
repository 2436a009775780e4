// Shared pieces of the link, identification, modes and monitor end-to-end
// tests: the real program in a temporary folder beside a simulated unit,
// waits on the unit's transcript and on the program's output, and the
// sentences the program is expected to send.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nmea/checksum.h"
#include "support/process.h"
#include "support/simunit.h"
#include "support/unitrig.h"

namespace link_e2e {

using testing_support::Child;
using testing_support::Count;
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

// Polls cond every 20 ms until it holds or limit passes.
inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The program in a temporary folder, talking to a simulated unit there.
struct Rig : testing_support::UnitRig {
  // The unit's received sentences once at least n have arrived (the
  // transcript may trail the program's end by a moment).
  std::vector<std::string> Received(std::size_t n) const {
    Eventually([&] { return sim.Received().size() >= n; }, std::chrono::milliseconds(3000));
    return sim.Received();
  }

  bool HasReceived(const std::string& sentence) const {
    for (const auto& s : sim.Received())
      if (s == sentence) return true;
    return false;
  }
};

// Lines of the program's output (LF ends).
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= out.size()) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) {
      if (at < out.size()) lines.push_back(out.substr(at));
      break;
    }
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace link_e2e
