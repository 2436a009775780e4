// Command line of the simulated unit: where it talks (a pseudo-terminal with
// a symlink, or a real tty), what it holds (data file, generated track,
// save file), how fast it speaks, and which faults and quirks it plays.
//
// ParseOptions reads "--name value" and "--name=value" forms. Options that
// name commands (--ignore, --unable, --wrong-ack, --no-ack, --no-end) may be
// given several times and take comma-separated lists; names are upper-cased.
// Errors come back as a text for the caller to print. --help and --version
// end the reading where they stand: --help sets `showHelp` (UsageText gives
// the help), --version `showVersion`.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct Options {
  std::string link;        // symlink to the pseudo-terminal's device
  std::string device;      // real tty instead of a pseudo-terminal
  std::string data;        // backup-format file to load
  std::string save;        // file that mirrors the unit's lists after uploads
  std::string transcript;  // RX/TX/note lines
  std::string timing;      // END/BEGIN stamps of sentences, for turn-around
  long speed = 4800;       // bits per second for pacing; 0 = unpaced
  std::string versionFields = "15,2.30,SIM 315,USA BASEMAP";
  long trackPoints = -1;   // -1: keep the loaded track
  uint32_t seed = 1;       // noise generator seed

  bool silent = false;
  std::set<std::string> ignore;    // commands never answered
  std::set<std::string> unable;    // commands answered with UNABLE
  std::set<std::string> wrongAck;  // commands, ALL or UPLOAD: first ack wrong
  std::set<std::string> noAck;     // commands, ALL or UPLOAD: never acked
  std::set<std::string> noEnd;     // lists sent without END
  long corrupt = 0;                // N-th list sentence, 0 = none
  bool corruptAlways = false;      // every send of it, not only the first
  long hangupAfter = 0;            // close the line after N list sentences
  bool garbage = false;
  bool longSentences = false;
  long slowMs = 0;
  long slowVersionMs = 0;
  long slowAfterAckMs = 0;
  long ackTimeoutMs = 1000;
  int ackTries = 10;               // sends of one sentence before giving up
  bool noiseInside = false;        // noise bytes inside list sentences
  long overlong = 0;               // a "$" line of N bytes before each list sentence
  long nulFlood = 0;               // N NUL bytes before each list sentence
  double bitErrorRate = 0.0;       // chance of each bit sent being flipped
  long silentAfter = 0;            // fall silent after N list sentences
  long loseAck = 0;                // N-th list sentence: first ack taken as lost
  std::set<std::string> hangupOn;  // commands (or UPLOAD) that make the unit hang up
  std::map<std::string, std::string> wrongAnswer;  // CMD answered as if OTHER was asked

  // What the unit keeps of uploads.
  long capacity = -1;              // waypoints it holds; -1 = no limit
  long drop = 0;                   // N-th uploaded sentence acknowledged but not kept
  bool familyNames = false;        // names cut and upper-cased by the family's rules
  bool cutComments = false;        // comments cut at the length the units take
  bool defaultIcons = false;       // icons the family does not know stored as its default

  bool lowercaseChecksum = false;
  bool routeNoIcons = false;
  bool trackNoNameDate = false;

  bool showHelp = false;
  bool showVersion = false;
};

// Fills o from argv[1..argc-1]; false with a message in error on bad input.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error);

std::string UsageText();

}  // namespace sim
