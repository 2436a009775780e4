/*
 * Turns the command line into an Options value through two tables, one of options that take a
 * value and one of plain flags. Each valued option maps to a setter that checks the text and
 * stores it straight into its target, so the parsing loop itself knows nothing about single
 * options. The loop splits off a value given after "=", or takes the next argument, and hands it
 * to the setter. Rules that involve two options or a fixed set of names are checked once the loop
 * is done, when the order of the arguments no longer matters. Parsing stops at the first error,
 * with a message for the user.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>

#include "base/gnu_options.h"

namespace sim {

namespace {

// Accepts plain decimal digits within min and max. Checking the characters first shuts out the
// signs and leading blanks that strtol would take, so "-5" and " 5" fail while "007" gives 7.
bool ParseNumber(const std::string& text, long min, long max, long& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  // Written only on success, so rejected text leaves the target as it was.
  out = v;
  return true;
}

// Adds to the set without clearing it, so repeating an option collects names. "route,,track" adds
// ROUTE and TRACK; the empty piece is skipped.
void AddNames(const std::string& text, std::set<std::string>& into) {
  std::string name;
  // The extra step at text.size() stores the last name, which has no comma after it.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      if (!name.empty()) into.insert(name);
      name.clear();
    } else {
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
  }
}

// A chance from 0 to 1 in decimal notation.
bool ParseRate(const std::string& text, double& out) {
  // The character test keeps out forms strtod would accept, such as "inf", "nan", hexadecimal and
  // leading blanks. "1e-3" passes.
  if (text.empty() || text.find_first_not_of("0123456789.eE-") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text without a number, such as "-", leaves end at its start and fails here.
  if (*end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  out = v;
  return true;
}

// "CMD=OTHER", both upper-cased.
bool ParsePair(const std::string& text, std::map<std::string, std::string>& into) {
  // Splits at the first "=", and both sides must hold something: "route=track" maps ROUTE to
  // TRACK, while "=track" and "route=" fail.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  std::set<std::string> from, to;
  AddNames(text.substr(0, eq), from);
  AddNames(text.substr(eq + 1), to);
  // AddNames splits at commas, so this refuses "A,B=C", and also "A=,", whose right side yields no
  // name.
  if (from.size() != 1 || to.size() != 1) return false;
  // A later pair for the same command replaces the earlier one.
  into[*from.begin()] = *to.begin();
  return true;
}

}  // namespace

// The defaults and limits quoted here are plain text, not taken from Options or the tables in
// ParseOptions, so a change there has to be repeated here.
std::string UsageText() {
  return
      "usage: trelkin-sim [options]\n"
      "Plays a Magellan GPS unit on a pseudo-terminal (or a real tty) until\n"
      "SIGTERM or SIGINT.\n"
      "\n"
      "Line:\n"
      "  --link PATH            create a pseudo-terminal, symlink PATH to it,\n"
      "                         print DEVICE <path>\n"
      "  --device PATH          use a real tty (null-modem cable) instead\n"
      "  --speed BPS            pace output at 10 bit times a byte (0 = unpaced;\n"
      "                         default 4800)\n"
      "Data:\n"
      "  --data FILE            load waypoints, routes, track (backup format)\n"
      "  --save FILE            mirror the unit's lists into FILE after every\n"
      "                         uploaded sentence\n"
      "  --track-points N       replace the track with N generated points\n"
      "  --version-fields TEXT  what follows $PMGNVER, (default\n"
      "                         15,2.30,SIM 315,USA BASEMAP)\n"
      "  --transcript FILE      timestamped RX/TX/-- lines\n"
      "  --timing FILE          when each sent sentence's last byte left and\n"
      "                         each received sentence's first byte arrived\n"
      "                         (written at exit)\n"
      "Faults:\n"
      "  --silent               answer nothing at all\n"
      "  --ignore CMD           never answer CMD (acknowledged all the same)\n"
      "  --unable CMD           answer $PMGNCMD,UNABLE to CMD\n"
      "  --corrupt N            corrupt the checksum of the N-th list sentence\n"
      "                         of every list request, first send only\n"
      "  --corrupt-always N     the same, on every send of it\n"
      "  --wrong-ack CMD        acknowledge CMD (ALL, UPLOAD) with a wrong value\n"
      "                         the first time each such sentence arrives; the\n"
      "                         sentence is then not acted on\n"
      "  --no-ack CMD           never acknowledge CMD (ALL, UPLOAD)\n"
      "  --no-end LIST          send WAYPOINT, ROUTE or TRACK without its END\n"
      "  --hangup-after N       close the line after N list sentences and exit\n"
      "  --garbage              noise bytes and CR LF before every sentence\n"
      "  --long-sentences       a sentence of over 82 characters before each list\n"
      "                         sentence\n"
      "  --slow-ms N            wait N ms before answering any sentence\n"
      "  --slow-version-ms N    wait N ms before answering VERSION\n"
      "  --slow-after-ack-ms N  wait N ms after each acknowledgement of a list\n"
      "                         sentence\n"
      "  --ack-timeout-ms N     wait this long for the host's acknowledgement\n"
      "                         before sending again (default 1000)\n"
      "  --ack-tries N          sends of one sentence before giving up\n"
      "                         (default 10)\n"
      "  --noise-inside         noise bytes (no $, CR or LF) among the fields of\n"
      "                         each list sentence, first send only\n"
      "  --overlong N           a line of \"$\" and N bytes before each list\n"
      "                         sentence\n"
      "  --nul-flood N          N NUL bytes before each list sentence\n"
      "  --bit-errors RATE      flip each bit sent with chance RATE (0 to 1)\n"
      "  --silent-after N       answer nothing more after N list sentences\n"
      "  --lose-ack N           take the host's first acknowledgement of the\n"
      "                         N-th list sentence as lost and send it again\n"
      "  --hangup-on CMD        close the line when CMD (or UPLOAD) arrives,\n"
      "                         before acknowledging or answering it, and exit\n"
      "  --wrong-answer CMD=OTHER  answer CMD as if OTHER had been asked\n"
      "  --seed N               seed of the noise generator (default 1)\n"
      "Storage (uploads are acknowledged all the same):\n"
      "  --capacity N           hold at most N waypoints; more are dropped\n"
      "  --drop N               do not keep the N-th uploaded sentence (counted\n"
      "                         over the run, a repeat of the last one not counted)\n"
      "  --family-names         keep waypoint and route point names as the\n"
      "                         family of the unit's type id does: cut to its\n"
      "                         length, upper-cased where it keeps upper case\n"
      "  --cut-comments         keep comments cut to 46 characters\n"
      "  --default-icons        keep an icon the family's table lacks as icon a\n"
      "Quirks:\n"
      "  --lowercase-checksum   checksum digits in lower case\n"
      "  --route-no-icons       route sentences without icon fields\n"
      "  --track-no-name-date   track sentences without name and date fields\n"
      "  --help                 this text\n"
      "  --version              the program's version\n";
}

// Fills o as it goes, so after a false return it may hold the values parsed before the error. An
// option that is not given keeps the value o came in with.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  using Setter = std::function<bool(const std::string&)>;
  // The setters hold references to their targets, so the tables must not outlive o or the local
  // variables they write to.
  auto number = [](long& target, long min, long max) {
    return [&target, min, max](const std::string& v) { return ParseNumber(v, min, max, target); };
  };
  auto text = [](std::string& target) {
    return [&target](const std::string& v) {
      target = v;
      // An empty value, as in "--data=", is refused. The target has been overwritten by then, but
      // the refusal ends the parsing.
      return !v.empty();
    };
  };
  auto names = [](std::set<std::string>& target) {
    return [&target](const std::string& v) {
      AddNames(v, target);
      // Tests the raw text and not the names found, so "," is accepted and adds nothing.
      return !v.empty();
    };
  };
  // The number setter writes to a long, which these two fields are not, so they are parsed into
  // locals that start from the defaults and are copied back after the loop.
  long ackTries = o.ackTries, seed = o.seed;
  const std::map<std::string, Setter> valued = {
      {"--link", text(o.link)},
      {"--device", text(o.device)},
      {"--data", text(o.data)},
      {"--save", text(o.save)},
      {"--transcript", text(o.transcript)},
      {"--timing", text(o.timing)},
      {"--speed", number(o.speed, 0, 4000000)},
      {"--version-fields", [&o](const std::string& v) { o.versionFields = v; return true; }},
      {"--track-points", number(o.trackPoints, 0, 10000000)},
      {"--seed", number(seed, 0, UINT32_MAX)},
      {"--ignore", names(o.ignore)},
      {"--unable", names(o.unable)},
      {"--wrong-ack", names(o.wrongAck)},
      {"--no-ack", names(o.noAck)},
      {"--no-end", names(o.noEnd)},
      {"--corrupt", [&o](const std::string& v) {
         // --corrupt and --corrupt-always share one count, so when both are given the last one
         // decides the number as well as the mode.
         o.corruptAlways = false;
         return ParseNumber(v, 1, LONG_MAX, o.corrupt);
       }},
      {"--corrupt-always", [&o](const std::string& v) {
         o.corruptAlways = true;
         return ParseNumber(v, 1, LONG_MAX, o.corrupt);
       }},
      {"--hangup-after", number(o.hangupAfter, 1, LONG_MAX)},
      {"--slow-ms", number(o.slowMs, 0, 3600000)},
      {"--slow-version-ms", number(o.slowVersionMs, 0, 3600000)},
      {"--slow-after-ack-ms", number(o.slowAfterAckMs, 0, 3600000)},
      {"--ack-timeout-ms", number(o.ackTimeoutMs, 1, 3600000)},
      {"--ack-tries", number(ackTries, 1, 1000)},
      {"--overlong", number(o.overlong, 1, 100000000)},
      {"--nul-flood", number(o.nulFlood, 1, 100000000)},
      {"--silent-after", number(o.silentAfter, 1, LONG_MAX)},
      {"--lose-ack", number(o.loseAck, 1, LONG_MAX)},
      {"--hangup-on", names(o.hangupOn)},
      {"--bit-errors", [&o](const std::string& v) { return ParseRate(v, o.bitErrorRate); }},
      {"--wrong-answer", [&o](const std::string& v) { return ParsePair(v, o.wrongAnswer); }},
      {"--capacity", number(o.capacity, 0, LONG_MAX)},
      {"--drop", number(o.drop, 1, LONG_MAX)},
  };
  // Naming a flag sets its bool to true; no option turns it off again.
  const std::map<std::string, bool*> flags = {
      {"--silent", &o.silent},
      {"--garbage", &o.garbage},
      {"--long-sentences", &o.longSentences},
      {"--noise-inside", &o.noiseInside},
      {"--lowercase-checksum", &o.lowercaseChecksum},
      {"--route-no-icons", &o.routeNoIcons},
      {"--track-no-name-date", &o.trackNoNameDate},
      {"--family-names", &o.familyNames},
      {"--cut-comments", &o.cutComments},
      {"--default-icons", &o.defaultIcons},
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help and version end the parsing at once, skipping later arguments and the checks after the
    // loop. An error in an earlier argument still comes first.
    if (const trelkin::GnuOption gnu = trelkin::GnuOptionOf(arg); gnu != trelkin::GnuOption::None) {
      (gnu == trelkin::GnuOption::Help ? o.showHelp : o.showVersion) = true;
      return true;
    }
    std::string value;
    bool inlineValue = false;
    // Only the first "=" splits, so "--wrong-answer=ROUTE=TRACK" keeps "ROUTE=TRACK" as its value.
    // Arguments without the leading "--" are not split.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      // The value is cut out before arg is shortened, since eq is a position in the full text.
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    if (auto f = flags.find(arg); f != flags.end()) {
      // "--silent=no" is an error; ignoring the value would switch on what the user meant to leave
      // off.
      if (inlineValue) {
        error = "option " + arg + " takes no value";
        return false;
      }
      *f->second = true;
      continue;
    }
    auto v = valued.find(arg);
    // A stray word without dashes ends up here too, as positional arguments are not accepted.
    if (v == valued.end()) {
      error = "unknown option " + arg + " (see --help)";
      return false;
    }
    // inlineValue, not an empty value, decides this: "--data=" reaches its setter as empty text
    // and does not swallow the next argument.
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so in "--data --help" the second word
      // is the file name. Moving i on keeps the loop from reading it as an option.
      value = argv[++i];
    }
    if (!v->second(value)) {
      error = "bad value for " + arg + ": '" + value + "'";
      return false;
    }
  }
  // Neither cast loses anything, because the table limits the tries to 1000 and the seed to
  // UINT32_MAX.
  o.ackTries = static_cast<int>(ackTries);
  o.seed = static_cast<uint32_t>(seed);
  if (!o.link.empty() && !o.device.empty()) {
    error = "--link and --device exclude each other";
    return false;
  }
  // AddNames has already upper-cased the names, so "--no-end route" passes. The other name lists
  // are taken as given.
  for (const auto& list : o.noEnd) {
    if (list != "WAYPOINT" && list != "ROUTE" && list != "TRACK") {
      error = "--no-end takes WAYPOINT, ROUTE or TRACK, not " + list;
      return false;
    }
  }
  return true;
}

}  // namespace sim
