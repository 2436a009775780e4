/*
 * Turns the arguments of trelkin-gpx into a GpxCommandLine or one error text, and holds the usage
 * text. The first argument settles the command; the rest are walked once through an if-chain whose
 * order decides how an option is read, and what is no option becomes an input. The number of
 * inputs is checked last, when all are collected. Parsing stops at the first error, so the result
 * may then be half filled and is meant to be used only after true.
 */
#include "app/gpx_cmdline.h"

#include "base/gnu_options.h"
#include "gpx/family.h"

namespace trelkin {

// Run prints this on standard output for help and on standard error after a usage error. The exit
// codes listed repeat the constants in gpx_run.cpp, so the two must change together.
const char* GpxUsage() {
  return "Usage: trelkin-gpx export BACKUP [-o OUT.gpx]\n"
         "       trelkin-gpx import IN.gpx [IN.gpx ...] [-o OUT] [--unit ID|FAMILY] [--truncate]\n"
         "       trelkin-gpx show [--summary] BACKUP [BACKUP ...]\n"
         "       trelkin-gpx --help | --version\n"
         "\n"
         "export   a Trelkin backup (any list, any unit) to GPX 1.1, on standard output\n"
         "         or into OUT.gpx; every sentence is kept in the GPX, so an import of\n"
         "         the file gives the backup's sentences back unchanged.\n"
         "import   GPX 1.0 or 1.1 files to one file that 'trelkin r' restores as it\n"
         "         stands: waypoints, then routes, then the track.\n"
         "show     backups as JSON lines on standard output, for other programs: a\n"
         "         record per file, waypoint, route and track point with its line\n"
         "         number, then the file's summary; a line that cannot be read is an\n"
         "         error record and the rest goes on.\n"
         "\n"
         "Options:\n"
         "  -o OUT         write OUT (made whole or not at all) instead of standard output\n"
         "  --unit ID      follow the rules of the unit with type id ID (the number in a\n"
         "                 backup's '; GPS Unit: NAME[ID]' line), e.g. 19 or 37\n"
         "  --unit FAMILY  follow a family's rules: 315 (names of 6 characters, upper\n"
         "                 case; the default, safe on every unit) or 330 (8 characters)\n"
         "  --truncate     keep the first 500 waypoints and the first 200 comments\n"
         "                 instead of stopping when there are more\n"
         "  --summary      show: only each file's record and summary (a fast scan)\n"
         "  --help         this text\n"
         "  --version      the program's version\n"
         "\n"
         "Exit codes: 0 done (warnings may have been given), 1 bad input or a limit\n"
         "passed (nothing written; show: a file could not be read), 2 usage error,\n"
         "3 export or show done but damaged sentences of the backup skipped, 4 broken\n"
         "off through the lifeline of the program that started it (no file written).\n";
}

// args comes without the program name, so args[0] is the command.
bool ParseGpxCommandLine(const std::vector<std::string>& args, GpxCommandLine& line, std::string& error) {
  line = GpxCommandLine();
  if (args.empty()) {
    error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  // Help or version in first place ends parsing at once, whatever follows. The bare word "help"
  // works only here; after a command it is an input name.
  if (GnuOptionOf(command) == GnuOption::Help || command == "-h" || command == "help") {
    line.command = GpxCommandLine::Command::Help;
    return true;
  }
  if (GnuOptionOf(command) == GnuOption::Version) {
    line.command = GpxCommandLine::Command::Version;
    return true;
  }
  if (command == "export") line.command = GpxCommandLine::Command::Export;
  else if (command == "import") line.command = GpxCommandLine::Command::Import;
  else if (command == "show") line.command = GpxCommandLine::Command::Show;
  else {
    error = "unknown command '" + command + "'";
    return false;
  }
  const bool import = line.command == GpxCommandLine::Command::Import;
  const bool show = line.command == GpxCommandLine::Command::Show;
  bool options = true, haveOutput = false, haveUnit = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      // From here on every test that begins with "options" fails, so even "-o" or a second "--" is
      // taken as an input.
      options = false;
    } else if (options && (GnuOptionOf(a) == GnuOption::Help || a == "-h")) {
      // Returning here skips the input check below, so "export --help" works without a backup. An
      // error in an earlier argument still comes first.
      line.command = GpxCommandLine::Command::Help;
      return true;
    } else if (options && GnuOptionOf(a) == GnuOption::Version) {
      line.command = GpxCommandLine::Command::Version;
      // Has to stand before the general -o branch, which would otherwise accept an output for
      // show.
      return true;
    } else if (options && (a == "-o" || a == "--output") && show) {
      error = "option " + a + " belongs to export and import (show writes to standard output)";
      return false;
    } else if (options && a == "--summary") {
      if (!show) {
        error = "option --summary belongs to show";
        return false;
      }
      line.summary = true;
    } else if (options && (a == "-o" || a == "--output")) {
      // An empty name is refused because an empty output means standard output. The next argument
      // is taken whatever it looks like: "-o --truncate" names a file "--truncate".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "option " + a + " needs a file name";
        return false;
      }
      if (haveOutput) {
        error = "option " + a + " given twice";
        return false;
      }
      haveOutput = true;
      // Stepping i over the value keeps it from being read again as an input.
      line.output = args[++i];
    } else if (options && a == "--unit") {
      if (!import) {
        error = "option --unit belongs to import";
        return false;
      }
      if (i + 1 >= args.size()) {
        error = "option --unit needs a type id or a family (315, 330)";
        return false;
      }
      if (haveUnit) {
        error = "option --unit given twice";
        return false;
      }
      haveUnit = true;
      line.unit = args[++i];
      // Only the validity is used here. Import in gpx_run.cpp parses the same text again and
      // dereferences the result untested, so it depends on this check.
      if (!gpx::ParseUnit(line.unit)) {
        error = "unknown unit '" + line.unit + "' (a type id such as 19 or 37, or a family: 315, 330)";
        return false;
      }
    } else if (options && a == "--truncate") {
      if (!import) {
        error = "option --truncate belongs to import";
        return false;
      }
      line.truncate = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      error = "unknown option '" + a + "'";
      return false;
    } else {
      line.inputs.push_back(a);
    }
  }
  if (line.inputs.empty()) {
    error = import ? "import needs at least one GPX file" : show ? "show needs at least one backup file" : "export needs a backup file";
    return false;
  }
  // Only export is left once import and show are ruled out, and it reads just inputs[0].
  if (!import && !show && line.inputs.size() > 1) {
    error = "export takes one backup file";
    return false;
  }
  return true;
}

}  // namespace trelkin
