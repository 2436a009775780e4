// Shared checks of the fault campaign: every faulty run must end with a
// known code, leave the unit out of its modes, keep the old backup and leave
// no temporary file; runs that finish must have written only sentences the
// unit really holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "backup_support.h"

namespace fault_test {

using Bench = testing_support::E2eRig;
using testing_support::Eventually;
using backup_test::LinesWith;
using backup_test::Only;
using testing_support::RunResult;
using testing_support::StartsWith;

inline const std::string kOld = "; an older backup\r\n$PMGNWPL,0000.000,N,00000.000,E,0,M,OLD,kept,a*19\r\n";

// The sentences of a backup-format text.
inline std::vector<std::string> Sentences(const std::string& text) { return LinesWith(text, "$"); }

// Whether part appears in whole in the same order (not necessarily next to
// each other).
inline bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  auto at = whole.begin();
  for (const auto& s : part) {
    at = std::find(at, whole.end(), s);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

// The last commands the unit received switch its modes back as a run with
// that exit code must: a finished run (one that ended with 169 too, since
// that code comes only once the modes are off) transfer off and then
// handshake off,
// a run that ended early the emergency handshake off and then transfer off
// (none after 151, when no mode was on yet; no transfer off after 154,
// when the unit's answer to transfer on could not be read, nor after 183,
// when transfer mode was already off and only handshake off failed).
inline void ExpectModesOffLast(const std::vector<std::string>& received, int code, bool handshake, bool transfer) {
  const std::string handOff = "$PMGNCMD,HANDOFF*3E", tOff = "$PMGNCMD,TOFF*69";
  std::vector<std::string> want;
  if (code == 0 || code == 169) {
    if (transfer) want.push_back(tOff);
    if (handshake) want.push_back(handOff);
  } else if (code != 151) {
    if (handshake) want.push_back(handOff);
    if (transfer && code != 154 && code != 183) want.push_back(tOff);
  }
  const std::vector<std::string> commands = Only(received, "$PMGNCMD,");
  ASSERT_GE(commands.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(commands.end() - static_cast<long>(want.size()), commands.end()), want);
}

// Temporary files an overwrite may have left beside name in folder.
inline std::vector<std::string> LeftoverTemporaries(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (StartsWith(n, "." + name + ".new-")) found.push_back(n);
  }
  return found;
}

// A program and its arguments to run as an unprivileged user when the test
// runs as root (root passes every permission check, so file permissions
// would prove nothing), as they are otherwise.
inline bool AsRoot() { return geteuid() == 0; }
inline std::vector<std::string> Unprivileged(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  if (AsRoot()) out = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// Whether the unit's modes are all off at the end of its transcript: the
// last "... mode on" note of each mode is followed by its "... mode off".
inline bool UnitModesOff(const std::vector<testing_support::TranscriptEntry>& transcript) {
  bool handshake = false, transfer = false;
  for (const auto& e : transcript) {
    if (e.dir != "--") continue;
    if (e.text == "handshake mode on") handshake = true;
    if (e.text == "handshake mode off") handshake = false;
    if (e.text == "transfer mode on") transfer = true;
    if (e.text == "transfer mode off") transfer = false;
  }
  return !handshake && !transfer;
}

// `stty -g` of a terminal device: its settings in one line.
inline std::string SttySettings(const std::string& device) {
  testing_support::RunOptions o;
  o.args = {"-g", "-F", device};
  return testing_support::RunProgram("/bin/stty", o).out;
}

}  // namespace fault_test
