/*
 * Turns argv into RunSettings in one left-to-right pass, then makes the checks that need the
 * complete line. Arguments are sorted by their first character and by what is already filled in:
 * dash options, # descriptions, the command word, the file if TakesFile holds for the command,
 * then selections. Options may therefore stand anywhere, while the command must come before its
 * file, descriptions and selections. The helpers share only the settings object and rely on Fail
 * not returning, since nothing after a failed check guards against going on.
 */
#include "app/cmdline.h"

#include <string>

#include "base/console.h"
#include "base/exithooks.h"
#include "base/numbers.h"
#include "base/runsettings.h"
#include "base/text.h"
#include "linedb/wildmatch.h"
#include "platform/console_keys.h"

namespace trelkin {

namespace {

// pos must not exceed the length of text, or compare throws. Position 1 is fine because options
// begin with a dash; position 4 is fine because SwitchValue has already dealt with size 3. A text
// too short for word simply does not match.
bool StartsAt(const std::string& text, std::size_t pos, const char* word) {
  return text.compare(pos, std::char_traits<char>::length(word), word) == 0;
}

// The value of -f and -s: from the third character on, without one
// ":" or "=" directly after the letter.
std::string LetterOptionValue(const std::string& arg) {
  // Needs at least two characters, which holds because callers have already matched the letter at
  // index 1. Only one separator goes: "-f:=x" gives "=x".
  std::string value = arg.substr(2);
  if (!value.empty() && (value[0] == ':' || value[0] == '=')) value.erase(0, 1);
  return value;
}

// The value of -timeout and -retries: the option name (8 characters with
// its dash) and one following ":" or "=" stripped.
std::string WordOptionValue(std::string arg) {
  // Removing any one character before index 8 moves the separator to index 7, so the substr(8)
  // below starts at the value. "-timeout=30" becomes "-tmeout=30" and yields "30"; "-timeout30" is
  // left alone and yields "30" too.
  if (arg.size() >= 9 && (arg[8] == ':' || arg[8] == '=')) arg.erase(2, 1);
  return arg.size() > 8 ? arg.substr(8) : std::string();
}

// -hs and -tm: on, off, or neither (false result).
bool SwitchValue(const std::string& up, bool& on) {
  // The bare option, "-HS" or "-TM", means on.
  if (up.size() == 3) {
    on = true;
    return true;
  }
  // Index 3 is the separator's place and is skipped unread, so "-HS=ON" and "-HS:1" both give on.
  // Words are matched as prefixes from index 4.
  if (StartsAt(up, 4, "ON") || StartsAt(up, 4, "YES") || (up.size() > 4 && up[4] == '1')) {
    on = true;
    return true;
  }
  if (StartsAt(up, 4, "OFF") || StartsAt(up, 4, "NO") || (up.size() > 4 && up[4] == '0')) {
    on = false;
    return true;
  }
  return false;
}

// whole: the argument as typed and uncut, for the -f name.
void ParseOption(RunSettings& s, const std::string& arg, const std::string& up, const std::string& whole) {
  // The tests run from here in order, and the F, S and V branches look at one letter only. A new
  // option starting with one of those letters must be tested before them, or it is read as a file
  // name, section or verbosity.
  if (StartsAt(up, 1, "PCOM")) {
    if (up.size() != 6) Fail(ExitCode::OptionPortLength);
    if (up[5] < '1' || up[5] > '6') Fail(ExitCode::OptionPortNumber);
    // Stored counting from zero: "-PCOM1" gives 0 and "-PCOM6" gives 5.
    s.Port = static_cast<uint8_t>(up[5] - '1');
    return;
  }
  // A lone "-" has no letter; it passes the letter branches and reaches the usage test at the end.
  const char letter = up.size() >= 2 ? up[1] : '\0';
  if (letter == 'F') {
    // A path, used whole: a cut path would name another file.
    const std::string name = LetterOptionValue(whole);
    if (name.empty()) Fail(ExitCode::OptionNoDatabaseName);
    // The database is a POSIX file: its name is kept as typed. Only the
    // embedded-descriptions marker is recognised in any case.
    if (Upper(name) == ".ED") {
      s.DBName = ".ED";
      Trace("Command Line Parsing - Embedded Descriptions will be read.", 2);
    } else {
      s.DBName = name;
      Trace("Command Line Parsing - DataBase accepted:" + s.DBName, 2);
    }
    return;
  }
  if (letter == 'S') {
    std::string section = Upper(LetterOptionValue(arg));
    if (section.empty()) Fail(ExitCode::OptionNoSection);
    // An overlong section name is cut, whereas an overlong description or selection ends the run.
    s.DBSection = UnderscoreToSpace(Bounded(section, kMaxSectionLength));
    s.SectionGiven = true;
    Trace("Command Line Parsing - Section name accepted:" + s.DBSection, 2);
    return;
  }
  if (letter == 'V') {
    std::string v = up;
    // After the separator is dropped, exactly one digit must remain: "-V=3" and "-V3" both give 3,
    // "-V10" fails on length.
    if (v.size() >= 3 && (v[2] == ':' || v[2] == '=')) v.erase(2, 1);
    if (v.size() != 3) Fail(ExitCode::OptionVerboseLength);
    if (v[2] < '0' || v[2] > '9') Fail(ExitCode::OptionVerboseDigit);
    s.Verbose = static_cast<uint8_t>(v[2] - '0');
    SetVerbosity(s.Verbose);
    return;
  }
  if (StartsAt(up, 1, "TIMEOUT")) {
    double seconds = 0.0;
    // The range is written as a negated "inside" test so that a NaN, for which both comparisons
    // are false, is refused as well.
    if (!ParseReal(WordOptionValue(arg), seconds) || !(seconds >= 0.0 && seconds <= 3600.0))
      Fail(ExitCode::OptionTimeout);
    s.Timeout = seconds;
    return;
  }
  if (StartsAt(up, 1, "RETRIES")) {
    int64_t retries = 0;
    if (!ParseInteger(WordOptionValue(arg), retries) || retries < 0 || retries > 1000)
      Fail(ExitCode::OptionRetries);
    // The limit of 1000 checked above keeps this narrowing lossless.
    s.Retries = static_cast<uint16_t>(retries);
    return;
  }
  if (up == "-YES") {
    s.YesToAll = true;
    return;
  }
  if (up == "-CHECK") {
    s.Check = true;
    return;
  }
  if (up == "-DEBUG=SVC") {
    s.SkipVersionQuery = true;
    return;
  }
  // No return follows here or after ShowUsage below; were either call to come back, the option
  // would end in OptionUnknown.
  if (up == "-DEBUG=VERSION") ShowVersionTags();
  if (StartsAt(up, 1, "HS")) {
    bool on = false;
    if (!SwitchValue(up, on)) Fail(ExitCode::OptionHandshake);
    s.Handshake = on;
    return;
  }
  if (StartsAt(up, 1, "TM")) {
    bool on = false;
    if (!SwitchValue(up, on)) Fail(ExitCode::OptionTransferMode);
    s.TransferMode = on;
    return;
  }
  if (up == "-" || (up.size() == 2 && (up[1] == '?' || up[1] == 'H'))) ShowUsage(s.Port, s.DBSection);
  Fail(ExitCode::OptionUnknown, {arg});
}

// Requires the command word to have been read already, since Cmd is None until then. Descriptions
// go into the same array and count as selections, so the limit covers both together.
void ParseDescription(RunSettings& s, const std::string& arg) {
  if (s.Cmd != Command::R)
    Fail(ExitCode::DescriptionNotRestore, {arg});
  if (arg.size() > kMaxSelectionLength) Fail(ExitCode::DescriptionTooLong, {arg});
  if (arg == "#") Fail(ExitCode::DescriptionEmpty);
  // Must precede the store below: it keeps the index under kMaxSelections.
  if (s.SelectionCount >= kMaxSelections) Fail(ExitCode::TooManyDescriptions);
  s.Selections[s.SelectionCount++] = Upper(UnderscoreToSpace(arg));
  s.DescriptionGiven = true;
}

// Compares the whole upper-cased word, so "bw" matches and "BWX" is unknown.
void ParseCommandWord(RunSettings& s, const std::string& arg, const std::string& up) {
  static constexpr struct {
    const char* word;
    Command command;
  } kWords[] = {{"BW", Command::BW}, {"BR", Command::BR}, {"BT", Command::BT}, {"BA", Command::BA},
                {"R", Command::R},   {"I", Command::I},   {"S", Command::S}};
  for (const auto& w : kWords)
    if (up == w.word) {
      s.Cmd = w.command;
      return;
    }
  if (up == "?") ShowUsage(s.Port, s.DBSection);
  Fail(ExitCode::UnknownCommand, {arg});
}

void ParseSelection(RunSettings& s, const std::string& arg) {
  if (s.Cmd != Command::R && s.Cmd != Command::S)
    Fail(ExitCode::SelectionNotRestore, {arg});
  if (arg.size() > kMaxSelectionLength) Fail(ExitCode::SelectionTooLong, {arg});
  if (s.SelectionCount >= kMaxSelections) Fail(ExitCode::TooManySelections);
  s.Selections[s.SelectionCount++] = UnderscoreToSpace(arg);
  // Selections, unlike descriptions, are not upper-cased. For R the first character must be a
  // wildcard, a digit or a capital, so "Home" passes while "home" and an empty argument end the
  // run.
  if (s.Cmd == Command::R) {
    const char first = arg.empty() ? '\0' : arg[0];
    if (!(first == '*' || first == '?' || (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z')))
      Fail(ExitCode::SelectionCase);
  }
}

void MassUploadQuestion(const RunSettings& s) {
  ShowError("DB Section specified but no Waypoint Description given on Command Line.");
  // Drops keys pressed before the question appeared, so that none of them can answer it.
  StdinKeys().DiscardTypeAhead();
  ConsoleWrite(" Continue risking unwanted mass upload ? [y/N] ");
  // The prompt has no line end, so it is flushed before the wait for a key.
  ConsoleFlush();
  // With -yes no key is read, and the question still appears with its answer. Any key but Y or y
  // counts as no and ends the run with the Ok code.
  const uint8_t answer = s.YesToAll ? 'Y' : StdinKeys().ReadKey();
  if (answer != 'Y' && answer != 'y') {
    ConsoleLine("No.");
    Terminate(ExitCode::Ok);
  }
  ConsoleLine("Yes.");
  if (s.YesToAll) Trace("YES forced thus risking mass upload.", 3);
}

}  // namespace

void ParseCommandLine(RunSettings& s, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string whole = argv[i] != nullptr ? argv[i] : "";
    const std::string arg = Bounded(whole, kMaxText);
    const std::string up = Upper(arg);
    // Dash and # are tested before the file branch, so a file whose name begins with either needs
    // a form such as "./-name".
    if (!up.empty() && up[0] == '-') {
      ParseOption(s, arg, up, whole);
    } else if (!arg.empty() && arg[0] == '#') {
      ParseDescription(s, arg);
    } else if (s.Cmd == Command::None) {
      ParseCommandWord(s, arg, up);
    } else if (s.WptFile.empty() && TakesFile(s.Cmd)) {
      // A POSIX path: kept as typed, and whole (also beyond the 255
      // characters every other argument is read to), since a cut path
      // names another file.
      s.WptFile = whole;
      Trace("Command Line Parsing - Filename accepted:" + s.WptFile, 2);
    } else {
      ParseSelection(s, arg);
    }
  }

  if (s.Cmd == Command::None) Fail(ExitCode::NoCommand);
  if (TakesFile(s.Cmd) && s.WptFile.empty()) Fail(ExitCode::NoFileName);
  // These checks wait for the end of the loop because an option may come before the command word,
  // while Cmd is still None. For the same reason -yes is honoured wherever it stands.
  if (s.Cmd != Command::R && !s.DBName.empty())
    Warn(".DB file or '.ED' specified on non-restore command. Discarded.");
  if (s.Cmd != Command::R && s.SectionGiven) Warn("DB Section specified on non-restore command. Discarded.");
  if (s.Cmd != Command::R && s.Check) Warn("-check specified on non-restore command. Discarded.");
  if (s.Cmd == Command::R && s.SectionGiven && !s.DescriptionGiven) MassUploadQuestion(s);
}

}  // namespace trelkin
